#include "fakes/FakeAudioHardware.hpp"

#include <cstring>

namespace tolva::fakes {

namespace audio = platform::audio;
using platform::AudioStatus;

const FakeAudioHardware::Device* FakeAudioHardware::find(platform::AudioObjectID object) const {
    for (const auto& device : devices) {
        if (device.id == object) {
            return &device;
        }
    }
    return nullptr;
}

AudioStatus FakeAudioHardware::propertyDataSize(platform::AudioObjectID object,
                                                const platform::AudioPropertyAddress& address,
                                                std::uint32_t& size) {
    if (object == audio::systemObject && address.selector == audio::devices) {
        if (!listReadable) {
            return audio::unavailable;
        }
        size = static_cast<std::uint32_t>(devices.size() * sizeof(platform::AudioObjectID));
        return audio::noError;
    }
    const Device* device = find(object);
    if (device == nullptr) {
        return audio::badObject;
    }
    if (address.selector == audio::streams) {
        size = address.scope == audio::scopeInput && device->hasInput ? 8 : 0;
        return audio::noError;
    }
    return audio::unknownProperty;
}

AudioStatus FakeAudioHardware::propertyData(platform::AudioObjectID object,
                                            const platform::AudioPropertyAddress& address,
                                            std::span<std::byte> room, std::uint32_t& written) {
    auto copy = [&](const void* data, std::size_t size) {
        if (room.size() < size) {
            return audio::badPropertySize;
        }
        std::memcpy(room.data(), data, size);
        written = static_cast<std::uint32_t>(size);
        return audio::noError;
    };
    if (object == audio::systemObject && address.selector == audio::devices) {
        if (!listReadable) {
            return audio::unavailable;
        }
        std::vector<platform::AudioObjectID> ids;
        for (const auto& device : devices) {
            ids.push_back(device.id);
        }
        return copy(ids.data(), std::min(room.size(), ids.size() * sizeof(platform::AudioObjectID)));
    }
    if (object == audio::systemObject && address.selector == audio::defaultInputDevice) {
        return defaultReadable ? copy(&defaultInput, sizeof defaultInput) : audio::unavailable;
    }
    const Device* device = find(object);
    if (device == nullptr) {
        return audio::badObject;
    }
    if (address.selector == audio::nominalSampleRate) {
        return copy(&device->sampleRate, sizeof device->sampleRate);
    }
    if (address.selector == audio::deviceIsAlive) {
        std::uint32_t alive = 1;
        return copy(&alive, sizeof alive);
    }
    return audio::unknownProperty;
}

AudioStatus FakeAudioHardware::propertyString(platform::AudioObjectID object,
                                              const platform::AudioPropertyAddress& address,
                                              std::optional<std::string>& value) {
    const Device* device = find(object);
    if (device == nullptr) {
        return audio::badObject;
    }
    const auto& text = address.selector == audio::deviceUID ? device->uid
                       : address.selector == audio::name    ? device->name
                                                            : std::optional<std::string>{};
    if (!text) {
        return audio::unknownProperty;
    }
    value = text;
    return audio::noError;
}

platform::AudioHardware::ListenerId FakeAudioHardware::addPropertyListener(
    platform::AudioObjectID object, const platform::AudioPropertyAddress& address,
    platform::TaskRunner& queue, std::function<void()> listener) {
    auto id = nextListener_++;
    listeners_.emplace(id, Listener{object, address.selector, &queue, std::move(listener)});
    return id;
}

void FakeAudioHardware::removePropertyListener(ListenerId id) {
    listeners_.erase(id);
}

void FakeAudioHardware::notify(platform::AudioObjectID object, std::uint32_t selector) {
    for (const auto& [id, listener] : listeners_) {
        if (listener.object == object && listener.selector == selector) {
            listener.queue->post(listener.call);
        }
    }
}

}  // namespace tolva::fakes
