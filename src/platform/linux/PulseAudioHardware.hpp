#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/AudioHardware.hpp"
#include "platform/linux/DesktopEntryIndex.hpp"
#include "platform/linux/PulseCapture.hpp"
#include "platform/linux/PulseContext.hpp"
#include "platform/linux/PulseDevices.hpp"
#include "platform/linux/PulseVirtualDevices.hpp"

typedef struct pa_operation pa_operation;
typedef struct pa_client_info pa_client_info;

namespace tolva::platform::linuxdesktop {

// The audio hardware model over the sound server: devices are its sources and sinks, the system
// object's defaults are the server's default source and sink, process objects are the processes whose
// clients have streams (by application.process.id), running input while one of them records from a
// source that is no sink monitor. A process's bundle identifier is the desktop-entry id its client gives
// (application.id, else an application.icon_name that names a desktop entry).
//
// Device I/O of a source is a record stream of 32-bit floats at its rate (PulseSourceCapture); other
// devices (the aggregate devices of system taps) are asked of the PulseVirtualDevices set here. The
// I/O block runs on the client library's thread. Host time is CLOCK_MONOTONIC in nanoseconds.
//
// Reads are answered at once from a snapshot of the server's information, sources and sinks, loaded in
// the background from construction on and refreshed on the server's source, sink and server events and
// on every reconnection. Until the first snapshot, and without a sound server, reads fail (an empty
// device list). Listeners run as tasks on their queue after a refresh changed the value they listen to.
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
    AudioStatus qualifiedPropertyData(AudioObjectID object, const AudioPropertyAddress& address,
                                      std::span<const std::byte> qualifier, std::span<std::byte> room,
                                      std::uint32_t& written) override;
    ListenerId addPropertyListener(AudioObjectID object, const AudioPropertyAddress& address,
                                   TaskRunner& queue, std::function<void()> listener) override;
    void removePropertyListener(ListenerId id) override;
    AudioStatus createIOProc(AudioObjectID device, IOBlock block, IOProcID& id) override;
    AudioStatus startIOProc(AudioObjectID device, IOProcID id) override;
    AudioStatus stopIOProc(AudioObjectID device, IOProcID id) override;
    AudioStatus destroyIOProc(AudioObjectID device, IOProcID id) override;
    std::uint64_t currentHostTime() override;
    std::string statusText(AudioStatus status) override;

    // Set once, before any I/O is created; must outlive this object's I/O procs.
    void setVirtualDevices(PulseVirtualDevices* devices) { virtualDevices_ = devices; }
    // A number for an object of the model that is no source or sink; never used twice. Any thread.
    AudioObjectID allocateNumber() { return nextNumber_++; }
    // A copy of what reads see. Any thread, also with the context lock held.
    PulseDevices snapshot();

    // Returns once the first snapshot is loaded or a connection attempt has failed, or at `deadline`.
    // For start-up only: everything else reads what there is.
    void waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) override;

    // For the engines, on any thread (on the client library's with the context lock held). The default
    // source is none when it is a monitor: that is what the server falls back to without a microphone.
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
    // The capture of I/O proc `id` on `device` (none if there is no such proc), taken out of the table with
    // `remove`.
    std::shared_ptr<PulseCapture> ioProc(AudioObjectID device, IOProcID id, bool remove);
    struct Listener;
    struct Loading {
        PulseDevices devices;
        std::uint64_t generation = 0;  // of the connection it loads from
        std::uint64_t number = 0;      // of the refresh
        int pending = 0;
        bool failed = false;
    };
    using DeviceKey = std::tuple<std::uint64_t, bool, std::uint32_t>;  // generation, is a sink, index
    using ProcessKey = std::pair<std::uint64_t, std::int32_t>;         // generation, pid
    struct IOProc {
        AudioObjectID device = 0;
        std::shared_ptr<PulseCapture> capture;
    };

    PulseDevices::Value read(AudioObjectID object, const AudioPropertyAddress& address);
    void markAnswered();
    void onNotice(pa_context* context, const PulseContext::Notice& notice);
    void startRefresh(pa_context* context);
    // The source and sink list callbacks (Info is pa_source_info or pa_sink_info).
    template <typename Info>
    static void onDeviceInfo(pa_context* context, const Info* info, int last, void* self);
    void addDevice(PulseDevice device);
    template <typename Info>
    static void onStreamInfo(pa_context* context, const Info* info, int last, void* self);
    static void onClientInfo(pa_context* context, const pa_client_info* info, int last, void* self);
    void deriveProcesses(PulseDevices& devices);
    void finishStep(pa_context* context, bool failed);
    void commit(PulseDevices devices);
    void cancelOperations();

    PulseContext& pulse_;
    PulseContext::SubscriberId subscription_ = 0;

    // Under the context lock (the client library's thread or a caller holding the lock).
    Loading loading_;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
    std::uint64_t startedRefreshes_ = 0;
    std::uint64_t loadedGeneration_ = 0;
    std::vector<pa_operation*> operations_;
    std::map<DeviceKey, AudioObjectID> numbers_;
    std::map<ProcessKey, AudioObjectID> processNumbers_;
    DesktopEntryIndex desktopEntries_{DesktopEntryIndex::standardDirectories()};
    std::map<ObserverId, DevicesObserver> observers_;
    ObserverId nextObserverId_ = 1;

    // Under mutex_: the snapshot that reads see, and the listeners.
    std::mutex mutex_;
    std::condition_variable answeredChanged_;
    bool answered_ = false;
    PulseDevices current_;
    std::map<ListenerId, std::shared_ptr<Listener>> listeners_;
    ListenerId nextListenerId_ = 1;

    std::atomic<AudioObjectID> nextNumber_ = 0x100;
    PulseVirtualDevices* virtualDevices_ = nullptr;
    std::mutex ioMutex_;  // guards the two below; never held while a capture starts or stops
    std::map<IOProcID, IOProc> ioProcs_;
    IOProcID nextIOProc_ = 1;
};

}  // namespace tolva::platform::linuxdesktop
