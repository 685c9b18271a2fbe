#pragma once

#include <optional>
#include <string>
#include <vector>

#include "helper/ipc/InputDevice.hpp"
#include "platform/AudioHardware.hpp"

namespace tolva::app {

// The audio devices that can record, as the host sees them (by persistent UID), and the resolution of a UID
// to the system's device number. Synchronous queries without state of their own.
class AudioDevices {
  public:
    explicit AudioDevices(platform::AudioHardware& hardware) : hardware_(hardware) {}

    // Every device number, in the system's order; empty when the list cannot be read.
    std::vector<platform::AudioObjectID> deviceIDs();
    // The device with exactly this UID, if it has input streams.
    std::optional<platform::AudioObjectID> deviceID(const std::string& uid);
    // A string property of a device in the global scope.
    std::optional<std::string> string(platform::AudioObjectID device, std::uint32_t selector);
    // Every device that can record, in the system's order; at most one is the default.
    std::vector<helper::ipc::InputDevice> all();

    // The system's default input device; none when unreadable or 0.
    std::optional<platform::AudioObjectID> defaultInput();

  private:
    bool hasInputStreams(platform::AudioObjectID device);

    platform::AudioHardware& hardware_;
};

}  // namespace tolva::app
