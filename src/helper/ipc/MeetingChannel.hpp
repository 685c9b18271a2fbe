/*
 * Defines the two meeting channels and the exact strings that stand for them in messages.
 */
#pragma once

#include "helper/ipc/Enumeration.hpp"

namespace tolva::helper::ipc {

enum class MeetingChannel {
    mic,
    system,
};

template <>
struct EnumNames<MeetingChannel> {
    static constexpr std::array<std::string_view, 2> names{"mic", "system"};
};

}  // namespace tolva::helper::ipc
