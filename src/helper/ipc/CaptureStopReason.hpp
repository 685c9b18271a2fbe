/*
 * Lists why a capture ended, with the wire strings that the captureStopped event sends for these
 * cases.
 */
#pragma once

#include "helper/ipc/Enumeration.hpp"

namespace tolva::helper::ipc {

enum class CaptureStopReason {
    requested,
    deviceLost,
    error,
};

template <>
struct EnumNames<CaptureStopReason> {
    // Indexed by the case's number, so both lists must keep the same order.
    static constexpr std::array<std::string_view, 3> names{"requested", "deviceLost", "error"};
};

}  // namespace tolva::helper::ipc
