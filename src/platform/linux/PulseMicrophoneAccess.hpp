#pragma once

#include <cstdint>
#include <functional>

#include "platform/PermissionServices.hpp"
#include "platform/linux/PulseContext.hpp"

namespace tolva::platform::linuxdesktop {

// The microphone permission on a Linux desktop: the sound server accepts a recording client. Checked
// with a corked record stream once per server connection.
class PulseMicrophoneAccess {
  public:
    explicit PulseMicrophoneAccess(PulseContext& pulse) : pulse_(pulse) {}

    PermissionServices::MicrophoneAuthorization authorization();
    // Checks afresh; `handler` runs once with the answer.
    void request(std::function<void(bool granted)> handler);

  private:
    bool serverAcceptsRecording();

    PulseContext& pulse_;
    std::uint64_t probedGeneration_ = 0;
    bool recordingAccepted_ = false;
};

}  // namespace tolva::platform::linuxdesktop
