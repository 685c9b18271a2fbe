#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Async.hpp"
#include "platform/KeyPoster.hpp"
#include "platform/TaskRunner.hpp"
#include "tolva-helper/PasteProbe.hpp"

namespace tolva::app {

// The key code that types a character on the current layout without modifiers.
struct KeyLayout {
    // The lowest key code from 0 to 127 whose translation is exactly `character`; none if no key types it.
    static std::optional<std::uint16_t> keyCode(platform::KeyLayout& layout, char16_t character);
};

// The helper's synthetic paste chord (the platform's paste modifier with V), marked as its own so that
// the keyboard monitor recognises it, with the fallback from the HID stream to the session stream.
// Main thread only; the pauses suspend without blocking it.
class Keystrokes {
  public:
    // Carried by every synthetic key event of the helper ("tolv").
    static constexpr std::int64_t marker = 0x746f6c76;
    // The V key of the ANSI layout, when the layout has no key that types v.
    static constexpr std::uint16_t ansiV = 9;
    // Left Shift, which terminal emulators want with the paste modifier, and its flags while it is down.
    static constexpr std::int64_t shiftKeycode = 56;
    static constexpr std::uint64_t shiftFlags = 0x20002;

    Keystrokes(platform::KeyPoster& poster, platform::KeyLayout& layout, PasteProbe& probe,
               platform::TaskRunner& main)
        : poster_(poster), layout_(layout), probe_(probe), main_(main) {}

    // Posts modifier down, V down, V up, modifier up, 8 ms apart: 24 ms in all. `withShift` (the paste chord
    // of terminal emulators): modifier down, Shift down, V down, V up, Shift up, modifier up, 40 ms in all.
    platform::Async<> postChord(platform::KeyPoster::Stream stream, bool withShift = false);
    // "hid" when the monitor saw the first chord's V, else "session" or "session(unseen)" after the retry.
    platform::Async<std::string> postCommandV(bool withShift = false);

  private:
    platform::KeyPoster& poster_;
    platform::KeyLayout& layout_;
    PasteProbe& probe_;
    platform::TaskRunner& main_;
};

}  // namespace tolva::app
