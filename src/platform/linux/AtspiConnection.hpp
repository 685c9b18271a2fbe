#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/AccessibilityBus.hpp"

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace tolva::platform::linuxdesktop {

// One private connection to the accessibility bus, kept current on a thread of its own: it connects
// once `bus` knows the bus's address (each attempt bounded by `connectTimeout`), and connects again when
// that address changes or the connection closes. Nothing here waits for another process on the caller's
// thread: `current` answers from the kept state.
//
// Destruction stops the thread; connections handed out stay valid for as long as their holders keep them.
class AtspiConnection {
  public:
    static constexpr std::chrono::milliseconds connectTimeout{1000};
    // The safety net for a connection nobody asks for (the focus events): `current` notices a closed or
    // stale connection itself, so the check can be rare and cost nothing while idle.
    static constexpr std::chrono::milliseconds checkInterval{2000};

    struct Link {
        std::shared_ptr<GDBusConnection> connection;
        // Counts the connections made; an identifier of the bus that a cache of names may be keyed by.
        std::uint64_t generation = 0;
    };

    explicit AtspiConnection(AccessibilityBus& bus);
    ~AtspiConnection();
    AtspiConnection(const AtspiConnection&) = delete;
    AtspiConnection& operator=(const AtspiConnection&) = delete;

    // The live connection; a null one while there is none (a check is then started at once).
    Link current();

    // Returns once the bus's address is known and a first connection to it was made or failed, once the
    // bus said it has no address, or at `deadline`.
    void waitForFirstAnswer(std::chrono::steady_clock::time_point deadline);

  private:
    void run();
    void post(std::function<void()> task);
    void check();
    void connect(const std::string& address);
    void connected(GDBusConnection* connection);
    void attemptEnded();

    AccessibilityBus& bus_;
    std::atomic<bool> stopping_ = false;

    std::mutex mutex_;
    std::condition_variable attempted_;
    Link link_;
    bool attemptedOnce_ = false;

    // Only the connection thread touches these, once it runs.
    GMainContext* context_ = nullptr;
    GCancellable* connecting_ = nullptr;
    GSource* connectBound_ = nullptr;
    std::string address_;
    std::string connectingAddress_;
    std::atomic<bool> checkPosted_ = false;
    int pending_ = 0;

    std::thread thread_;
};

}  // namespace tolva::platform::linuxdesktop
