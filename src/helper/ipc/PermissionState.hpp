/*
 * Defines the three states of a permission, with their message strings in the order of the
 * enumerators.
 */
#pragma once

#include "helper/ipc/Enumeration.hpp"

namespace tolva::helper::ipc {

enum class PermissionState {
    granted,
    denied,
    notDetermined,
};

template <>
struct EnumNames<PermissionState> {
    static constexpr std::array<std::string_view, 3> names{"granted", "denied", "notDetermined"};
};

}  // namespace tolva::helper::ipc
