#pragma once

#include <ostream>
#include <string>

namespace tolva::helper::hotkeys {

// Why a hotkey text or a hotkey configuration was refused. `description` is the whole reason, meant for
// people; the host shows it as the message of its "badHotkeys" error.
struct HotkeyParseError {
    std::string description;

    bool operator==(const HotkeyParseError&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const HotkeyParseError& error) {
    return out << error.description;
}

}  // namespace tolva::helper::hotkeys
