#include "platform/linux/PulseAudioHardware.hpp"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstring>
#include <set>
#include <type_traits>
#include <utility>

namespace tolva::platform::linuxdesktop {

namespace {

constexpr std::uint32_t serverEvents =
    PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER;

std::optional<std::string> text(const char* value) {
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::vector<std::int32_t> positions(const pa_channel_map& map) {
    return {map.map, map.map + map.channels};
}

}  // namespace

struct PulseAudioHardware::Listener {
    Listener(AudioObjectID watched, AudioPropertyAddress at, TaskRunner* runner,
             std::function<void()> onChange)
        : object(watched), address(at), queue(runner), callback(std::move(onChange)) {}

    AudioObjectID object;
    AudioPropertyAddress address;
    TaskRunner* queue;
    std::function<void()> callback;
    std::atomic<bool> removed = false;
};

PulseAudioHardware::PulseAudioHardware(PulseContext& pulse) : pulse_(pulse) {
    subscription_ = pulse_.subscribe(
        serverEvents,
        [this](pa_context* context, const PulseContext::Notice& notice) { onNotice(context, notice); });
}

PulseAudioHardware::~PulseAudioHardware() {
    if (subscription_ != 0) {
        pulse_.unsubscribe(subscription_);
    }
    pulse_.withLock([this](pa_context*) { cancelOperations(); });
    std::lock_guard lock(mutex_);
    for (auto& [id, listener] : listeners_) {
        listener->removed = true;
    }
}

void PulseAudioHardware::waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    answeredChanged_.wait_until(lock, deadline, [this] { return answered_; });
}

void PulseAudioHardware::markAnswered() {
    std::lock_guard lock(mutex_);
    if (!answered_) {
        answered_ = true;
        answeredChanged_.notify_all();
    }
}

void PulseAudioHardware::onNotice(pa_context* context, const PulseContext::Notice& notice) {
    if (notice.kind == PulseContext::Notice::Kind::connectFailed) {
        markAnswered();
        return;
    }
    if (notice.kind == PulseContext::Notice::Kind::disconnected) {
        cancelOperations();
        refreshing_ = false;
        refreshAgain_ = false;
        commit(PulseDevices{});
        for (auto& [id, observer] : observers_) {
            observer(current_, startedRefreshes_);
        }
        return;
    }
    requestRefreshLocked(context);
}

std::optional<std::uint64_t> PulseAudioHardware::requestRefreshLocked(pa_context* context) {
    if (context == nullptr || !pulse_.ready()) {
        return std::nullopt;
    }
    if (refreshing_) {
        // The refresh under way may have asked before the change: one more follows it.
        refreshAgain_ = true;
        return startedRefreshes_ + 1;
    }
    startRefresh(context);
    return refreshing_ ? std::optional(startedRefreshes_) : std::nullopt;
}

void PulseAudioHardware::startRefresh(pa_context* context) {
    loading_ = Loading{};
    loading_.devices.connected = true;
    loading_.generation = pulse_.generation();
    loading_.number = ++startedRefreshes_;
    refreshing_ = true;

    pa_operation* server = pa_context_get_server_info(
        context,
        [](pa_context* replying, const pa_server_info* info, void* data) {
            auto* self = static_cast<PulseAudioHardware*>(data);
            if (info != nullptr) {
                self->loading_.devices.defaultSourceName =
                    info->default_source_name ? info->default_source_name : "";
                self->loading_.devices.defaultSinkName =
                    info->default_sink_name ? info->default_sink_name : "";
            }
            self->finishStep(replying, info == nullptr);
        },
        this);
    pa_operation* sources = pa_context_get_source_info_list(context, &onDeviceInfo<pa_source_info>, this);
    pa_operation* sinks = pa_context_get_sink_info_list(context, &onDeviceInfo<pa_sink_info>, this);
    for (pa_operation* operation : {server, sources, sinks}) {
        if (operation != nullptr) {
            operations_.push_back(operation);
        }
    }
    if (operations_.size() < 3) {
        // Only a context that is going away refuses requests; its loss resets everything.
        cancelOperations();
        refreshing_ = false;
        return;
    }
    loading_.pending = 3;
}

template <typename Info>
void PulseAudioHardware::onDeviceInfo(pa_context* context, const Info* info, int last, void* data) {
    auto* self = static_cast<PulseAudioHardware*>(data);
    if (last != 0) {
        self->finishStep(context, last < 0);
        return;
    }
    constexpr bool isSink = std::is_same_v<Info, pa_sink_info>;
    bool isMonitor = false;
    if constexpr (!isSink) {
        isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    }
    self->addDevice({0, isSink, info->index, info->name, text(info->description), info->sample_spec.rate,
                     info->sample_spec.channels, positions(info->channel_map), isMonitor});
}

void PulseAudioHardware::addDevice(PulseDevice device) {
    DeviceKey key{loading_.generation, device.isSink, device.index};
    auto [entry, added] = numbers_.try_emplace(key, nextNumber_);
    if (added) {
        ++nextNumber_;
    }
    device.number = entry->second;
    // Sources first, then sinks; the server lists each in its own order.
    auto& devices = loading_.devices.devices;
    auto position = devices.end();
    if (!device.isSink) {
        position = devices.begin();
        while (position != devices.end() && !position->isSink) {
            ++position;
        }
    }
    devices.insert(position, std::move(device));
}

void PulseAudioHardware::finishStep(pa_context* context, bool failed) {
    loading_.failed = loading_.failed || failed;
    if (--loading_.pending > 0) {
        return;
    }
    // NOTE: this runs inside the last operation's callback; dropping our references to the operations
    // is safe there, the client library holds its own until the callback returns.
    for (pa_operation* operation : operations_) {
        pa_operation_unref(operation);
    }
    operations_.clear();
    refreshing_ = false;
    if (!loading_.failed) {
        std::set<DeviceKey> present;
        for (const auto& device : loading_.devices.devices) {
            present.insert({loading_.generation, device.isSink, device.index});
        }
        std::erase_if(numbers_, [&](const auto& entry) { return !present.contains(entry.first); });
        loadedGeneration_ = loading_.generation;
        commit(std::move(loading_.devices));
        markAnswered();
    }
    for (auto& [id, observer] : observers_) {
        observer(current_, loading_.number);
    }
    if (refreshAgain_) {
        refreshAgain_ = false;
        startRefresh(context);
    }
}

void PulseAudioHardware::commit(PulseDevices devices) {
    std::vector<std::shared_ptr<Listener>> due;
    {
        std::lock_guard lock(mutex_);
        PulseDevices previous = std::exchange(current_, std::move(devices));
        for (const auto& [id, listener] : listeners_) {
            if (previous.value(listener->object, listener->address) !=
                current_.value(listener->object, listener->address)) {
                due.push_back(listener);
            }
        }
    }
    for (auto& listener : due) {
        listener->queue->post([listener] {
            if (!listener->removed) {
                listener->callback();
            }
        });
    }
}

void PulseAudioHardware::cancelOperations() {
    for (pa_operation* operation : operations_) {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    operations_.clear();
}

PulseDevices::Value PulseAudioHardware::read(AudioObjectID object, const AudioPropertyAddress& address) {
    std::lock_guard lock(mutex_);
    return current_.value(object, address);
}

AudioStatus PulseAudioHardware::propertyDataSize(AudioObjectID object, const AudioPropertyAddress& address,
                                                 std::uint32_t& size) {
    auto value = read(object, address);
    if (value.status == audio::noError) {
        size = static_cast<std::uint32_t>(value.data.size());
    }
    return value.status;
}

AudioStatus PulseAudioHardware::propertyData(AudioObjectID object, const AudioPropertyAddress& address,
                                             std::span<std::byte> room, std::uint32_t& written) {
    auto value = read(object, address);
    if (value.status != audio::noError) {
        return value.status;
    }
    std::size_t count = value.data.size();
    if (room.size() < count) {
        if (value.itemSize == 0) {
            return audio::badPropertySize;
        }
        count = room.size() / value.itemSize * value.itemSize;
    }
    std::memcpy(room.data(), value.data.data(), count);
    written = static_cast<std::uint32_t>(count);
    return audio::noError;
}

AudioStatus PulseAudioHardware::propertyString(AudioObjectID object, const AudioPropertyAddress& address,
                                               std::optional<std::string>& result) {
    auto value = read(object, address);
    if (value.status != audio::noError) {
        return value.status;
    }
    if (!value.isString) {
        return audio::badPropertySize;
    }
    result = value.hasString ? std::optional<std::string>(std::string(
                                   reinterpret_cast<const char*>(value.data.data()), value.data.size()))
                             : std::nullopt;
    return audio::noError;
}

AudioHardware::ListenerId PulseAudioHardware::addPropertyListener(AudioObjectID object,
                                                                  const AudioPropertyAddress& address,
                                                                  TaskRunner& queue,
                                                                  std::function<void()> listener) {
    auto entry = std::make_shared<Listener>(object, address, &queue, std::move(listener));
    std::lock_guard lock(mutex_);
    ListenerId id = nextListenerId_++;
    listeners_.emplace(id, std::move(entry));
    return id;
}

void PulseAudioHardware::removePropertyListener(ListenerId id) {
    std::lock_guard lock(mutex_);
    if (auto found = listeners_.find(id); found != listeners_.end()) {
        found->second->removed = true;
        listeners_.erase(found);
    }
}

std::optional<PulseDevice> PulseAudioHardware::device(AudioObjectID number) {
    std::lock_guard lock(mutex_);
    const auto* found = current_.find(number);
    return found != nullptr ? std::optional(*found) : std::nullopt;
}

std::optional<PulseDevice> PulseAudioHardware::defaultSource() {
    std::lock_guard lock(mutex_);
    const auto* found = current_.defaultSource();
    return found != nullptr ? std::optional(*found) : std::nullopt;
}

PulseAudioHardware::ObserverId PulseAudioHardware::observeDevices(DevicesObserver observer) {
    ObserverId id = 0;
    pulse_.withLock([&](pa_context*) {
        id = nextObserverId_++;
        observers_.emplace(id, std::move(observer));
    });
    return id;
}

void PulseAudioHardware::unobserveDevices(ObserverId id) {
    pulse_.withLock([&](pa_context*) { observers_.erase(id); });
}

}  // namespace tolva::platform::linuxdesktop
