#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioHardware.hpp"

namespace tolva::platform::linuxdesktop {

// A process object of the hardware model: a process whose clients of the sound server have streams.
struct PulseProcess {
    AudioObjectID number = 0;  // given by PulseAudioHardware, from the same numbers as devices
    std::int32_t pid = 0;
    std::optional<std::string> bundleId;      // the desktop-entry id, where the client names one
    std::vector<AudioObjectID> inputDevices;  // the sources (not sink monitors) it records from
    bool runningInput() const { return !inputDevices.empty(); }
};

}  // namespace tolva::platform::linuxdesktop
