// Key names checked against the display's own keyboard map rather than against a copy of the tables:
// on the US layout the key that types a character is the key of that name.

#include <gtest/gtest.h>
// After gtest: Xlib defines None as a macro.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>

#include "helper/hotkeys/ModifierDecoder.hpp"
#include "platform/linux/X11KeyCodes.hpp"

namespace tolva::integration {
namespace {

using helper::hotkeys::ModifierDecoder;
namespace keys = platform::linuxdesktop::X11KeyCodes;

TEST(KeyNames, EveryLetterDigitSpaceAndEscapeIsNamedAfterWhatItTypesOnTheUSLayout) {
    ASSERT_EQ(std::system("setxkbmap us"), 0);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::vector<std::pair<std::string, KeySym>> expected = {{"space", XK_space}, {"esc", XK_Escape}};
    for (char c = 'a'; c <= 'z'; ++c) {
        expected.emplace_back(std::string(1, c), static_cast<KeySym>(c));
    }
    for (char c = '0'; c <= '9'; ++c) {
        expected.emplace_back(std::string(1, c), static_cast<KeySym>(c));
    }
    for (const auto& [name, keysym] : expected) {
        const unsigned xKeycode = XKeysymToKeycode(display, keysym);
        ASSERT_NE(xKeycode, 0u) << name;
        const auto positional = keys::positional(xKeycode);
        EXPECT_EQ(ModifierDecoder::key(positional).name, name) << "X keycode " << xKeycode;
        EXPECT_EQ(keys::xKeycode(positional), xKeycode) << name << " round trip";
    }
    XCloseDisplay(display);
}

TEST(KeyNames, ModifierKeysCarryTheirOwnFlagBit) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The bit each modifier sets while down, as the hotkey decoder reads them.
    const std::pair<KeySym, std::uint64_t> modifiers[] = {
        {XK_Control_L, 0x01}, {XK_Shift_L, 0x02}, {XK_Shift_R, 0x04},
        {XK_Super_L, 0x08},   {XK_Alt_L, 0x20},   {XK_Control_R, 0x2000},
    };
    for (const auto& [keysym, bit] : modifiers) {
        const unsigned xKeycode = XKeysymToKeycode(display, keysym);
        ASSERT_NE(xKeycode, 0u) << XKeysymToString(keysym);
        const auto positional = keys::positional(xKeycode);
        EXPECT_EQ(keys::modifierBit(positional), bit) << XKeysymToString(keysym);
        auto down = ModifierDecoder::transition(positional, bit);
        ASSERT_TRUE(down) << XKeysymToString(keysym);
        EXPECT_TRUE(down->isDown);
    }
    XCloseDisplay(display);
}

}  // namespace
}  // namespace tolva::integration
