/*
 * Answers questions about audio inputs by reading properties of the system's audio objects through
 * `hardware_`. The lookup by UID and the full listing both walk `deviceIDs` and keep only devices
 * with input streams, so output-only hardware stays out. No answers are stored here between calls.
 */
#include "tolva-helper/AudioDevices.hpp"

#include <cstring>

#include "tolva-helper/AudioObjectList.hpp"

namespace tolva::app {

namespace audio = platform::audio;
using platform::AudioObjectID;
using platform::AudioPropertyAddress;

std::vector<AudioObjectID> AudioDevices::deviceIDs() {
    return readAudioObjectList(hardware_, audio::devices);
}

bool AudioDevices::hasInputStreams(AudioObjectID device) {
    std::uint32_t size = 0;
    // Asks only for the size of the stream list; a size above zero means at least one input
    // stream, and a failed call counts as none.
    return hardware_.propertyDataSize(device, {audio::streams, audio::scopeInput, 0}, size) ==
               audio::noError &&
           size != 0;
}

std::optional<AudioObjectID> AudioDevices::deviceID(const std::string& uid) {
    for (AudioObjectID device : deviceIDs()) {
        auto deviceUID = string(device, audio::deviceUID);
        // The UID is compared first, so streams are queried only for a match; a match without
        // inputs does not end the search.
        if (deviceUID && *deviceUID == uid && hasInputStreams(device)) {
            return device;
        }
    }
    return std::nullopt;
}

std::optional<std::string> AudioDevices::string(AudioObjectID device, std::uint32_t selector) {
    std::optional<std::string> value;
    if (hardware_.propertyString(device, {selector, audio::scopeGlobal, 0}, value) != audio::noError) {
        return std::nullopt;
    }
    // Can be empty even after a successful call, so callers test it.
    return value;
}

std::optional<AudioObjectID> AudioDevices::defaultInput() {
    AudioObjectID device = 0;
    std::uint32_t written = 0;
    auto status =
        hardware_.propertyData(audio::systemObject, {audio::defaultInputDevice, audio::scopeGlobal, 0},
                               std::as_writable_bytes(std::span(&device, 1)), written);
    // Success alone is not enough: an answer of the wrong size or an id of 0 also means no
    // default.
    if (status != audio::noError || written != sizeof device || device == 0) {
        return std::nullopt;
    }
    return device;
}

std::vector<helper::ipc::InputDevice> AudioDevices::all() {
    const auto defaultDevice = defaultInput();
    std::vector<helper::ipc::InputDevice> devices;
    for (AudioObjectID device : deviceIDs()) {
        if (!hasInputStreams(device)) {
            continue;
        }
        auto uid = string(device, audio::deviceUID);
        // Left out because `deviceID` could not find such a device again.
        if (!uid) {
            continue;
        }
        auto name = string(device, audio::name);
        // Without a default input `defaultDevice` is empty and equals no id, so no entry is
        // flagged.
        devices.push_back({*uid, name.value_or(*uid), defaultDevice == device});
    }
    return devices;
}

}  // namespace tolva::app
