#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioHardware.hpp"

namespace tolva::fakes {

// Audio devices described by the test, answering the properties the components read.
class FakeAudioHardware final : public platform::AudioHardware {
  public:
    struct Device {
        platform::AudioObjectID id = 0;
        std::optional<std::string> uid;   // none: the UID cannot be read
        std::optional<std::string> name;  // none: the name cannot be read
        bool hasInput = true;
        double sampleRate = 48000;
    };

    std::vector<Device> devices;
    platform::AudioObjectID defaultInput = 0;  // 0: no default
    bool listReadable = true;
    bool defaultReadable = true;

    platform::AudioStatus propertyDataSize(platform::AudioObjectID object,
                                           const platform::AudioPropertyAddress& address,
                                           std::uint32_t& size) override;
    platform::AudioStatus propertyData(platform::AudioObjectID object,
                                       const platform::AudioPropertyAddress& address,
                                       std::span<std::byte> room, std::uint32_t& written) override;
    platform::AudioStatus propertyString(platform::AudioObjectID object,
                                         const platform::AudioPropertyAddress& address,
                                         std::optional<std::string>& value) override;
    ListenerId addPropertyListener(platform::AudioObjectID object,
                                   const platform::AudioPropertyAddress& address, platform::TaskRunner& queue,
                                   std::function<void()> listener) override;
    void removePropertyListener(ListenerId id) override;

    // Posts every listener of (object, selector) to its queue.
    void notify(platform::AudioObjectID object, std::uint32_t selector);

  private:
    const Device* find(platform::AudioObjectID object) const;

    struct Listener {
        platform::AudioObjectID object;
        std::uint32_t selector;
        platform::TaskRunner* queue;
        std::function<void()> call;
    };
    std::map<ListenerId, Listener> listeners_;
    ListenerId nextListener_ = 1;
};

}  // namespace tolva::fakes
