#pragma once

#include <ostream>

#include "helper/Result.hpp"
#include "helper/hotkeys/Hotkey.hpp"
#include "helper/hotkeys/HotkeyParseError.hpp"
#include "helper/ipc/HotkeyConfig.hpp"

namespace tolva::helper::hotkeys {

// A hotkey configuration that has been checked: three parsed hotkeys, no two with the same keys. One may lie
// inside another (push-to-talk {fn} inside command {fn, ctrl}); the state machine turns that into a chord
// upgrade.
struct ResolvedHotkeys {
    Hotkey pushToTalk;
    Hotkey command;
    Hotkey prompt;
    bool handsFreeDoubleTap = true;
    // Never negative.
    double minHoldMs = 0;

    // The longest gap, in milliseconds, between the release of a too-short push-to-talk tap and the next
    // press that still makes the two a double tap.
    static constexpr double doubleTapWindowMs = 400;

    // The configuration the host sent, or the first problem found in it; nothing is partly applied.
    static Result<ResolvedHotkeys, HotkeyParseError> from(const ipc::HotkeyConfig& config);

    bool operator==(const ResolvedHotkeys&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ResolvedHotkeys& hotkeys);

}  // namespace tolva::helper::hotkeys
