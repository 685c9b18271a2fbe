/*
 * Keeps a picture of the PulseAudio server's devices, clients and streams and answers property
 * queries from it. A server notice starts a refresh, whose six requests fill loading_ on the side;
 * when the last reply is in, finishStep derives the processes, commit swaps the result into
 * current_ and posts the listeners whose value changed, and the device observers are called.
 * Readers on other threads take mutex_ to see current_, while the refresh state and observers_
 * belong to the context lock. IO procs are separate: they map an id to a capture under ioMutex_
 * and leave the recording to it.
 */
#include "platform/linux/PulseAudioHardware.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <type_traits>
#include <utility>

#include "platform/linux/PulseRecordStream.hpp"
#include "platform/linux/PulseSourceCapture.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

// Client and stream events are needed besides the device ones because the process list is derived
// from clients and their streams.
constexpr std::uint32_t serverEvents = PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                       PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CLIENT |
                                       PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT;

// Only null becomes nullopt; an empty string stays a value, unlike in property().
std::optional<std::string> text(const char* value) {
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The map's array has a fixed length, and only its first `channels` entries are meaningful.
std::vector<std::int32_t> positions(const pa_channel_map& map) {
    return {map.map, map.map + map.channels};
}

// An empty property counts as absent, so that callers can fall back to another source for the
// value.
std::optional<std::string> property(const pa_proplist* list, const char* key) {
    const char* value = list != nullptr ? pa_proplist_gets(list, key) : nullptr;
    return value != nullptr && *value != '\0' ? std::optional<std::string>(value) : std::nullopt;
}

// Returns 0 for a pid that is missing or unusable. The text has to be a number up to its end:
// "4100" gives 4100, while "4100x" and "-5" give 0.
std::int32_t pidProperty(const pa_proplist* list) {
    auto text = property(list, PA_PROP_APPLICATION_PROCESS_ID);
    if (!text) {
        return 0;
    }
    char* end = nullptr;
    long pid = std::strtol(text->c_str(), &end, 10);
    return end != nullptr && *end == '\0' && pid > 0 && pid <= INT32_MAX ? static_cast<std::int32_t>(pid) : 0;
}

}  // namespace

// Shared between listeners_ and the tasks commit() posts, so a task still finds its listener after
// removal.
struct PulseAudioHardware::Listener {
    Listener(AudioObjectID watched, AudioPropertyAddress at, TaskRunner* runner,
             std::function<void()> onChange)
        : object(watched), address(at), queue(runner), callback(std::move(onChange)) {}

    AudioObjectID object;
    AudioPropertyAddress address;
    // Borrowed, so it has to stay alive for as long as changes may be posted to it.
    TaskRunner* queue;
    std::function<void()> callback;
    // Set under mutex_ but read by posted tasks without it, hence atomic.
    std::atomic<bool> removed = false;
};

PulseAudioHardware::PulseAudioHardware(PulseContext& pulse) : pulse_(pulse) {
    subscription_ = pulse_.subscribe(
        serverEvents,
        [this](pa_context* context, const PulseContext::Notice& notice) { onNotice(context, notice); });
}

// The order matters: unsubscribing first keeps a notice from starting another refresh after the
// cancel, and cancelling keeps replies from reaching `this`, which they hold as a plain pointer.
// Marking the listeners removed turns tasks still waiting in their queues into no-ops.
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

// Returns on the first answer or at the deadline without telling which. The predicate also covers
// an answer that came before the wait began.
void PulseAudioHardware::waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    answeredChanged_.wait_until(lock, deadline, [this] { return answered_; });
}

// Repeated calls change nothing: the flag is set once, and waiters are woken only then.
void PulseAudioHardware::markAnswered() {
    std::lock_guard lock(mutex_);
    if (!answered_) {
        answered_ = true;
        answeredChanged_.notify_all();
    }
}

void PulseAudioHardware::onNotice(pa_context* context, const PulseContext::Notice& notice) {
    if (notice.kind == PulseContext::Notice::Kind::connectFailed) {
        // A failed connection counts as an answer too, so that waiters don't sit out their whole
        // deadline.
        markAnswered();
        return;
    }
    if (notice.kind == PulseContext::Notice::Kind::disconnected) {
        // Cancelled requests never reach finishStep, so the flags are cleared by hand here. Were
        // refreshing_ left set, later requests would only ask for a follow-up to a refresh that
        // never ends.
        cancelOperations();
        refreshing_ = false;
        refreshAgain_ = false;
        // Committing an empty state, rather than just assigning it, notifies listeners whose
        // values vanish with the connection.
        commit(PulseDevices{});
        for (auto& [id, observer] : observers_) {
            observer(current_, startedRefreshes_);
        }
        return;
    }
    requestRefreshLocked(context);
}

// Returns the number of a refresh that asks the server after this call, so a caller can wait until
// observers are given that number. Returns nullopt when there is no ready connection or the
// requests are refused. The context lock must be held.
std::optional<std::uint64_t> PulseAudioHardware::requestRefreshLocked(pa_context* context) {
    if (context == nullptr || !pulse_.ready()) {
        return std::nullopt;
    }
    if (refreshing_) {
        // The refresh under way may have asked before the change: one more follows it.
        refreshAgain_ = true;
        // With refresh 7 under way the answer is 8, which finishStep starts once 7 ends. Further
        // requests in the meantime share that same follow-up.
        return startedRefreshes_ + 1;
    }
    startRefresh(context);
    return refreshing_ ? std::optional(startedRefreshes_) : std::nullopt;
}

// Must not run while another refresh is under way, since it overwrites loading_ and counts on
// operations_ being empty. current_ stays readable and unchanged until the commit.
void PulseAudioHardware::startRefresh(pa_context* context) {
    loading_ = Loading{};
    loading_.devices.connected = true;
    // Server indexes are only meaningful within one connection, so the generation becomes part of
    // the keys that numbers are stored under.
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
            // The server reply comes once, without an end marker, so this one call both delivers
            // the data and completes the step; null info means failure.
            self->finishStep(replying, info == nullptr);
        },
        this);
    pa_operation* sources = pa_context_get_source_info_list(context, &onDeviceInfo<pa_source_info>, this);
    pa_operation* sinks = pa_context_get_sink_info_list(context, &onDeviceInfo<pa_sink_info>, this);
    pa_operation* clients = pa_context_get_client_info_list(context, &PulseAudioHardware::onClientInfo, this);
    pa_operation* sinkInputs =
        pa_context_get_sink_input_info_list(context, &onStreamInfo<pa_sink_input_info>, this);
    pa_operation* sourceOutputs =
        pa_context_get_source_output_info_list(context, &onStreamInfo<pa_source_output_info>, this);
    // The references are kept so that a disconnect or the destructor can cancel what is still
    // unanswered.
    for (pa_operation* operation : {server, sources, sinks, clients, sinkInputs, sourceOutputs}) {
        if (operation != nullptr) {
            operations_.push_back(operation);
        }
    }
    if (operations_.size() < 6) {
        // Only a context that is going away refuses requests; its loss resets everything.
        cancelOperations();
        refreshing_ = false;
        return;
    }
    // Setting the count after the requests is early enough: replies come from the client library's
    // loop, never from inside the request calls, and the loop can't run while the lock is held.
    loading_.pending = 6;
}

// Called with `last` 0 for each client, then once more without an item: positive at the end of the
// list, negative on failure. `info` must not be read in that final call.
void PulseAudioHardware::onClientInfo(pa_context* context, const pa_client_info* info, int last, void* data) {
    auto* self = static_cast<PulseAudioHardware*>(data);
    if (last != 0) {
        self->finishStep(context, last < 0);
        return;
    }
    self->loading_.devices.clients.push_back({info->index, pidProperty(info->proplist),
                                              property(info->proplist, PA_PROP_APPLICATION_ID),
                                              property(info->proplist, PA_PROP_APPLICATION_ICON_NAME)});
}

// Serves playing and recording streams alike; the branch is resolved at compile time because one
// structure has a `sink` field and the other a `source`.
template <typename Info>
void PulseAudioHardware::onStreamInfo(pa_context* context, const Info* info, int last, void* data) {
    auto* self = static_cast<PulseAudioHardware*>(data);
    if (last != 0) {
        self->finishStep(context, last < 0);
        return;
    }
    if constexpr (std::is_same_v<Info, pa_sink_input_info>) {
        self->loading_.devices.sinkInputs.push_back(
            {info->index, info->sink, info->client, pidProperty(info->proplist)});
    } else {
        self->loading_.devices.sourceOutputs.push_back(
            {info->index, info->source, info->client, pidProperty(info->proplist)});
    }
}

// Groups streams by pid into processes, so a client without a stream yields none. It needs the
// complete client, stream and device lists, with device numbers already assigned, and so runs only
// after the last reply.
void PulseAudioHardware::deriveProcesses(PulseDevices& devices) {
    // These pointers lead into devices.clients, which must not change while they are in use.
    std::map<std::uint32_t, const PulseClient*> clients;
    for (const auto& client : devices.clients) {
        clients.emplace(client.index, &client);
    }
    // pid -> (its client, the input devices it records); a stream without a pid of its own takes its
    // client's, and the server's own module streams (no client, no pid) belong to no process.
    std::map<std::int32_t, std::pair<const PulseClient*, std::vector<AudioObjectID>>> found;
    auto note = [&](const PulseStream& stream) -> std::pair<const PulseClient*, std::vector<AudioObjectID>>* {
        auto client = clients.find(stream.client);
        const PulseClient* owner = client != clients.end() ? client->second : nullptr;
        // A stream with pid 0 whose client has pid 4100 counts for 4100; a stream with its own pid
        // 4200 counts for 4200, whatever its client says.
        std::int32_t pid = stream.pid != 0 ? stream.pid : owner != nullptr ? owner->pid : 0;
        if (pid <= 0) {
            return nullptr;
        }
        auto& entry = found[pid];
        // Several clients can share a pid; the first one found describes the process.
        if (entry.first == nullptr) {
            entry.first = owner;
        }
        return &entry;
    };
    // Called for its side effect: a process that only plays gets an entry with an empty input
    // list.
    for (const auto& stream : devices.sinkInputs) {
        note(stream);
    }
    for (const auto& stream : devices.sourceOutputs) {
        auto* entry = note(stream);
        const auto* source = devices.findByIndex(stream.device, false);
        // Recording a monitor is no input, and two streams on the same source list it once.
        if (entry != nullptr && source != nullptr && !source->isMonitor &&
            std::find(entry->second.begin(), entry->second.end(), source->number) == entry->second.end()) {
            entry->second.push_back(source->number);
        }
    }
    devices.processes.clear();
    for (auto& [pid, entry] : found) {
        // A process seen in the previous refresh keeps its number; the 0 is a placeholder for a
        // new one. Devices draw from the same counter, so a number never stands for both a device
        // and a process.
        auto [number, added] = processNumbers_.try_emplace({loading_.generation, pid}, 0);
        if (added) {
            number->second = nextNumber_++;
        }
        PulseProcess process{number->second, pid, std::nullopt, std::move(entry.second)};
        if (const PulseClient* client = entry.first) {
            if (client->applicationId) {
                process.bundleId = client->applicationId;
            } else if (client->iconName && desktopEntries_.byId(*client->iconName)) {
                process.bundleId = client->iconName;
            }
        }
        devices.processes.push_back(std::move(process));
    }
    // `found` is ordered by pid. Ordering by number instead puts new processes at the end and
    // leaves the others in sequence.
    std::sort(devices.processes.begin(), devices.processes.end(),
              [](const PulseProcess& a, const PulseProcess& b) { return a.number < b.number; });
    // Forgets processes without streams and those of earlier connections. A pid that comes back
    // later gets a new number, so an old number can't come to mean another process.
    std::erase_if(processNumbers_, [&](const auto& entry) {
        return entry.first.first != loading_.generation || !found.contains(entry.first.second);
    });
}

// Handles sources and sinks with the same end-of-list convention as onClientInfo. A source is a
// monitor if it names a sink it monitors; a sink instead carries the name of its monitor source.
template <typename Info>
void PulseAudioHardware::onDeviceInfo(pa_context* context, const Info* info, int last, void* data) {
    auto* self = static_cast<PulseAudioHardware*>(data);
    if (last != 0) {
        self->finishStep(context, last < 0);
        return;
    }
    constexpr bool isSink = std::is_same_v<Info, pa_sink_info>;
    bool isMonitor = false;
    std::string monitorSource;
    if constexpr (!isSink) {
        isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    } else {
        monitorSource = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
    }
    // The leading 0 is a placeholder; addDevice fills in the number.
    self->addDevice({0, isSink, info->index, info->name, text(info->description), info->sample_spec.rate,
                     info->sample_spec.channels, positions(info->channel_map), isMonitor,
                     std::move(monitorSource)});
}

void PulseAudioHardware::addDevice(PulseDevice device) {
    // Sinks and sources are indexed separately, so sink 1 and source 1 can both exist; isSink
    // keeps their keys apart.
    DeviceKey key{loading_.generation, device.isSink, device.index};
    auto [entry, added] = numbers_.try_emplace(key, nextNumber_);
    // The counter advances only if the key was new, so a known device keeps its number without
    // using up another.
    if (added) {
        ++nextNumber_;
    }
    device.number = entry->second;
    // Sources first, then sinks; the server lists each in its own order.
    auto& devices = loading_.devices.devices;
    // Replies may interleave: with source A and sink X present, a source B goes in before X,
    // giving A, B, X.
    auto position = devices.end();
    if (!device.isSink) {
        position = devices.begin();
        while (position != devices.end() && !position->isSink) {
            ++position;
        }
    }
    devices.insert(position, std::move(device));
}

// Ends one of the six requests; the last one to end completes the refresh. A single failure spoils
// the whole refresh, because a partial list would look as if devices had vanished.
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
        // Numbers of devices no longer present are dropped, including those from earlier
        // connections, whose generation differs.
        std::set<DeviceKey> present;
        for (const auto& device : loading_.devices.devices) {
            present.insert({loading_.generation, device.isSink, device.index});
        }
        std::erase_if(numbers_, [&](const auto& entry) { return !present.contains(entry.first); });
        deriveProcesses(loading_.devices);
        loadedGeneration_ = loading_.generation;
        commit(std::move(loading_.devices));
        markAnswered();
    }
    // Observers are called after a failed refresh too, with the old state, so that one waiting for
    // this number isn't left waiting. After a successful one the commit has already happened, so
    // they see the new state.
    for (auto& [id, observer] : observers_) {
        observer(current_, loading_.number);
    }
    if (refreshAgain_) {
        // Cleared before the start, so that one follow-up runs unless a new request comes in
        // during it.
        refreshAgain_ = false;
        startRefresh(context);
    }
}

// Replaces the state and notifies only the listeners whose own property differs between old and
// new; a refresh that changes nothing posts nothing.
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
    // Posted after mutex_ is released, so that a callback reading a property can't get stuck on
    // the lock held here.
    for (auto& listener : due) {
        listener->queue->post([listener] {
            // Checked when the task runs, not when it is posted, so a listener removed in between
            // is not called.
            if (!listener->removed) {
                listener->callback();
            }
        });
    }
}

// Needs the context lock. After a cancel the library no longer calls the callback, and the unref
// gives up our own reference.
void PulseAudioHardware::cancelOperations() {
    for (pa_operation* operation : operations_) {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    operations_.clear();
}

// Returns a copy, so callers can work on the value without holding mutex_.
PulseDevices::Value PulseAudioHardware::read(AudioObjectID object, const AudioPropertyAddress& address) {
    std::lock_guard lock(mutex_);
    return current_.value(object, address);
}

// `size` is written only on success.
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
    // Virtual devices are not in the server's lists, so an unknown object is looked up there, and
    // only for its nominal rate.
    if (value.status == audio::badObject && address.selector == audio::nominalSampleRate &&
        virtualDevices_ != nullptr) {
        if (auto rate = virtualDevices_->nominalRate(object)) {
            if (room.size() < sizeof *rate) {
                return audio::badPropertySize;
            }
            std::memcpy(room.data(), &*rate, sizeof *rate);
            written = sizeof *rate;
            return audio::noError;
        }
    }
    if (value.status != audio::noError) {
        return value.status;
    }
    std::size_t count = value.data.size();
    if (room.size() < count) {
        // Without an item size the value can't be cut, so too little room is an error.
        if (value.itemSize == 0) {
            return audio::badPropertySize;
        }
        // Lists are cut to whole items: room for 10 bytes with 4-byte items gives 10 / 4 * 4 = 8
        // bytes, and `written` reports it.
        count = room.size() / value.itemSize * value.itemSize;
    }
    std::memcpy(room.data(), value.data.data(), count);
    written = static_cast<std::uint32_t>(count);
    return audio::noError;
}

// noError with an empty `result` means the property exists but has no value at present; a property
// that isn't a string is refused.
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

// Only the translation from pid to process object uses the qualifier; for other requests it is
// ignored.
AudioStatus PulseAudioHardware::qualifiedPropertyData(AudioObjectID object,
                                                      const AudioPropertyAddress& address,
                                                      std::span<const std::byte> qualifier,
                                                      std::span<std::byte> room, std::uint32_t& written) {
    if (object != audio::systemObject || address.selector != audio::translatePIDToProcessObject) {
        return propertyData(object, address, room, written);
    }
    std::int32_t pid = 0;
    if (qualifier.size() != sizeof pid) {
        return audio::badPropertySize;
    }
    std::memcpy(&pid, qualifier.data(), sizeof pid);
    AudioObjectID process = 0;
    {
        std::lock_guard lock(mutex_);
        // Without a connection the process list is empty, which must not be taken for the pid
        // being unknown.
        if (!current_.connected) {
            return audio::unavailable;
        }
        process = current_.processOf(pid);
    }
    if (room.size() < sizeof process) {
        return audio::badPropertySize;
    }
    std::memcpy(room.data(), &process, sizeof process);
    written = sizeof process;
    return audio::noError;
}

// The listener hears of later changes only; the present value is not reported on registration.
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

// Tasks already posted but not yet begun are skipped through the flag; one that is running is not
// waited for. An unknown id is ignored.
void PulseAudioHardware::removePropertyListener(ListenerId id) {
    std::lock_guard lock(mutex_);
    if (auto found = listeners_.find(id); found != listeners_.end()) {
        found->second->removed = true;
        listeners_.erase(found);
    }
}

// Copies the device, because the pointer into current_ is valid only while mutex_ is held.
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

// observers_ is walked during notices and replies, so it is changed under the context lock and not
// under mutex_. The new observer is first called at the next refresh or disconnect.
PulseAudioHardware::ObserverId PulseAudioHardware::observeDevices(DevicesObserver observer) {
    ObserverId id = 0;
    pulse_.withLock([&](pa_context*) {
        id = nextObserverId_++;
        observers_.emplace(id, std::move(observer));
    });
    return id;
}

// Must not be called from an observer, since the loop over observers_ is then under way.
void PulseAudioHardware::unobserveDevices(ObserverId id) {
    pulse_.withLock([&](pa_context*) { observers_.erase(id); });
}

}  // namespace tolva::platform::linuxdesktop

namespace tolva::platform::linuxdesktop {

PulseDevices PulseAudioHardware::snapshot() {
    std::lock_guard lock(mutex_);
    return current_;
}

// Creates the capture without starting it. Sources, monitors among them, are recorded directly;
// other numbers, a sink's included, are offered to the virtual devices. `id` is set only on
// success.
AudioStatus PulseAudioHardware::createIOProc(AudioObjectID device, IOBlock block, IOProcID& id) {
    std::shared_ptr<PulseCapture> capture;
    if (auto source = this->device(device); source && !source->isSink) {
        capture = std::make_shared<PulseSourceCapture>(pulse_, *source, std::move(block));
    } else if (virtualDevices_ != nullptr) {
        capture = virtualDevices_->capture(device, std::move(block));
    }
    if (!capture) {
        return audio::badObject;
    }
    std::lock_guard lock(ioMutex_);
    id = nextIOProc_++;
    ioProcs_.emplace(id, IOProc{device, std::move(capture)});
    return audio::noError;
}

// The id has to belong to the given device, otherwise the result is null. The shared pointer lets
// callers start or stop the capture after ioMutex_ is released, even if the entry is removed
// meanwhile.
std::shared_ptr<PulseCapture> PulseAudioHardware::ioProc(AudioObjectID device, IOProcID id, bool remove) {
    std::lock_guard lock(ioMutex_);
    auto found = ioProcs_.find(id);
    if (found == ioProcs_.end() || found->second.device != device) {
        return nullptr;
    }
    auto capture = found->second.capture;
    if (remove) {
        ioProcs_.erase(found);
    }
    return capture;
}

AudioStatus PulseAudioHardware::startIOProc(AudioObjectID device, IOProcID id) {
    auto capture = ioProc(device, id, false);
    return capture ? capture->start() : audio::badObject;
}

AudioStatus PulseAudioHardware::stopIOProc(AudioObjectID device, IOProcID id) {
    auto capture = ioProc(device, id, false);
    if (!capture) {
        return audio::badObject;
    }
    capture->stop();
    return audio::noError;
}

// Takes the entry out first, so that later calls can't find the capture, and then stops it.
AudioStatus PulseAudioHardware::destroyIOProc(AudioObjectID device, IOProcID id) {
    auto capture = ioProc(device, id, true);
    if (!capture) {
        return audio::badObject;
    }
    capture->stop();
    return audio::noError;
}

std::uint64_t PulseAudioHardware::currentHostTime() {
    return PulseRecordStream::firstFrameTime(0, 1);
}

// Positive statuses below PA_ERR_MAX are read as the client library's own error codes; apart from
// the permissions error, others get no text.
std::string PulseAudioHardware::statusText(AudioStatus status) {
    if (status == audio::permissionsError) {
        return pa_strerror(PA_ERR_ACCESS);
    }
    if (status > 0 && status < PA_ERR_MAX) {
        return pa_strerror(status);
    }
    return {};
}

}  // namespace tolva::platform::linuxdesktop
