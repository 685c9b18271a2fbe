#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

typedef struct _GAsyncResult GAsyncResult;
typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;
typedef struct _GMainContext GMainContext;
typedef struct _GObject GObject;
typedef struct _GSource GSource;
typedef struct _GVariant GVariant;

namespace tolva::platform::linuxdesktop {

// The accessibility (AT-SPI) bus as seen from the session bus: whether its launcher answers and reports
// accessibility enabled, and switching it on.
//
// Everything that talks to the session bus runs on the object's own thread, on a GLib main context of
// its own: no call here waits for another process, and nothing needs the caller's main loop. The thread
// connects (each attempt bounded by `connectTimeout`), reconnects `retryDelay` after a failure or a closed
// connection, reads the status (each call bounded by `readTimeout`) and reads it again whenever the
// launcher's status properties or its name owner change, and every `retryDelay` while a read fails.
//
// The session bus comes from DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; nothing is launched to
// provide one. The connection is private, so a bus that goes away never ends the process.
//
// Destruction stops the thread and releases its context and connection; no callback runs afterwards,
// and an `enable` not answered by then is never answered.
class AccessibilityBus {
  public:
    static constexpr std::chrono::milliseconds connectTimeout{1000};
    static constexpr std::chrono::milliseconds readTimeout{250};
    static constexpr std::chrono::milliseconds enableTimeout{2000};
    static constexpr std::chrono::milliseconds retryDelay{1000};

    // `sessionAddress` names the session bus; none to take it from the environment.
    explicit AccessibilityBus(std::optional<std::string> sessionAddress = std::nullopt);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Whether the launcher answered for its address and reported accessibility enabled at the last read.
    // Answers at once from the kept state; false until the first read has answered.
    bool enabled() const { return enabled_; }
    // The accessibility bus's own address as the launcher last gave it; empty while it is not known.
    std::string address() const;

    // Sets the enabled status (the session may start the launcher for it) and returns at once.
    // `answered` runs once on the bus thread: when the set has been answered and the status read again,
    // when it failed, or after `enableTimeout`, whichever comes first.
    void enable(std::function<void()> answered);

    // Returns once the first connection attempt and status read have ended, or at `deadline`.
    void waitForFirstAnswer(std::chrono::steady_clock::time_point deadline);

  private:
    struct Call;
    struct Enable {
        std::function<void()> answered;
        GSource* bound = nullptr;
        // The status read that answers this request; 0 until the set has been answered.
        std::uint64_t read = 0;
    };

    void run();
    void post(std::function<void()> task);
    GSource* after(std::chrono::milliseconds delay, std::function<void()> task);
    static void cancelSource(GSource*& source);

    std::optional<std::string> resolveAddress() const;
    void connect();
    void connected(GDBusConnection* connection, GError* error);
    void closed();
    void dropConnection();
    void scheduleReconnect();

    void read();
    void addressRead(std::uint64_t read, GVariant* reply, GError* error);
    void statusRead(std::uint64_t read, GVariant* reply, GError* error);
    void readEnded(std::uint64_t read, std::optional<bool> status);
    void report(bool status, std::string address);

    void startEnable(std::function<void()> answered);
    void setAnswered(std::uint64_t id);
    void finishEnable(std::uint64_t id);

    static void onConnected(GObject*, GAsyncResult* result, void* self);
    static void onReply(GObject* connection, GAsyncResult* result, void* call);
    static void onClosed(GDBusConnection*, int, GError*, void* self);
    static void onSignal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                         void* self);

    const std::optional<std::string> sessionAddress_;
    std::atomic<bool> enabled_ = false;
    std::atomic<bool> stopping_ = false;

    mutable std::mutex mutex_;
    std::condition_variable firstAnswered_;
    bool answeredOnce_ = false;
    std::string address_;

    // Only the bus thread touches these, once it runs.
    GMainContext* context_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    GCancellable* connecting_ = nullptr;
    GSource* connectBound_ = nullptr;
    GSource* reconnect_ = nullptr;
    GSource* reread_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    unsigned long closedHandler_ = 0;
    unsigned statusSubscription_ = 0;
    unsigned ownerSubscription_ = 0;
    std::uint64_t lastRead_ = 0;
    std::string readAddress_;
    std::map<std::uint64_t, Enable> enables_;
    std::uint64_t lastEnable_ = 0;
    // Asynchronous operations whose callbacks are still to come; the thread drains them before it ends.
    int pending_ = 0;

    std::thread thread_;
};

}  // namespace tolva::platform::linuxdesktop
