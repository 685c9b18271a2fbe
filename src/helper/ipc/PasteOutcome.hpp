/*
 * Defines the five results of a paste attempt, with their message strings in the same order as the
 * enumerators.
 */
#pragma once

#include "helper/ipc/Enumeration.hpp"

namespace tolva::helper::ipc {

enum class PasteOutcome {
    pasted,
    typed,
    clipboardOnly,
    blocked,
    failed,
};

template <>
struct EnumNames<PasteOutcome> {
    static constexpr std::array<std::string_view, 5> names{"pasted", "typed", "clipboardOnly", "blocked",
                                                           "failed"};
};

}  // namespace tolva::helper::ipc
