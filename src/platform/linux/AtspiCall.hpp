#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/Accessibility.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;
typedef struct _GVariant GVariant;
typedef struct _GVariantType GVariantType;

namespace tolva::platform::linuxdesktop {

struct VariantUnref {
    void operator()(GVariant* variant) const;
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Method calls on the accessibility bus, made on the calling thread and bounded by the deadline of the
// operation they belong to. GDBus connections may be called from any thread: a synchronous call waits on
// a context of its own and the reply is read by the connection's worker thread.
struct AtspiCall {
    static constexpr const char* registryName = "org.a11y.atspi.Registry";

    std::string busName;
    std::string path;
    std::string interface;
    std::string method;
    // Floating or owned; taken by the call. Null for no arguments.
    GVariant* parameters = nullptr;
    // The reply's type, "(s)" for example; null to accept any.
    const char* replyType = nullptr;

    struct Reply {
        Variant value;
        AXError error = AXError::failure;
    };

    // A property read: org.freedesktop.DBus.Properties Get of `interface`.`property`; the reply is "(v)".
    static AtspiCall property(std::string busName, std::string path, const char* interface,
                              const char* property);

    // The GDBusCallFlags of the call: the bus may start the service only for the registry, which belongs
    // to the bus (it is started on first use); an application is never started by a call.
    int flags() const;

    // Waits at most until `deadline`; a deadline already passed fails without a call.
    Reply run(GDBusConnection* connection, std::chrono::steady_clock::time_point deadline);
    // Runs all calls at once and waits for every reply, or until `deadline` (unanswered calls then fail
    // with cannotComplete). Replies are in the order of the calls.
    static std::vector<Reply> runAll(GDBusConnection* connection, std::vector<AtspiCall> calls,
                                     std::chrono::steady_clock::time_point deadline);

    // The seam's error for a failed call: no answer in time -> cannotComplete, no such application or
    // object -> invalidElement, no such interface, method or property -> attributeUnsupported.
    static AXError errorOf(const GError* error);
};

}  // namespace tolva::platform::linuxdesktop
