/*
 * Lists what a hotkey can tell the host to do, with the wire strings of the hotkey event.
 */
#pragma once

#include "helper/ipc/Enumeration.hpp"

namespace tolva::helper::ipc {

enum class HotkeyAction {
    pttDown,
    pttUp,
    handsFreeStart,
    handsFreeStop,
    commandDown,
    commandUp,
    promptDown,
    promptUp,
    cancel,
};

template <>
struct EnumNames<HotkeyAction> {
    // A new case needs its string at the same position and a larger size; otherwise toString would
    // index past the end.
    static constexpr std::array<std::string_view, 9> names{"pttDown",       "pttUp",       "handsFreeStart",
                                                           "handsFreeStop", "commandDown", "commandUp",
                                                           "promptDown",    "promptUp",    "cancel"};
};

}  // namespace tolva::helper::ipc
