#pragma once

#include <cstdint>
#include <string>

#include "helper/ipc/Field.hpp"

namespace tolva::helper::ipc {

// The hotkey configuration as the host sends it. Every member is optional on the wire; a missing one
// (or null) keeps the default below. Whether the texts are valid hotkeys is decided when they are
// resolved, not when they are decoded.
struct HotkeyConfig {
    std::string pushToTalk = "fn";
    bool handsFreeDoubleTap = true;
    std::string command = "fn+ctrl";
    std::string prompt = "fn+shift";
    std::int64_t minHoldMs = 250;

    bool operator==(const HotkeyConfig&) const = default;

    static constexpr auto fields() {
        return std::tuple{
            field("pushToTalk", &HotkeyConfig::pushToTalk, Presence::defaulted),
            field("handsFreeDoubleTap", &HotkeyConfig::handsFreeDoubleTap, Presence::defaulted),
            field("command", &HotkeyConfig::command, Presence::defaulted),
            field("prompt", &HotkeyConfig::prompt, Presence::defaulted),
            field("minHoldMs", &HotkeyConfig::minHoldMs, Presence::defaulted),
        };
    }
};

}  // namespace tolva::helper::ipc
