/*
 * Describes a D-Bus method call, performs it and turns GLib's errors into AXError values. A single
 * call blocks in GDBus, while a group goes through AtspiBatch, which uses the same flags and error
 * mapping and comes back to the blocking path for calls it cannot send. Either way the parameters
 * are used up, so a call with arguments is good for one run.
 */
#include "platform/linux/AtspiCall.hpp"

#include <gio/gio.h>

#include <cstring>

#include "platform/linux/AtspiBatch.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

int remainingMilliseconds(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(left.count());
}

// Errors raised locally carry no D-Bus name and never match. The name is returned as a copy, hence
// the free.
bool remoteErrorIs(const GError* error, const char* name) {
    if (!g_dbus_error_is_remote_error(error)) {
        return false;
    }
    char* remote = g_dbus_error_get_remote_error(error);
    bool same = remote != nullptr && std::strcmp(remote, name) == 0;
    g_free(remote);
    return same;
}

}  // namespace

void VariantUnref::operator()(GVariant* variant) const {
    g_variant_unref(variant);
}

AtspiCall AtspiCall::property(std::string busName, std::string path, const char* interface,
                              const char* property) {
    // The property's own interface travels as an argument, because the method called belongs to
    // the Properties interface. The value arrives wrapped in a variant that the caller has to
    // unpack.
    return AtspiCall{std::move(busName),
                     std::move(path),
                     "org.freedesktop.DBus.Properties",
                     "Get",
                     g_variant_new("(ss)", interface, property),
                     "(v)"};
}

int AtspiCall::flags() const {
    return busName == registryName ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START;
}

AtspiCall::Reply AtspiCall::run(GDBusConnection* connection, std::chrono::steady_clock::time_point deadline) {
    if (parameters != nullptr) {
        // Sinking the floating reference keeps GDBus from consuming it, so the release at the end
        // is right whether or not a call was made.
        g_variant_ref_sink(parameters);
    }
    Reply reply;
    int timeout = remainingMilliseconds(deadline);
    // Tested before the time left: without a connection the result is apiDisabled even when the
    // deadline has passed too.
    if (connection == nullptr) {
        reply.error = AXError::apiDisabled;
    } else if (timeout <= 0) {
        reply.error = AXError::cannotComplete;
    } else {
        GError* error = nullptr;
        GVariant* value = g_dbus_connection_call_sync(
            connection, busName.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters,
            replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr, static_cast<GDBusCallFlags>(flags()),
            timeout, nullptr, &error);
        if (value != nullptr) {
            reply.value.reset(value);
            reply.error = AXError::success;
        } else {
            reply.error = errorOf(error);
            g_clear_error(&error);
        }
    }
    g_clear_pointer(&parameters, g_variant_unref);
    return reply;
}

std::vector<AtspiCall::Reply> AtspiCall::runAll(GDBusConnection* connection, std::vector<AtspiCall> calls,
                                                std::chrono::steady_clock::time_point deadline) {
    // Sized up front and declared before the batch, so the slots stay put and outlive it. If the
    // second of two calls answers first, its handler fills replies[1] and the order still holds.
    std::vector<Reply> replies(calls.size());
    AtspiBatch batch(connection, deadline);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        batch.start(std::move(calls[i]), [&replies, i](Reply reply) { replies[i] = std::move(reply); });
    }
    batch.run();
    return replies;
}

AXError AtspiCall::errorOf(const GError* error) {
    if (error == nullptr) {
        return AXError::failure;
    }
    // The time limit can be reported by GLib itself as an I/O error or by the bus as a D-Bus
    // error, so both domains are checked.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) {
        return AXError::cannotComplete;
    }
    // A connection lost during the call reads the same as having none in `run`.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED)) {
        return AXError::apiDisabled;
    }
    // The comparison by name also catches an unknown object whose error does not carry the
    // matching GLib code.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
        remoteErrorIs(error, "org.freedesktop.DBus.Error.UnknownObject")) {
        return AXError::invalidElement;
    }
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED)) {
        return AXError::attributeUnsupported;
    }
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS)) {
        return AXError::illegalArgument;
    }
    // Whatever is not listed above, such as a denied access, ends up here.
    return AXError::failure;
}

}  // namespace tolva::platform::linuxdesktop
