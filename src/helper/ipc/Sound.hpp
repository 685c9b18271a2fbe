/*
 * Defines three sounds and their message strings, in the order of the enumerators.
 */
#pragma once

#include "helper/ipc/Enumeration.hpp"

namespace tolva::helper::ipc {

enum class Sound {
    start,
    stop,
    error,
};

template <>
struct EnumNames<Sound> {
    static constexpr std::array<std::string_view, 3> names{"start", "stop", "error"};
};

}  // namespace tolva::helper::ipc
