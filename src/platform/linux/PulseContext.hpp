#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

typedef struct pa_threaded_mainloop pa_threaded_mainloop;
typedef struct pa_context pa_context;
typedef struct pa_time_event pa_time_event;
typedef struct pa_mainloop_api pa_mainloop_api;
typedef struct pa_stream pa_stream;

namespace tolva::platform::linuxdesktop {

// The process's one connection to the sound server (PulseAudio, or PipeWire's pulse server), on the
// client library's own thread. Nothing here waits for the server: it connects in the background when
// someone subscribes (or asks with connectInBackground), and while there is a subscriber it keeps
// reconnecting (every `retryDelay`) after a failed attempt or after the server went away, so that
// subscribers hear it come back.
//
// Locking: the client library runs every callback on its thread with the lock held. Code on other
// threads takes the lock through withLock. Nothing here may be called from a client-library callback
// (the lock is not taken twice there), except ready(), generation() and the functions marked "locked".
class PulseContext {
  public:
    // `server` names the server ("unix:/path", "tcp:host"); none for the client library's own choice
    // (PULSE_SERVER, the user's runtime directory ...).
    explicit PulseContext(std::optional<std::string> server = std::nullopt);
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    static constexpr std::chrono::milliseconds retryDelay{500};

    // Starts connecting unless connected or connecting; returns at once.
    void connectInBackground();

    // Counts successful connections, so that callers can tell a reconnection.
    std::uint64_t generation() const { return generation_; }
    // Whether the context is connected and ready; read it with the lock held.
    bool ready() const { return ready_; }

    // Runs `work` with the client thread locked out. `work` gets no context (nullptr) while none exists.
    // The lock is held by the client thread only while it runs callbacks, never while it waits for the
    // server, so taking it does not wait on the server.
    void withLock(const std::function<void(pa_context*)>& work);
    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    // Locked: the context, or none.
    pa_context* contextLocked() const { return context_; }

    // Locked: a one-shot timer on the client thread, `delay` from now; none without a client thread.
    // The callback runs with the lock held; free the event with cancelTimerLocked unless it fired (then
    // the callback frees it).
    using TimerCallback = void (*)(pa_mainloop_api* api, pa_time_event* event, const struct timeval* due,
                                   void* data);
    pa_time_event* startTimerLocked(std::chrono::milliseconds delay, TimerCallback callback, void* data);
    void cancelTimerLocked(pa_time_event*& timer);

    // Locked: drops the caller's reference to a stream it made, after clearing its callbacks. A stream
    // that the server has not answered yet is disconnected as soon as it is answered, so that no
    // recording is left on the server.
    static void releaseStreamLocked(pa_stream* stream);

    // What subscribers hear, on the client thread with the lock held.
    // connectFailed: an attempt to connect failed (the server is missing or refused); heard on every
    // attempt.
    struct Notice {
        enum class Kind { connected, disconnected, connectFailed, changed };
        Kind kind = Kind::changed;
        std::uint32_t event = 0;  // changed: the pa_subscription_event_type_t (facility | type)
        std::uint32_t index = 0;  // changed: the index of the object concerned
    };
    using Subscriber = std::function<void(pa_context*, const Notice&)>;
    using SubscriberId = std::uint64_t;

    // Subscribes to the server's events of `mask` (a pa_subscription_mask_t) and to the connection's
    // coming and going, and starts connecting in the background when not connected. A subscriber that
    // comes while connected hears `connected` at once, inside this call (with the lock held). Never 0.
    SubscriberId subscribe(std::uint32_t mask, Subscriber subscriber);
    // Once it returns, the subscriber is not called again.
    void unsubscribe(SubscriberId id);

  private:
    struct Subscription {
        std::uint32_t mask;
        Subscriber subscriber;
    };

    static void onStateChange(pa_context* context, void* self);
    void handleState(pa_context* context);
    void notify(pa_context* context, const Notice& notice);
    void connect();
    void dropContext();
    void scheduleRetry();
    void applySubscriptionMask();

    const std::optional<std::string> server_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    std::atomic<std::uint64_t> generation_ = 0;
    bool ready_ = false;
    pa_time_event* retry_ = nullptr;
    std::map<SubscriberId, Subscription> subscriptions_;
    SubscriberId nextSubscriberId_ = 1;
};

}  // namespace tolva::platform::linuxdesktop
