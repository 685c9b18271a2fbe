/*
 * Keeps a current picture of whether accessibility is on, and turns it on when asked, by talking
 * to the session bus from one thread. That thread connects, subscribes to the launcher's changes,
 * then asks for the address and after it the status; `report` publishes the outcome under the
 * mutex for readers on other threads. Signals, timers and answered sets lead back to `read`, and
 * failures lead to a timer that tries again. Requests from outside enter as tasks posted to the
 * thread's context, so the connection, timers and request map need no lock. Each asynchronous
 * operation is counted in `pending_`, which shutdown drains before the object goes away.
 */
#include "platform/linux/AccessibilityBus.hpp"

#include <gio/gio.h>
#include <pthread.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/linux/GLibTask.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

// Serves as the bus name and as the interface of `GetAddress`; the status properties live on the
// same object under `statusInterface`.
constexpr const char* launcherName = "org.a11y.Bus";
constexpr const char* launcherPath = "/org/a11y/bus";
constexpr const char* statusInterface = "org.a11y.Status";
// The longest the destructor waits for callbacks still outstanding, on top of the step the thread
// is in.
constexpr auto drainBound = std::chrono::seconds(1);

unsigned milliseconds(std::chrono::milliseconds delay) {
    return static_cast<unsigned>(delay.count());
}

}  // namespace

// One asynchronous call in flight; its reply comes back to onReply.
struct AccessibilityBus::Call {
    // Picks the finish function and the handler in `onReply`.
    enum class Kind { address, status, set, close };
    AccessibilityBus* bus;
    Kind kind;
    // The number of the read for `address` and `status`, the number of the enable request for
    // `set`, and 0 for `close`, which nobody looks up.
    std::uint64_t id;
};

// The context and the cancellable are made in the initialiser list because the thread started in
// the body uses both straight away.
AccessibilityBus::AccessibilityBus(std::optional<std::string> sessionAddress)
    : sessionAddress_(std::move(sessionAddress)),
      context_(g_main_context_new()),
      cancellable_(g_cancellable_new()) {
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "tolva.a11ybus");
}

AccessibilityBus::~AccessibilityBus() {
    // The flag has to be set before the wakeup: the other way round, the thread could wake, still
    // see false and block again in its next iteration, leaving the join waiting.
    stopping_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
    g_object_unref(cancellable_);
    // Sources still attached (posted tasks that never ran) are destroyed with the context.
    g_main_context_unref(context_);
}

// Returns a copy taken under the lock, since the bus thread may replace the string at any moment.
std::string AccessibilityBus::address() const {
    std::lock_guard lock(mutex_);
    return address_;
}

void AccessibilityBus::enable(std::function<void()> answered) {
    post([this, answered = std::move(answered)]() mutable { startEnable(std::move(answered)); });
}

// The predicate covers an answer that came before the wait as well as spurious wakeups.
// `answeredOnce_` is not reset, so later calls return at once even while the bus is away.
void AccessibilityBus::waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    firstAnswered_.wait_until(lock, deadline, [this] { return answeredOnce_; });
}

void AccessibilityBus::run() {
    // Every asynchronous call started here delivers its callback to this thread's context.
    g_main_context_push_thread_default(context_);
    connect();
    while (!stopping_) {
        g_main_context_iteration(context_, TRUE);
    }

    // Ends the method calls in flight. The connection attempt has a cancellable of its own and is
    // cancelled separately.
    g_cancellable_cancel(cancellable_);
    if (connecting_ != nullptr) {
        g_cancellable_cancel(connecting_);
    }
    cancelSource(connectBound_);
    cancelSource(reconnect_);
    for (auto& [id, request] : enables_) {
        cancelSource(request.bound);
    }
    // Drops the waiting requests without running their callbacks, as the class promises for
    // destruction.
    enables_.clear();
    // Must come before the drain, because closing the connection adds one more operation to wait
    // for.
    dropConnection();
    // Cancelled and closed operations still call back once; wait for them so that none refers to this
    // object later. A connection attempt stuck in a worker thread is abandoned after the bound.
    bool late = false;
    GSource* bound = after(drainBound, [&late] { late = true; });
    // With one read in flight and an open connection, `pending_` is 2 here: the cancelled call and
    // the close each bring it down by one, and the loop ends at 0.
    while (pending_ > 0 && !late) {
        g_main_context_iteration(context_, TRUE);
    }
    cancelSource(bound);
    g_main_context_pop_thread_default(context_);
}

void AccessibilityBus::post(std::function<void()> task) {
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority; the default one lets a posted task take its turn
    // with replies and timers instead of waiting until they are quiet.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_unref(attachTask(context_, source, [this, task = std::move(task)] {
        if (!stopping_) {
            task();
        }
    }));
}

GSource* AccessibilityBus::after(std::chrono::milliseconds delay, std::function<void()> task) {
    // The caller keeps this reference and gives it up through cancelSource, also from the task itself.
    return attachTask(context_, g_timeout_source_new(milliseconds(delay)), std::move(task));
}

// Takes the pointer by reference to null the field, because a null field means "no timer set" to
// the rest of the class. Calling it twice does no harm.
void AccessibilityBus::cancelSource(GSource*& source) {
    if (source != nullptr) {
        g_source_destroy(source);
        g_source_unref(source);
        source = nullptr;
    }
}

// Runs again for each attempt, so a socket that appears later is found. An empty variable counts
// as unset. With XDG_RUNTIME_DIR set to /run/user/1000 the last choice is
// "unix:path=/run/user/1000/bus", given only if that file exists.
std::optional<std::string> AccessibilityBus::resolveAddress() const {
    if (sessionAddress_) {
        return sessionAddress_;
    }
    if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != '\0') {
        return std::string(env);
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        std::string path = std::string(runtime) + "/bus";
        if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
            return "unix:path=" + path;
        }
    }
    return std::nullopt;
}

void AccessibilityBus::connect() {
    // Allows one attempt or one connection at a time; a retry timer that fires too late ends here.
    if (stopping_ || connection_ != nullptr || connecting_ != nullptr) {
        return;
    }
    auto address = resolveAddress();
    if (!address) {
        // Having no bus is an answer too: it releases whoever is in `waitForFirstAnswer`.
        report(false, {});
        scheduleReconnect();
        return;
    }
    connecting_ = g_cancellable_new();
    ++pending_;
    // A private connection, not the shared one: that one ends the process when the bus goes away.
    g_dbus_connection_new_for_address(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, connecting_, &AccessibilityBus::onConnected, this);
    // A stopped bus accepts the socket and then never authenticates: give up on the attempt and say so.
    connectBound_ = after(connectTimeout, [this] {
        cancelSource(connectBound_);
        // `connecting_` is still set here, because `onConnected` cancels this timer before it
        // clears the field. Cancelling makes `onConnected` run with an error, and that path
        // schedules the retry; the report below doesn't wait for it.
        g_cancellable_cancel(connecting_);
        report(false, {});
    });
}

void AccessibilityBus::onConnected(GObject*, GAsyncResult* result, void* self) {
    auto* bus = static_cast<AccessibilityBus*>(self);
    --bus->pending_;
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
    cancelSource(bus->connectBound_);
    g_clear_object(&bus->connecting_);
    // An attempt that succeeds after shutdown began is released at once, since `dropConnection`
    // has already run.
    if (bus->stopping_) {
        g_clear_object(&connection);
    } else {
        bus->connected(connection, error);
    }
    g_clear_error(&error);
}

void AccessibilityBus::connected(GDBusConnection* connection, GError*) {
    if (connection == nullptr) {
        report(false, {});
        scheduleReconnect();
        return;
    }
    // Takes over the caller's reference; `dropConnection` gives it up.
    connection_ = connection;
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    closedHandler_ =
        g_signal_connect_data(connection_, "closed", reinterpret_cast<GCallback>(&AccessibilityBus::onClosed),
                              this, nullptr, static_cast<GConnectFlags>(0));
    // Both subscriptions are made before the first read, so a change that happens during the read
    // triggers another one. The launcher constants passed after the path filter on the signal's
    // first argument: the interface that changed here, the name whose owner changed below.
    statusSubscription_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", launcherPath,
        statusInterface, G_DBUS_SIGNAL_FLAGS_NONE, &AccessibilityBus::onSignal, this, nullptr);
    ownerSubscription_ = g_dbus_connection_signal_subscribe(
        connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", launcherName, G_DBUS_SIGNAL_FLAGS_NONE, &AccessibilityBus::onSignal, this,
        nullptr);
    read();
}

void AccessibilityBus::onClosed(GDBusConnection*, int, GError*, void* self) {
    static_cast<AccessibilityBus*>(self)->closed();
}

void AccessibilityBus::closed() {
    if (stopping_) {
        return;
    }
    // The connection has to be gone before the retry timer fires, because `connect` does nothing
    // while `connection_` is set.
    dropConnection();
    report(false, {});
    scheduleReconnect();
}

void AccessibilityBus::dropConnection() {
    cancelSource(reread_);
    if (connection_ == nullptr) {
        return;
    }
    g_dbus_connection_signal_unsubscribe(connection_, statusSubscription_);
    g_dbus_connection_signal_unsubscribe(connection_, ownerSubscription_);
    // Disconnected before the close below, so that closing on purpose doesn't come back through
    // `closed` and start a reconnect.
    g_signal_handler_disconnect(connection_, closedHandler_);
    if (!g_dbus_connection_is_closed(connection_)) {
        ++pending_;
        g_dbus_connection_close(connection_, nullptr, &AccessibilityBus::onReply,
                                new Call{this, Call::Kind::close, 0});
    }
    g_clear_object(&connection_);
}

void AccessibilityBus::scheduleReconnect() {
    if (stopping_ || reconnect_ != nullptr) {
        return;
    }
    reconnect_ = after(retryDelay, [this] {
        // Clears the field first: if `connect` finds no bus it calls `scheduleReconnect` again,
        // which would refuse while the old timer is still recorded.
        cancelSource(reconnect_);
        connect();
    });
}

// The signal's contents are ignored; it just prompts a fresh read, so both subscriptions can share
// this handler.
void AccessibilityBus::onSignal(GDBusConnection*, const char*, const char*, const char*, const char*,
                                GVariant*, void* self) {
    auto* bus = static_cast<AccessibilityBus*>(self);
    if (!bus->stopping_) {
        bus->read();
    }
}

void AccessibilityBus::read() {
    cancelSource(reread_);
    if (connection_ == nullptr) {
        return;
    }
    // A newer read makes the answers of older ones moot.
    std::uint64_t id = ++lastRead_;
    ++pending_;
    // Reading must not launch anything, hence the flag against auto-start; the set in
    // `startEnable` leaves it out.
    g_dbus_connection_call(connection_, launcherName, launcherPath, launcherName, "GetAddress", nullptr,
                           G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           static_cast<int>(readTimeout.count()), cancellable_, &AccessibilityBus::onReply,
                           new Call{this, Call::Kind::address, id});
}

void AccessibilityBus::addressRead(std::uint64_t id, GVariant* reply, GError*) {
    // If read 5 began while read 4 was under way, the reply to 4 stops here, and the requests
    // waiting for 4 are served when 5 ends.
    if (id != lastRead_) {
        return;
    }
    if (reply == nullptr || connection_ == nullptr) {
        readEnded(id, std::nullopt);
        return;
    }
    const char* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    // Copied, because `address` points into the reply that `onReply` frees. It is held back until
    // the status is known, so a failed status read doesn't publish it.
    readAddress_ = address;
    ++pending_;
    g_dbus_connection_call(connection_, launcherName, launcherPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", statusInterface, "IsEnabled"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(readTimeout.count()),
                           cancellable_, &AccessibilityBus::onReply, new Call{this, Call::Kind::status, id});
}

void AccessibilityBus::statusRead(std::uint64_t id, GVariant* reply, GError*) {
    if (id != lastRead_) {
        return;
    }
    if (reply == nullptr) {
        readEnded(id, std::nullopt);
        return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // A value of another type counts as disabled, yet the read itself succeeded, so no retry
    // follows.
    bool on = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    readEnded(id, on);
}

// An empty `status` means the read failed: the address is cleared and a retry is set. A status of
// false keeps the address.
void AccessibilityBus::readEnded(std::uint64_t id, std::optional<bool> status) {
    report(status.value_or(false), status ? readAddress_ : std::string());
    cancelSource(reread_);
    if (!status) {
        // The launcher may be stopped rather than gone: then no signal says when it answers again.
        reread_ = after(retryDelay, [this] { read(); });
    }
    // Collected first because `finishEnable` erases from the map being walked. A request waiting
    // for read 7 is answered by read 7 or 8; one whose set is still unanswered has 0 and stays.
    std::vector<std::uint64_t> answered;
    for (const auto& [request, state] : enables_) {
        if (state.read != 0 && state.read <= id) {
            answered.push_back(request);
        }
    }
    for (auto request : answered) {
        finishEnable(request);
    }
}

void AccessibilityBus::report(bool status, std::string address) {
    // Stored before `answeredOnce_`, so a thread released from `waitForFirstAnswer` already sees
    // the new status.
    enabled_ = status;
    {
        std::lock_guard lock(mutex_);
        address_ = std::move(address);
        answeredOnce_ = true;
    }
    firstAnswered_.notify_all();
}

void AccessibilityBus::startEnable(std::function<void()> answered) {
    std::uint64_t id = ++lastEnable_;
    Enable& request = enables_[id];
    request.answered = std::move(answered);
    if (connection_ == nullptr) {
        finishEnable(id);
        return;
    }
    // This one bound covers the set and the read that follows it, 2000 ms together.
    request.bound = after(enableTimeout, [this, id] { finishEnable(id); });
    ++pending_;
    g_dbus_connection_call(connection_, launcherName, launcherPath, "org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", statusInterface, "IsEnabled", g_variant_new_boolean(TRUE)),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(enableTimeout.count()),
                           cancellable_, &AccessibilityBus::onReply, new Call{this, Call::Kind::set, id});
}

// Runs for a failed set as well, as the read tells the real status either way. No entry means the
// bound has already ended the request.
void AccessibilityBus::setAnswered(std::uint64_t id) {
    auto found = enables_.find(id);
    if (found == enables_.end()) {
        return;
    }
    read();
    if (connection_ == nullptr) {
        finishEnable(id);
        return;
    }
    // `read` has just raised `lastRead_`, so the request waits for a read that started after its
    // set was answered.
    found->second.read = lastRead_;
}

// The bound, the read and a missing connection can each end a request; the first to arrive removes
// the entry and later ones find nothing.
void AccessibilityBus::finishEnable(std::uint64_t id) {
    auto found = enables_.find(id);
    if (found == enables_.end()) {
        return;
    }
    cancelSource(found->second.bound);
    auto answered = std::move(found->second.answered);
    // Erased before the callback runs, so the request is already closed whatever the callback
    // does.
    enables_.erase(found);
    if (answered) {
        answered();
    }
}

void AccessibilityBus::onReply(GObject* source, GAsyncResult* result, void* data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    AccessibilityBus* bus = call->bus;
    --bus->pending_;
    auto* connection = reinterpret_cast<GDBusConnection*>(source);
    GError* error = nullptr;
    if (call->kind == Call::Kind::close) {
        g_dbus_connection_close_finish(connection, result, &error);
        g_clear_error(&error);
        return;
    }
    GVariant* reply = g_dbus_connection_call_finish(connection, result, &error);
    // During shutdown a reply is just counted and freed; handling it could start new calls and
    // prolong the drain.
    if (!bus->stopping_) {
        switch (call->kind) {
            case Call::Kind::address:
                bus->addressRead(call->id, reply, error);
                break;
            case Call::Kind::status:
                bus->statusRead(call->id, reply, error);
                break;
            case Call::Kind::set:
                bus->setAnswered(call->id);
                break;
            case Call::Kind::close:
                break;
        }
    }
    g_clear_pointer(&reply, g_variant_unref);
    g_clear_error(&error);
}

}  // namespace tolva::platform::linuxdesktop
