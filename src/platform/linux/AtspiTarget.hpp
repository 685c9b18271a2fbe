#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/linux/AtspiCall.hpp"

namespace tolva::platform::linuxdesktop {

// One accessible object as one operation of the backend addresses it: the connection, the object's bus
// name and path, and the time by which the whole operation must have its answers. Lives for one
// operation on one thread.
struct AtspiTarget {
    GDBusConnection* connection = nullptr;
    std::string busName;
    std::string path;
    std::chrono::steady_clock::time_point deadline;

    // The same connection and deadline for another object.
    AtspiTarget at(std::string otherBusName, std::string otherPath) const {
        return AtspiTarget{connection, std::move(otherBusName), std::move(otherPath), deadline};
    }

    AtspiCall call(const char* interface, const char* method, GVariant* parameters,
                   const char* replyType) const {
        return AtspiCall{busName, path, interface, method, parameters, replyType};
    }
    AtspiCall::Reply run(const char* interface, const char* method, GVariant* parameters,
                         const char* replyType) const {
        return call(interface, method, parameters, replyType).run(connection, deadline);
    }
    // A property's value, unwrapped from its variant.
    AtspiCall::Reply property(const char* interface, const char* name) const;
    std::vector<AtspiCall::Reply> runAll(std::vector<AtspiCall> calls) const {
        return AtspiCall::runAll(connection, std::move(calls), deadline);
    }
};

}  // namespace tolva::platform::linuxdesktop
