#pragma once

#include <cstdint>
#include <optional>

namespace tolva::platform::linuxdesktop {

// Translation between X keycodes (evdev code + 8) and the positional key codes the taps report (the
// codes of the same key on an ANSI Apple keyboard: 0 = A, 36 = Return, 122 = F1 ...). Keys that have no
// such code get 4096 + their evdev code, so that each key still has a name of its own.
namespace X11KeyCodes {

inline constexpr std::int64_t unpositionedBase = 4096;

std::int64_t positional(unsigned xKeycode);
std::optional<unsigned> xKeycode(std::int64_t positional);

// The device-dependent flag bit a modifier key sets while it is down (0 for other keys).
std::uint64_t modifierBit(std::int64_t positional);

inline constexpr std::int64_t function = 63;  // the Fn key, where a keyboard reports one

}  // namespace X11KeyCodes
}  // namespace tolva::platform::linuxdesktop
