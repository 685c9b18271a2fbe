#include "platform/linux/AtspiConnection.hpp"

#include <gio/gio.h>
#include <pthread.h>

#include "platform/linux/GLibTask.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

constexpr auto drainBound = std::chrono::seconds(1);

GSource* attachTimeout(GMainContext* context, std::chrono::milliseconds delay, std::function<bool()> task) {
    GSource* source = g_timeout_source_new(static_cast<unsigned>(delay.count()));
    g_source_set_callback(
        source,
        [](void* data) -> gboolean {
            return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        new std::function<bool()>(std::move(task)),
        [](void* data) { delete static_cast<std::function<bool()>*>(data); });
    g_source_attach(source, context);
    return source;
}

void destroySource(GSource*& source) {
    if (source != nullptr) {
        g_source_destroy(source);
        g_source_unref(source);
        source = nullptr;
    }
}

std::shared_ptr<GDBusConnection> share(GDBusConnection* connection) {
    return std::shared_ptr<GDBusConnection>(connection,
                                            [](GDBusConnection* owned) { g_object_unref(owned); });
}

}  // namespace

AtspiConnection::AtspiConnection(AccessibilityBus& bus) : bus_(bus), context_(g_main_context_new()) {
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "tolva.atspi");
}

AtspiConnection::~AtspiConnection() {
    stopping_ = true;
    g_main_context_wakeup(context_);
    thread_.join();
    g_main_context_unref(context_);
}

AtspiConnection::Link AtspiConnection::current() {
    Link link;
    std::string address;
    {
        std::lock_guard lock(mutex_);
        link = link_;
        address = address_;
    }
    // A connection that has closed or belongs to a bus that has gone is no connection: the caller's need
    // starts the reconnection at once instead of at the next check.
    if (link.connection &&
        (g_dbus_connection_is_closed(link.connection.get()) || bus_.address() != address)) {
        link.connection.reset();
    }
    if (!link.connection && !checkPosted_.exchange(true)) {
        post([this] { check(); });
    }
    return link;
}

void AtspiConnection::waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) {
    bus_.waitForFirstAnswer(deadline);
    if (bus_.address().empty()) {
        return;
    }
    post([this] { check(); });
    std::unique_lock lock(mutex_);
    attempted_.wait_until(lock, deadline, [this] { return attemptedOnce_; });
}

void AtspiConnection::run() {
    g_main_context_push_thread_default(context_);
    check();
    GSource* poll = attachTimeout(context_, checkInterval, [this] {
        check();
        return true;
    });
    while (!stopping_) {
        g_main_context_iteration(context_, TRUE);
    }
    destroySource(poll);
    destroySource(connectBound_);
    if (connecting_ != nullptr) {
        g_cancellable_cancel(connecting_);
    }
    {
        std::lock_guard lock(mutex_);
        link_ = {};
    }
    // A cancelled connection attempt still calls back once; one stuck in a worker thread is abandoned
    // after the bound.
    bool late = false;
    GSource* bound = attachTimeout(context_, drainBound, [&late] {
        late = true;
        return false;
    });
    while (pending_ > 0 && !late) {
        g_main_context_iteration(context_, TRUE);
    }
    destroySource(bound);
    g_main_context_pop_thread_default(context_);
}

void AtspiConnection::post(std::function<void()> task) {
    g_source_unref(attachTask(context_, g_idle_source_new(), std::move(task)));
}

void AtspiConnection::check() {
    checkPosted_ = false;
    if (stopping_) {
        return;
    }
    std::string address = bus_.address();
    {
        std::lock_guard lock(mutex_);
        if (link_.connection &&
            (g_dbus_connection_is_closed(link_.connection.get()) || address != address_)) {
            link_.connection.reset();
        }
        if (link_.connection) {
            return;
        }
    }
    if (address.empty() || connecting_ != nullptr) {
        return;
    }
    connect(address);
}

void AtspiConnection::connect(const std::string& address) {
    connecting_ = g_cancellable_new();
    connectingAddress_ = address;
    ++pending_;
    // A private connection: the shared one would end the process when the bus goes away.
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, connecting_,
        [](GObject*, GAsyncResult* result, void* self) {
            auto* owner = static_cast<AtspiConnection*>(self);
            --owner->pending_;
            GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, nullptr);
            destroySource(owner->connectBound_);
            g_clear_object(&owner->connecting_);
            if (owner->stopping_) {
                g_clear_object(&connection);
                return;
            }
            owner->connected(connection);
        },
        this);
    // A stopped bus accepts the socket and then never authenticates.
    connectBound_ = attachTimeout(context_, connectTimeout, [this] {
        g_cancellable_cancel(connecting_);
        return true;
    });
}

void AtspiConnection::connected(GDBusConnection* connection) {
    if (connection != nullptr) {
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        // NOTE: Chromium-family browsers keep their focus and page tree to themselves until some client has
        // registered for accessibility events, as a screen reader does; register for focus changes (kept
        // while this connection lives). Fire and forget: the answer changes nothing here.
        g_dbus_connection_call(connection, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                               "org.a11y.atspi.Registry", "RegisterEvent",
                               g_variant_new("(s)", "object:state-changed:focused"), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr, nullptr);
        std::lock_guard lock(mutex_);
        address_ = connectingAddress_;
        link_.connection = share(connection);
        ++link_.generation;
    }
    attemptEnded();
}

void AtspiConnection::attemptEnded() {
    {
        std::lock_guard lock(mutex_);
        attemptedOnce_ = true;
    }
    attempted_.notify_all();
}

}  // namespace tolva::platform::linuxdesktop
