/*
 * Defines why a meeting stopped, with the message strings listed in the order of the enumerators.
 */
#pragma once

#include "helper/ipc/Enumeration.hpp"

namespace tolva::helper::ipc {

enum class MeetingStopReason {
    requested,
    error,
    shutdown,
};

template <>
struct EnumNames<MeetingStopReason> {
    static constexpr std::array<std::string_view, 3> names{"requested", "error", "shutdown"};
};

}  // namespace tolva::helper::ipc
