#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/AudioHardware.hpp"
#include "platform/linux/PulseContext.hpp"
#include "platform/linux/PulseDevices.hpp"

typedef struct pa_operation pa_operation;

namespace tolva::platform::linuxdesktop {

// The audio hardware model over the sound server: devices are its sources and sinks, the system
// object's defaults are the server's default source and sink.
//
// Reads are answered from a snapshot of the server's information, sources and sinks, loaded on first use
// and refreshed on the server's source, sink and server events and on every reconnection. A read waits
// only for a missing snapshot, at most a few hundred milliseconds; without a sound server it fails.
// Listeners run as tasks on their queue after a refresh changed the value they listen to.
//
// Device numbers are handed out here, never 0 or 1, and never used twice in the process: a device that
// goes away and comes back (or survives a server restart) gets a new number.
//
// Threads: reads and listener registration on any thread but the client library's. Locking: the context
// lock before this object's own mutex, never the other way round.
class PulseAudioHardware final : public AudioHardware {
  public:
    explicit PulseAudioHardware(PulseContext& pulse);
    ~PulseAudioHardware() override;
    PulseAudioHardware(const PulseAudioHardware&) = delete;
    PulseAudioHardware& operator=(const PulseAudioHardware&) = delete;

    AudioStatus propertyDataSize(AudioObjectID object, const AudioPropertyAddress& address,
                                 std::uint32_t& size) override;
    AudioStatus propertyData(AudioObjectID object, const AudioPropertyAddress& address,
                             std::span<std::byte> room, std::uint32_t& written) override;
    AudioStatus propertyString(AudioObjectID object, const AudioPropertyAddress& address,
                               std::optional<std::string>& value) override;
    ListenerId addPropertyListener(AudioObjectID object, const AudioPropertyAddress& address,
                                   TaskRunner& queue, std::function<void()> listener) override;
    void removePropertyListener(ListenerId id) override;

    // For the engines (not on the client library's thread).
    std::optional<PulseDevice> device(AudioObjectID number);
    std::optional<PulseDevice> defaultSource();

    // Called on the client library's thread with the context lock held after every refresh, successful
    // or not, and when the connection is lost; `refresh` is that refresh's number.
    using DevicesObserver = std::function<void(const PulseDevices& devices, std::uint64_t refresh)>;
    using ObserverId = std::uint64_t;
    ObserverId observeDevices(DevicesObserver observer);  // takes the context lock
    void unobserveDevices(ObserverId id);                 // takes the context lock
    // With the context lock held: asks for a fresh snapshot. The result is the number of the refresh
    // that will reflect the server's present state, or none when no refresh can be made.
    std::optional<std::uint64_t> requestRefreshLocked(pa_context* context);

  private:
    struct Listener;
    struct Loading {
        PulseDevices devices;
        std::uint64_t generation = 0;  // of the connection it loads from
        std::uint64_t number = 0;      // of the refresh
        int pending = 0;
        bool failed = false;
    };
    using DeviceKey = std::tuple<std::uint64_t, bool, std::uint32_t>;  // generation, is a sink, index

    PulseDevices::Value read(AudioObjectID object, const AudioPropertyAddress& address);
    void subscribe();
    void ensureFresh();
    void onNotice(pa_context* context, const PulseContext::Notice& notice);
    void startRefresh(pa_context* context);
    // The source and sink list callbacks (Info is pa_source_info or pa_sink_info).
    template <typename Info>
    static void onDeviceInfo(pa_context* context, const Info* info, int last, void* self);
    void addDevice(PulseDevice device);
    void finishStep(pa_context* context, bool failed);
    void commit(PulseDevices devices);
    void cancelOperations();

    PulseContext& pulse_;
    std::once_flag subscribed_;
    PulseContext::SubscriberId subscription_ = 0;

    // Under the context lock (the client library's thread or a caller holding the lock).
    Loading loading_;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
    std::uint64_t startedRefreshes_ = 0;
    std::uint64_t loadedGeneration_ = 0;
    std::vector<pa_operation*> operations_;
    std::map<DeviceKey, AudioObjectID> numbers_;
    AudioObjectID nextNumber_ = 0x100;
    std::map<ObserverId, DevicesObserver> observers_;
    ObserverId nextObserverId_ = 1;

    // Under mutex_: the snapshot that reads see, and the listeners.
    std::mutex mutex_;
    PulseDevices current_;
    std::map<ListenerId, std::shared_ptr<Listener>> listeners_;
    ListenerId nextListenerId_ = 1;
};

}  // namespace tolva::platform::linuxdesktop
