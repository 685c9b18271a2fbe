#pragma once

#include <cstdint>
#include <optional>

namespace tolva::platform {

// Synthetic key events, in the key-code vocabulary of `TapEvent`.
class KeyPoster {
  public:
    enum class Stream { hid = 0, session = 1 };

    // The modifier that pastes with V on this platform (Command where that is the convention, Control on
    // Linux): its key code and the flags a chord carries while it is down.
    struct PasteModifier {
        std::int64_t keycode;
        std::uint64_t flags;
    };

    virtual ~KeyPoster() = default;
    virtual PasteModifier pasteModifier() const = 0;
    // Whether synthetic events can be posted at all (the display offers it and the helper may).
    virtual bool canPost() { return true; }
    // Posts one key event carrying `marker` (see `TapEvent::userData`); false when it could not be posted.
    virtual bool post(Stream stream, std::int64_t keycode, bool down, std::uint64_t flags,
                      std::int64_t marker) = 0;
};

// The keyboard layout in use.
class KeyLayout {
  public:
    virtual ~KeyLayout() = default;
    // The text (UTF-8) that key `keycode` types without modifiers on the current layout; none for keys that
    // type nothing (modifiers, dead keys) or when there is no layout.
    virtual std::optional<std::u16string> characters(std::uint16_t keycode) = 0;
};

}  // namespace tolva::platform
