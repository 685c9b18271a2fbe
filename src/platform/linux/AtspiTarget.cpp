/*
 * Reads a property and swaps the reply's "(v)" tuple for the value inside, whose type is left for
 * the caller to check.
 */
#include "platform/linux/AtspiTarget.hpp"

#include <gio/gio.h>

namespace tolva::platform::linuxdesktop {

AtspiCall::Reply AtspiTarget::property(const char* interface, const char* name) const {
    auto reply = AtspiCall::property(busName, path, interface, name).run(connection, deadline);
    if (reply.value) {
        GVariant* inner = nullptr;
        g_variant_get(reply.value.get(), "(v)", &inner);
        // `inner` holds its own reference, so it survives the release of the tuple it came from.
        reply.value.reset(inner);
    }
    return reply;
}

}  // namespace tolva::platform::linuxdesktop
