#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioHardware.hpp"

namespace tolva::platform::linuxdesktop {

// One source or sink of the sound server as the hardware model shows it. Filled in from the server's
// source and sink information when the device list is refreshed.
struct PulseDevice {
    AudioObjectID number = 0;  // the model's device number, given by PulseAudioHardware
    bool isSink = false;
    std::uint32_t index = 0;  // the server's index among its sources (or sinks)
    std::string name;
    std::optional<std::string> description;
    std::uint32_t sampleRate = 0;
    std::uint32_t channelCount = 0;
    std::vector<std::int32_t> channelPositions;  // pa_channel_position_t values, one per channel
    bool isMonitor = false;                      // a source that monitors a sink: what the system plays
    std::string monitorSourceName;               // of a sink: its monitor source
};

}  // namespace tolva::platform::linuxdesktop
