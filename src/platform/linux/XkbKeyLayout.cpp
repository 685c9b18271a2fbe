#include "platform/linux/XkbKeyLayout.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "platform/linux/X11KeyCodes.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

// The Unicode code point of a keysym: Latin-1 keysyms are their code point, Unicode keysyms carry it
// with 0x01000000 added; other keysyms (modifiers, dead keys, function keys) type no character.
std::optional<char32_t> codePoint(KeySym keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) {
        return static_cast<char32_t>(keysym);
    }
    if (keysym >= 0x01000100 && keysym <= 0x0110ffff) {
        return static_cast<char32_t>(keysym - 0x01000000);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::u16string> XkbKeyLayout::characters(std::uint16_t keycode) {
    if (!connection_ || !connection_->alive()) {
        connection_ = std::make_unique<X11Connection>();
    }
    Display* display = connection_->display();
    auto xKeycode = X11KeyCodes::xKeycode(keycode);
    if (display == nullptr || !xKeycode || *xKeycode > 255) {
        return std::nullopt;
    }
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    auto character = codePoint(XkbKeycodeToKeysym(display, static_cast<KeyCode>(*xKeycode), state.group, 0));
    if (!character) {
        return std::nullopt;
    }
    std::u16string units;
    if (*character < 0x10000) {
        units.push_back(static_cast<char16_t>(*character));
    } else {
        char32_t c = *character - 0x10000;
        units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3ff)));
    }
    return units;
}

}  // namespace tolva::platform::linuxdesktop
