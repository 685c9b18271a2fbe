#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "helper/hotkeys/KeyId.hpp"

namespace tolva::helper::hotkeys {

// Names the keys of keyboard events in the vocabulary of hotkeys. Key codes are positional (where the key
// sits on an ANSI keyboard, whatever the active layout); modifier flags are the device-dependent bits that
// tell left from right, plus the secondary-function bit of the Function (Globe) key. Backends on other
// platforms translate their own codes into these at the event-tap seam. Pure functions, no instances.
class ModifierDecoder {
  public:
    ModifierDecoder() = delete;

    // The ordinary keys with a name: the letters, the digits, space and Escape.
    static const std::array<std::pair<std::int64_t, std::string_view>, 38> ansi;

    // A modifier key that went down or up.
    struct Transition {
        KeyId key;
        bool isDown = false;

        bool operator==(const Transition&) const = default;
    };

    // The key of a key-down or key-up event: its name from `ansi`, else "key" and the decimal code
    // ("key122").
    static KeyId key(std::int64_t keycode);

    // The modifier key that a modifier-change event is about, and whether the event's flags now hold it
    // down. None for any other key code, Caps Lock (57) included.
    static std::optional<Transition> transition(std::int64_t keycode, std::uint64_t flags);
};

}  // namespace tolva::helper::hotkeys
