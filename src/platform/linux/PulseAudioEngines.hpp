#pragma once

#include "platform/AudioEngine.hpp"
#include "platform/linux/PulseAudioHardware.hpp"
#include "platform/linux/PulseContext.hpp"

namespace tolva::platform::linuxdesktop {

// Makes microphone engines on the process's one sound-server connection.
class PulseAudioEngines final : public AudioEngines {
  public:
    PulseAudioEngines(PulseContext& pulse, PulseAudioHardware& hardware)
        : pulse_(pulse), hardware_(hardware) {}

    std::unique_ptr<AudioEngine> create() override;

  private:
    PulseContext& pulse_;
    PulseAudioHardware& hardware_;
};

}  // namespace tolva::platform::linuxdesktop
