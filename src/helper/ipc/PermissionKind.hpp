/*
 * Defines the three kinds of permission that messages can name, with strings in the order of the
 * enumerators.
 */
#pragma once

#include "helper/ipc/Enumeration.hpp"

namespace tolva::helper::ipc {

enum class PermissionKind {
    microphone,
    accessibility,
    inputMonitoring,
};

template <>
struct EnumNames<PermissionKind> {
    static constexpr std::array<std::string_view, 3> names{"microphone", "accessibility", "inputMonitoring"};
};

}  // namespace tolva::helper::ipc
