#pragma once

#include <array>
#include <ostream>
#include <set>
#include <string_view>
#include <utility>

#include "helper/Result.hpp"
#include "helper/hotkeys/HotkeyParseError.hpp"
#include "helper/hotkeys/KeyId.hpp"

namespace tolva::helper::hotkeys {

// A key combination: the keys that must all be held, and nothing else.
struct Hotkey {
    std::set<KeyId> keys;

    // Key names the host may write, looked up once a piece has been trimmed and lowercased.
    static const std::array<std::pair<std::string_view, KeyId>, 20> aliases;

    // A hotkey from its text: key names joined by "+" ("fn+ctrl", "Fn + Shift", "alt+k", "key122").
    // Around each name, space separators and tabs are ignored, and case does not matter. Escape is refused:
    // it is reserved for cancelling.
    static Result<Hotkey, HotkeyParseError> parse(std::string_view text);

    bool contains(const KeyId& key) const { return keys.contains(key); }

    bool operator==(const Hotkey&) const = default;
};

// The keys joined by "+", in name order: "ctrl+fn".
std::ostream& operator<<(std::ostream& out, const Hotkey& hotkey);

}  // namespace tolva::helper::hotkeys
