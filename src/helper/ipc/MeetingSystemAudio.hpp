/*
 * Defines the four outcomes for system audio, with their message strings in the order of the
 * enumerators.
 */
#pragma once

#include "helper/ipc/Enumeration.hpp"

namespace tolva::helper::ipc {

enum class MeetingSystemAudio {
    ok,
    denied,
    unsupported,
    failed,
};

template <>
struct EnumNames<MeetingSystemAudio> {
    static constexpr std::array<std::string_view, 4> names{"ok", "denied", "unsupported", "failed"};
};

}  // namespace tolva::helper::ipc
