#include "platform/linux/PulseDevices.hpp"

#include <cstring>

namespace tolva::platform::linuxdesktop {

namespace {

constexpr std::uint32_t scopeOutput = fourCharCode("outp");
constexpr std::uint32_t elementWildcard = 0xFFFFFFFF;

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

const PulseDevice* PulseDevices::defaultSource() const {
    const auto* source = find(defaultSourceName, false);
    return source != nullptr && !source->isMonitor ? source : nullptr;
}

PulseDevices::Value PulseDevices::value(AudioObjectID object, const AudioPropertyAddress& address) const {
    if (!connected) {
        return failure(object == audio::systemObject ? audio::unavailable : audio::badObject);
    }
    if (address.element != 0 && address.element != elementWildcard) {
        return failure(audio::unknownProperty);
    }
    if (object == audio::systemObject) {
        if (!globalScope(address.scope)) {
            return failure(audio::unknownProperty);
        }
        switch (address.selector) {
            case audio::devices: {
                Value list;
                list.itemSize = sizeof(AudioObjectID);
                list.data.resize(devices.size() * sizeof(AudioObjectID));
                for (std::size_t i = 0; i < devices.size(); ++i) {
                    std::memcpy(list.data.data() + i * sizeof(AudioObjectID), &devices[i].number,
                                sizeof(AudioObjectID));
                }
                return list;
            }
            case audio::defaultInputDevice: {
                const auto* device = defaultSource();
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
            streams.data.resize(streamCount(*device, address.scope) * sizeof(AudioObjectID));
            return streams;
        }
        case audio::deviceIsAlive:
            return number<std::uint32_t>(1);
        case audio::nominalSampleRate:
            return number<double>(device->sampleRate);
        default:
            return failure(audio::unknownProperty);
    }
}

}  // namespace tolva::platform::linuxdesktop
