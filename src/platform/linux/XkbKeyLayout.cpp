/*
 * Keeps a table of each key's unshifted keysym per layout group, so that lookups need no round
 * trip to the server. Connecting, keymap changes and group changes refresh the table or the
 * current group; `characters` and `baseKeysym` read them under the mutex. `characters` follows the
 * current group, while `baseKeysym` stays on the first one.
 */
#include "platform/linux/XkbKeyLayout.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "platform/linux/X11KeyCodes.hpp"

namespace tolva::platform::linuxdesktop {

namespace {

// The Unicode code point of a keysym: Latin-1 keysyms are their code point, Unicode keysyms carry it
// with 0x01000000 added; other keysyms (modifiers, dead keys, function keys) type no character.
std::optional<char32_t> codePoint(KeySym keysym) {
    // The gap from 0x7f to 0x9f holds control codes, which are not text.
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) {
        return static_cast<char32_t>(keysym);
    }
    // For example, the euro sign's Unicode keysym 0x010020AC gives 0x20AC.
    if (keysym >= 0x01000100 && keysym <= 0x0110ffff) {
        return static_cast<char32_t>(keysym - 0x01000000);
    }
    return std::nullopt;
}

}  // namespace

XkbKeyLayout::XkbKeyLayout(X11Connector& connector) : connector_(connector) {
    connector_.add(*this);
}

XkbKeyLayout::~XkbKeyLayout() {
    connector_.remove(*this);
}

std::optional<std::u16string> XkbKeyLayout::characters(std::uint16_t keycode) {
    auto xKeycode = X11KeyCodes::xKeycode(keycode);
    if (!xKeycode || *xKeycode > 255) {
        return std::nullopt;
    }
    std::optional<char32_t> character;
    {
        std::lock_guard lock(mutex_);
        character = codePoint(table_[static_cast<std::size_t>(group_)][*xKeycode]);
    }
    if (!character) {
        return std::nullopt;
    }
    std::u16string units;
    if (*character < 0x10000) {
        units.push_back(static_cast<char16_t>(*character));
    } else {
        // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper bits 0x3D
        // give 0xD83D and lower ten bits 0x200 give 0xDE00.
        char32_t c = *character - 0x10000;
        units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3ff)));
    }
    return units;
}

XkbKeyLayout::Keysym XkbKeyLayout::baseKeysym(unsigned xKeycode) {
    if (xKeycode > 255) {
        return NoSymbol;
    }
    std::lock_guard lock(mutex_);
    // Always the first group, so what a key is recognised as does not change when the user
    // switches layouts.
    return table_[0][xKeycode];
}

void XkbKeyLayout::connected(X11Connection& connection) {
    Display* display = connection.display();
    int opcode, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (display == nullptr || !XkbQueryExtension(display, &opcode, &xkbEventBase_, &error, &major, &minor)) {
        // With -1 `event` ignores XKB events, and the call below empties the table.
        xkbEventBase_ = -1;
        disconnected();
        return;
    }
    const unsigned long mapChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    // Selected before the first `rebuild`, so a change made while the map is being read still
    // brings an event.
    XkbSelectEvents(display, XkbUseCoreKbd, mapChanges, mapChanges);
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    rebuild(connection);
}

void XkbKeyLayout::event(X11Connection& connection, XEvent& event) {
    if (event.type == MappingNotify) {
        rebuild(connection);
        return;
    }
    if (xkbEventBase_ < 0 || event.type != xkbEventBase_) {
        return;
    }
    const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
    switch (xkb.any.xkb_type) {
        case XkbStateNotify: {
            std::lock_guard lock(mutex_);
            // The mask keeps the group within the table's rows, which relies on `groupCount` being
            // a power of two.
            group_ = xkb.state.group & (groupCount - 1);
            break;
        }
        case XkbMapNotify:
        case XkbNewKeyboardNotify:
            rebuild(connection);
            break;
        default:
            break;
    }
}

void XkbKeyLayout::disconnected() {
    std::lock_guard lock(mutex_);
    // Zero is NoSymbol, so until the next `rebuild` lookups find no character instead of a stale
    // one.
    table_ = {};
    group_ = 0;
}

// Fills a local table first and takes the mutex only to swap it in, so readers are not held up by
// the round trips and see table and group change together. If either request fails, the old layout
// is dropped.
void XkbKeyLayout::rebuild(X11Connection& connection) {
    Display* display = connection.display();
    XkbDescPtr keymap =
        display != nullptr ? XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd) : nullptr;
    XkbStateRec state{};
    if (keymap == nullptr || XkbGetState(display, XkbUseCoreKbd, &state) != Success) {
        if (keymap != nullptr) {
            XkbFreeKeyboard(keymap, 0, True);
        }
        disconnected();
        return;
    }
    Table table{};
    for (int keycode = keymap->min_key_code; keycode <= keymap->max_key_code && keycode < 256; ++keycode) {
        const int groups = XkbKeyNumGroups(keymap, keycode);
        for (int group = 0; group < groupCount && groups > 0; ++group) {
            // A group the key lacks wraps into the key's groups, as the server does by default.
            const int keyGroup = group % groups;
            // A group without levels keeps its zero entry, NoSymbol. Level 0 below is the symbol
            // without Shift.
            if (XkbKeyGroupWidth(keymap, keycode, keyGroup) > 0) {
                table[static_cast<std::size_t>(group)][static_cast<std::size_t>(keycode)] =
                    static_cast<Keysym>(XkbKeySymEntry(keymap, keycode, 0, keyGroup));
            }
        }
    }
    XkbFreeKeyboard(keymap, 0, True);
    std::lock_guard lock(mutex_);
    table_ = table;
    group_ = state.group & (groupCount - 1);
}

}  // namespace tolva::platform::linuxdesktop
