/*
 * Answers property reads from a snapshot of devices and processes held in memory, without asking
 * the server. A read is settled in steps: connection, element, then the kind of object (system,
 * process or device) and its selector. Answers are packed as raw bytes in a Value, and refusals
 * carry a status instead. Nothing here locks, so the snapshot must not change during a call or
 * while a pointer it returned is in use.
 */
#include "platform/linux/PulseDevices.hpp"

#include <cstring>

namespace tolva::platform::linuxdesktop {

namespace {

constexpr std::uint32_t scopeOutput = fourCharCode("outp");
constexpr std::uint32_t elementWildcard = 0xFFFFFFFF;

// An empty list is an answer of zero bytes, not a failure; the copy is skipped because the
// pointers of empty vectors may be null.
PulseDevices::Value numbers(const std::vector<AudioObjectID>& list) {
    PulseDevices::Value result;
    result.itemSize = sizeof(AudioObjectID);
    result.data.resize(list.size() * sizeof(AudioObjectID));
    if (!list.empty()) {
        std::memcpy(result.data.data(), list.data(), result.data.size());
    }
    return result;
}

// The type argument fixes how many bytes the reader gets, so callers spell it out rather than let
// the field's own type decide.
template <typename Number>
PulseDevices::Value number(Number value) {
    PulseDevices::Value result;
    result.data.resize(sizeof value);
    std::memcpy(result.data.data(), &value, sizeof value);
    return result;
}

PulseDevices::Value failure(AudioStatus status) {
    PulseDevices::Value result;
    result.status = status;
    return result;
}

// hasString tells a missing text from an empty one, as both have zero bytes. No terminating null
// is stored.
PulseDevices::Value string(const std::optional<std::string>& text) {
    PulseDevices::Value result;
    result.isString = true;
    result.hasString = text.has_value();
    if (text) {
        result.data.resize(text->size());
        std::memcpy(result.data.data(), text->data(), text->size());
    }
    return result;
}

bool globalScope(std::uint32_t scope) {
    return scope == audio::scopeGlobal || scope == audio::scopeWildcard;
}

// One stream per direction: a sink plays, a source records, except that a monitor records what the
// system plays, which is no microphone.
std::uint32_t streamCount(const PulseDevice& device, std::uint32_t scope) {
    // A monitor is neither, so it counts 0 in every scope. A sink counts 0 for input and 1 for
    // output or any other scope.
    bool input = !device.isSink && !device.isMonitor;
    bool output = device.isSink;
    if (scope == audio::scopeInput) {
        return input ? 1 : 0;
    }
    if (scope == scopeOutput) {
        return output ? 1 : 0;
    }
    return (input ? 1 : 0) + (output ? 1 : 0);
}

}  // namespace

// The result points into this snapshot and is null when nothing matches.
const PulseDevice* PulseDevices::find(AudioObjectID number) const {
    for (const auto& device : devices) {
        if (device.number == number) {
            return &device;
        }
    }
    return nullptr;
}

const PulseDevice* PulseDevices::find(const std::string& name, bool isSink) const {
    for (const auto& device : devices) {
        if (device.isSink == isSink && device.name == name) {
            return &device;
        }
    }
    return nullptr;
}

// Sources and sinks are indexed separately by the server, so source 3 and sink 3 can both exist
// and the direction must match too.
const PulseDevice* PulseDevices::findByIndex(std::uint32_t index, bool isSink) const {
    for (const auto& device : devices) {
        if (device.isSink == isSink && device.index == index) {
            return &device;
        }
    }
    return nullptr;
}

const PulseProcess* PulseDevices::process(AudioObjectID number) const {
    for (const auto& process : processes) {
        if (process.number == number) {
            return &process;
        }
    }
    return nullptr;
}

AudioObjectID PulseDevices::processOf(std::int32_t pid) const {
    for (const auto& process : processes) {
        if (process.pid == pid) {
            return process.number;
        }
    }
    // 0 means no such process; the model never hands it out as a number.
    return 0;
}

const PulseDevice* PulseDevices::defaultSource() const {
    // Looks among sources only, so a sink of the same name cannot be taken for the microphone.
    const auto* source = find(defaultSourceName, false);
    return source != nullptr && !source->isMonitor ? source : nullptr;
}

PulseDevices::Value PulseDevices::value(AudioObjectID object, const AudioPropertyAddress& address) const {
    if (!connected) {
        // Without a snapshot the system object reports that the service is unavailable, while
        // other numbers are simply unknown.
        return failure(object == audio::systemObject ? audio::unavailable : audio::badObject);
    }
    // Properties exist for the whole object only, so element 1 is refused. This comes before the
    // lookup: an unknown number with element 1 gives unknownProperty, not badObject.
    if (address.element != 0 && address.element != elementWildcard) {
        return failure(audio::unknownProperty);
    }
    if (object == audio::systemObject) {
        // Only the system object checks the scope this way. Processes ignore it, and devices use
        // it just for counting streams.
        if (!globalScope(address.scope)) {
            return failure(audio::unknownProperty);
        }
        switch (address.selector) {
            case audio::devices: {
                std::vector<AudioObjectID> list;
                for (const auto& device : devices) {
                    list.push_back(device.number);
                }
                return numbers(list);
            }
            case audio::processObjectList: {
                std::vector<AudioObjectID> list;
                for (const auto& process : processes) {
                    list.push_back(process.number);
                }
                return numbers(list);
            }
            case audio::defaultInputDevice: {
                const auto* device = defaultSource();
                // Having no default is a successful read of 0, so readers must check the number as
                // well as the status.
                return number<AudioObjectID>(device != nullptr ? device->number : 0);
            }
            case audio::defaultOutputDevice: {
                const auto* device = defaultSink();
                return number<AudioObjectID>(device != nullptr ? device->number : 0);
            }
            default:
                return failure(audio::unknownProperty);
        }
    }
    // Processes are tried first, so a number shared with a device would hide the device; the two
    // kinds must draw on distinct numbers.
    if (const auto* process = this->process(object)) {
        switch (address.selector) {
            case audio::processPID:
                return number<std::int32_t>(process->pid);
            case audio::processBundleID:
                return string(process->bundleId);
            case audio::processIsRunningInput:
                return number<std::uint32_t>(process->runningInput() ? 1 : 0);
            case audio::processDevices:
                return numbers(process->inputDevices);
            default:
                return failure(audio::unknownProperty);
        }
    }
    const auto* device = find(object);
    if (device == nullptr) {
        return failure(audio::badObject);
    }
    switch (address.selector) {
        case audio::deviceUID:
            return string(device->name);
        case audio::name:
            return string(device->description);
        case audio::streams: {
            // Only the size means anything: the stream objects themselves are not modelled.
            Value streams;
            streams.itemSize = sizeof(AudioObjectID);
            // The items stay zero-filled. A microphone gives one item in input scope and an empty
            // answer in output scope.
            streams.data.resize(streamCount(*device, address.scope) * sizeof(AudioObjectID));
            return streams;
        }
        case audio::deviceIsAlive:
            // Being in the snapshot is what counts as alive; a device that has gone fails above
            // with badObject.
            return number<std::uint32_t>(1);
        case audio::nominalSampleRate:
            // Widened from the stored integer: 48000 is returned as the double 48000.0.
            return number<double>(device->sampleRate);
        default:
            return failure(audio::unknownProperty);
    }
}

}  // namespace tolva::platform::linuxdesktop
