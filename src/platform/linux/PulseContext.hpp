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

namespace tolva::platform::linuxdesktop {

// The process's one connection to the sound server (PulseAudio, or PipeWire's pulse server), on the
// client library's own thread. It connects on first use. While nobody subscribes, a missing server costs
// one failed connection attempt per use; while there is a subscriber, the context also reconnects by
// itself (every `retryDelay`) after the server has gone away, so that subscribers hear it come back.
//
// Locking: the client library runs every callback on its thread with the lock held. Code on other
// threads takes the lock through withLock or ensureConnected. Nothing here may be called from a
// client-library callback (the lock is not taken twice there), except ready() and generation().
class PulseContext {
  public:
    // `server` names the server ("unix:/path", "tcp:host"); none for the client library's own choice
    // (PULSE_SERVER, the user's runtime directory ...).
    explicit PulseContext(std::optional<std::string> server = std::nullopt);
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    static constexpr std::chrono::milliseconds retryDelay{500};

    // Connects when not connected, waiting at most `timeout`. True when the context is ready.
    bool ensureConnected(std::chrono::milliseconds timeout);

    // Counts successful connections, so that callers can tell a reconnection.
    std::uint64_t generation() const { return generation_; }
    // Whether the context is connected and ready; read it with the lock held.
    bool ready() const { return ready_; }

    // Runs `work` with the client thread locked out. Inside, wait() blocks until signal() (called from
    // a client-library callback) or until the deadline passes. `work` gets no context (nullptr) while
    // none exists.
    void withLock(const std::function<void(pa_context*)>& work);
    pa_threaded_mainloop* mainloop() const { return mainloop_; }

    // Waits (with the lock held) until `done` is true or `timeout` has passed; false on time-out.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // What subscribers hear, on the client thread with the lock held.
    struct Notice {
        enum class Kind { connected, disconnected, changed };
        Kind kind = Kind::changed;
        std::uint32_t event = 0;  // changed: the pa_subscription_event_type_t (facility | type)
        std::uint32_t index = 0;  // changed: the index of the object concerned
    };
    using Subscriber = std::function<void(pa_context*, const Notice&)>;
    using SubscriberId = std::uint64_t;

    // Subscribes to the server's events of `mask` (a pa_subscription_mask_t) and to the connection's
    // coming and going, and starts connecting in the background when not connected. Never 0.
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
