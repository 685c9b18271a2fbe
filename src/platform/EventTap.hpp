#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace tolva::platform {

// One keyboard event as a listen-only tap sees it. Key codes and flags are in the vocabulary the hotkey
// decoder reads: positional key codes of an ANSI keyboard (0 = A, 49 = space, 53 = Escape, 55 = left
// Command/Super ...) and the device-dependent modifier bits (0x01 left Control, 0x02 left Shift, 0x04 right
// Shift, 0x08 left Command, 0x10 right Command, 0x20 left Option, 0x40 right Option, 0x2000 right Control,
// 0x800000 Function); a backend translates its own codes at the seam.
struct TapEvent {
    enum Type : std::uint32_t {
        keyDown = 10,
        keyUp = 11,
        flagsChanged = 12,
        // The tap has stopped for good (its display went away): no release of a key held now will come.
        lost = 0xFFFFFFFD,
        disabledByTimeout = 0xFFFFFFFE,
        disabledByUserInput = 0xFFFFFFFF,
    };

    std::uint32_t type = keyDown;
    std::int64_t keycode = 0;
    std::uint64_t flags = 0;
    bool isRepeat = false;
    std::chrono::nanoseconds timestamp{0};  // on the monotonic clock
    std::int64_t userData = 0;              // the marker of the helper's own synthetic events, else 0
};

// An installed tap; destroying it removes it.
class EventTapPort {
  public:
    virtual ~EventTapPort() = default;
    virtual void enable(bool on) = 0;
    // False once the tap has stopped for good (for example its display went away); the tap then delivers
    // one `TapEvent::lost` notice.
    virtual bool alive() const = 0;
};

// Creates listen-only keyboard taps that deliver on the main loop. Events are never changed or withheld.
class EventTaps {
  public:
    using Callback = std::function<void(const TapEvent&)>;
    virtual ~EventTaps() = default;
    // Null when no tap can be created (no display, no permission).
    virtual std::unique_ptr<EventTapPort> create(Callback callback) = 0;
};

}  // namespace tolva::platform
