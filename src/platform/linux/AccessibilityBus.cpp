#include "platform/linux/AccessibilityBus.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <string>

namespace tolva::platform::linuxdesktop {

namespace {

constexpr int queryTimeoutMs = 250;
constexpr int enableTimeoutMs = 2000;

}  // namespace

AccessibilityBus::~AccessibilityBus() {
    if (session_ != nullptr) {
        g_dbus_connection_signal_unsubscribe(session_, statusSubscription_);
        g_dbus_connection_signal_unsubscribe(session_, ownerSubscription_);
        g_object_unref(session_);
    }
}

void AccessibilityBus::markStale(GDBusConnection*, const char*, const char*, const char*, const char*,
                                 GVariant*, void* self) {
    static_cast<AccessibilityBus*>(self)->stale_ = true;
}

GDBusConnection* AccessibilityBus::session() {
    if (session_ != nullptr && g_dbus_connection_is_closed(session_)) {
        g_dbus_connection_signal_unsubscribe(session_, statusSubscription_);
        g_dbus_connection_signal_unsubscribe(session_, ownerSubscription_);
        g_object_unref(session_);
        session_ = nullptr;
        stale_ = true;
    }
    if (session_ != nullptr) {
        return session_;
    }
    std::string address;
    if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != '\0') {
        address = env;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        std::string path = std::string(runtime) + "/bus";
        if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
            address = "unix:path=" + path;
        }
    }
    if (address.empty()) {
        return nullptr;
    }
    // Our own connection, not the shared one: it must not end the process when the bus goes away.
    session_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (session_ != nullptr) {
        // Both arrive on the main loop, which runs GLib's default context.
        statusSubscription_ = g_dbus_connection_signal_subscribe(
            session_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", "/org/a11y/bus",
            "org.a11y.Status", G_DBUS_SIGNAL_FLAGS_NONE, &AccessibilityBus::markStale, this, nullptr);
        ownerSubscription_ = g_dbus_connection_signal_subscribe(
            session_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", "org.a11y.Bus", G_DBUS_SIGNAL_FLAGS_NONE, &AccessibilityBus::markStale,
            this, nullptr);
        stale_ = true;
    }
    return session_;
}

bool AccessibilityBus::enabled() {
    GDBusConnection* bus = session();
    if (bus == nullptr) {
        return false;
    }
    if (stale_.exchange(false)) {
        auto answer = query(bus);
        // A bus that did not answer is asked again at the next call.
        stale_ = !answer.has_value();
        enabled_ = answer.value_or(false);
    }
    return enabled_;
}

std::optional<bool> AccessibilityBus::query(GDBusConnection* bus) {
    GVariant* address = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, queryTimeoutMs, nullptr, nullptr);
    if (address == nullptr) {
        return std::nullopt;
    }
    g_variant_unref(address);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, queryTimeoutMs, nullptr, nullptr);
    if (reply == nullptr) {
        return std::nullopt;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    bool on = value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
              g_variant_get_boolean(value);
    if (value != nullptr) {
        g_variant_unref(value);
    }
    g_variant_unref(reply);
    return on;
}

void AccessibilityBus::enable() {
    GDBusConnection* bus = session();
    if (bus == nullptr) {
        return;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, enableTimeoutMs, nullptr, nullptr);
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    stale_ = true;
}

}  // namespace tolva::platform::linuxdesktop
