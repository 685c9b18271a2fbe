// The helper's own paste chord on the real desktop: posted through XTest into a GTK entry, recognised by
// the real keyboard tap as the helper's own (it never reaches the state machine), and pasting what the
// clipboard holds, also while the user still holds another modifier.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
// After gtest: Xlib defines None as a macro.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/Timer.hpp"
#include "platform/linux/GLibMainLoop.hpp"
#include "platform/linux/HeldKeys.hpp"
#include "platform/linux/PostedKeys.hpp"
#include "platform/linux/X11Connector.hpp"
#include "platform/linux/XInputAccess.hpp"
#include "platform/linux/XInputEventTaps.hpp"
#include "platform/linux/XTestKeyPoster.hpp"
#include "platform/linux/XkbKeyLayout.hpp"
#include "support/Eventually.hpp"
#include "support/HelperProcess.hpp"
#include "tolva-helper/HotkeyMonitor.hpp"
#include "tolva-helper/Keystrokes.hpp"

namespace tolva::integration {
namespace {

using namespace std::chrono_literals;

class PasteChord : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop-session)";
        }
        access.waitForFirstAnswer(std::chrono::steady_clock::now() + 2s);
    }

    // Runs the loop until `done` or a watchdog that fails the test instead of hanging it.
    void runUntil(const bool& done, std::chrono::milliseconds limit = 5s) {
        platform::Timer watchdog;
        watchdog.once(loop, limit, [this] { loop.quit(); });
        if (!done) {
            loop.run();
        }
        ASSERT_TRUE(done) << "timed out";
    }

    // Runs the loop until `holds` is true; whether it became true within `limit`.
    bool runUntil(const std::function<bool()>& holds, std::chrono::milliseconds limit = 5s) {
        platform::Timer watchdog, check;
        watchdog.once(loop, limit, [this] { loop.quit(); });
        check.repeating(loop, 5ms, [&] {
            if (holds()) {
                loop.quit();
            }
        });
        if (!holds()) {
            loop.run();
        }
        return holds();
    }

    // Puts `text` on the clipboard through another client, which serves one paste.
    static void copy(const std::string& text) {
        ASSERT_EQ(std::system(("printf '" + text + "' | xclip -selection clipboard -loops 1 &").c_str()), 0);
        std::this_thread::sleep_for(300ms);  // xclip owns the clipboard once it has started
    }

    // Paste into this GTK entry; it reports its text after every change.
    static HelperProcess::Options textWindow() {
        HelperProcess::Options options;
        options.command = {"/usr/bin/python3", TOLVA_SOURCE_DIR "/tests/integration/apps/text_window.py"};
        return options;
    }

    // A keyboard monitor on the real tap with these chords; what it reports lands in `actions`.
    std::unique_ptr<app::HotkeyMonitor> watch(const std::string& pushToTalk, const std::string& command,
                                              const std::string& prompt) {
        auto monitor =
            std::make_unique<app::HotkeyMonitor>(output, taps, poster.pasteModifier().keycode, probe,
                                                 [this](auto action) { actions.push_back(action); });
        auto config = helper::hotkeys::ResolvedHotkeys::from({pushToTalk, false, command, prompt, 250});
        EXPECT_TRUE(config.ok());
        if (config.ok()) {
            monitor->reconfigure(config.value());
        }
        EXPECT_TRUE(monitor->start());
        return monitor;
    }

    // The helper's paste chord, to its end; the word it reports.
    std::string postCommandV() {
        app::Keystrokes keystrokes(poster, layout, probe, loop);
        std::string result;
        bool done = false;
        keystrokes.postCommandV().start([&](std::string word) {
            result = std::move(word);
            done = true;
            loop.quit();
        });
        runUntil(done);
        return result;
    }

    std::vector<helper::ipc::HotkeyAction> actions;
    app::PasteProbe probe;
    app::Output output{[](std::string_view) { return std::optional<std::string>(); }, [] {}};
    platform::linuxdesktop::GLibMainLoop loop;
    platform::linuxdesktop::PostedKeys posted;
    platform::linuxdesktop::HeldKeys held;
    platform::linuxdesktop::X11Connector x11;
    platform::linuxdesktop::XkbKeyLayout layout{x11};
    platform::linuxdesktop::XInputAccess access{x11};
    platform::linuxdesktop::XInputEventTaps taps{loop, posted, held, x11, layout};
    platform::linuxdesktop::XTestKeyPoster poster{posted, held, x11, layout};
};

TEST_F(PasteChord, PastesTheClipboardIntoAGtkEntryWithoutReachingTheStateMachine) {
    HelperProcess window(textWindow());
    ASSERT_EQ(window.readLine(10s), "ready");
    copy("pasted by the chord");

    // Control as push-to-talk: an unrecognised chord would show up as pttDown.
    auto monitor = watch("ctrl", "ctrl+shift", "ctrl+option");
    const auto result = postCommandV();
    EXPECT_EQ(result, "hid");
    EXPECT_THAT(actions, testing::IsEmpty());
    EXPECT_EQ(window.readLine(3s), R"(text "pasted by the chord")");
}

TEST_F(PasteChord, KeysCanBePostedOnceTheDisplayIsConnected) {
    EXPECT_TRUE(eventually([&] { return poster.canPost(); }, 5s));
    platform::linuxdesktop::X11Connector nowhere(":4093");
    platform::linuxdesktop::XTestKeyPoster unconnected(posted, held, nowhere, layout);
    EXPECT_FALSE(unconnected.canPost());
    EXPECT_FALSE(unconnected.post(platform::KeyPoster::Stream::hid, 9, true, 0, 0));
}

// The user's own keys, pressed from a connection of the test's: on the XTest keyboard (as xdotool would) or
// on the "Xvfb keyboard" slave, which stands in for a physical keyboard. Releases what it pressed when it
// goes, on both devices, so that a failed case leaves no key down for the next.
class UserKeys {
  public:
    enum class Device { xtest, keyboard };

    UserKeys() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) {
            return;
        }
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(devices[i].name, "Xvfb keyboard") == 0) {
                keyboard_ = XOpenDevice(display_, static_cast<XID>(devices[i].deviceid));
            }
        }
        XIFreeDeviceInfo(devices);
    }
    ~UserKeys() {
        if (display_ == nullptr) {
            return;
        }
        for (unsigned key : pressed_) {
            XTestFakeKeyEvent(display_, key, False, CurrentTime);
            if (keyboard_ != nullptr) {
                XTestFakeDeviceKeyEvent(display_, keyboard_, key, False, nullptr, 0, CurrentTime);
            }
        }
        if (keyboard_ != nullptr) {
            XCloseDevice(display_, keyboard_);
        }
        XCloseDisplay(display_);
    }
    UserKeys(const UserKeys&) = delete;
    UserKeys& operator=(const UserKeys&) = delete;

    bool ready() const { return display_ != nullptr && keyboard_ != nullptr; }
    unsigned keycode(KeySym keysym) const { return XKeysymToKeycode(display_, keysym); }

    void press(unsigned key, Device device) {
        pressed_.push_back(key);
        if (device == Device::xtest) {
            XTestFakeKeyEvent(display_, key, True, CurrentTime);
        } else {
            XTestFakeDeviceKeyEvent(display_, keyboard_, key, True, nullptr, 0, CurrentTime);
        }
        XSync(display_, False);
    }

    // The keys bound to a modifier (Shift, Control, Alt, Super ...) that the core keyboard has down.
    std::vector<unsigned> modifiersDown() const {
        char keys[32];
        XQueryKeymap(display_, keys);
        std::vector<unsigned> down;
        XModifierKeymap* map = XGetModifierMapping(display_);
        for (int i = 0; i < 8 * map->max_keypermod; ++i) {
            unsigned key = map->modifiermap[i];
            if (key != 0 && (keys[key / 8] >> (key % 8) & 1) != 0) {
                down.push_back(key);
            }
        }
        XFreeModifiermap(map);
        return down;
    }

    // Whether the Xvfb keyboard itself still has `key` down: the server keeps a key state per device, and a
    // release from another device ends the key only for the core keyboard.
    bool downOnKeyboard(unsigned key) const {
        bool down = false;
        XDeviceState* state = XQueryDeviceState(display_, keyboard_);
        const XInputClass* data = state->data;
        for (int i = 0; i < state->num_classes; ++i) {
            if (data->c_class == KeyClass) {
                const auto* keys = reinterpret_cast<const XKeyState*>(data);
                down = (keys->keys[key / 8] >> (key % 8) & 1) != 0;
            }
            data = reinterpret_cast<const XInputClass*>(reinterpret_cast<const char*>(data) + data->length);
        }
        XFreeDeviceState(state);
        return down;
    }

  private:
    Display* display_;
    XDevice* keyboard_ = nullptr;
    std::vector<unsigned> pressed_;
};

struct HeldModifier {
    const char* name;
    KeySym keysym;
    helper::hotkeys::KeyId key;
    UserKeys::Device device;
};

void PrintTo(const HeldModifier& modifier, std::ostream* out) {
    *out << modifier.name;
}

class PasteChordWhileHeld : public PasteChord, public testing::WithParamInterface<HeldModifier> {};

// X combines the helper's Control+V with what the user still holds: the chord releases those keys on the
// device that holds them first, and the keyboard monitor sees them go.
TEST_P(PasteChordWhileHeld, PastesAndLeavesNoModifierDown) {
    const auto& modifier = GetParam();
    UserKeys user;
    ASSERT_TRUE(user.ready()) << "needs the Xvfb keyboard device";
    HelperProcess window(textWindow());
    ASSERT_EQ(window.readLine(10s), "ready");
    copy("pasted while held");

    auto monitor = watch("fn", "fn+ctrl", "fn+shift");

    const unsigned key = user.keycode(modifier.keysym);
    user.press(key, modifier.device);
    ASSERT_TRUE(runUntil([&] { return monitor->machine().pressed().count(modifier.key) > 0; }))
        << "the tap sees the user's " << modifier.name;

    EXPECT_EQ(postCommandV(), "hid");
    EXPECT_EQ(window.readLine(3s), R"(text "pasted while held")");
    EXPECT_THAT(monitor->machine().pressed(), testing::IsEmpty()) << "the monitor saw the release";
    EXPECT_THAT(actions, testing::IsEmpty());
    EXPECT_THAT(user.modifiersDown(), testing::IsEmpty());
    EXPECT_FALSE(user.downOnKeyboard(key)) << "released on the device that held it";
}

using helper::hotkeys::KeyId;
INSTANTIATE_TEST_SUITE_P(
    Modifiers, PasteChordWhileHeld,
    testing::Values(HeldModifier{"ShiftOnXTest", XK_Shift_L, KeyId::shift, UserKeys::Device::xtest},
                    HeldModifier{"ShiftOnKeyboard", XK_Shift_L, KeyId::shift, UserKeys::Device::keyboard},
                    HeldModifier{"AltOnXTest", XK_Alt_L, KeyId::option, UserKeys::Device::xtest},
                    HeldModifier{"AltOnKeyboard", XK_Alt_L, KeyId::option, UserKeys::Device::keyboard}),
    [](const testing::TestParamInfo<HeldModifier>& param) { return std::string(param.param.name); });

// The layout learns of a keymap change from the server's notice, a moment after the change.
bool keyCodeBecomes(platform::KeyLayout& layout, char16_t character, std::optional<std::uint16_t> code) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (app::KeyLayout::keyCode(layout, character) != code) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST_F(PasteChord, TheVKeyFollowsTheLayout) {
    EXPECT_EQ(app::KeyLayout::keyCode(layout, u'v'), 9);
    ASSERT_EQ(std::system("setxkbmap us dvorak"), 0);
    EXPECT_TRUE(keyCodeBecomes(layout, u'v', 47)) << "Dvorak types v on the key right of comma";
    EXPECT_EQ(app::KeyLayout::keyCode(layout, u'V'), std::nullopt) << "upper case needs Shift";
    ASSERT_EQ(std::system("setxkbmap us"), 0);
    EXPECT_TRUE(keyCodeBecomes(layout, u'v', 9));
}

}  // namespace
}  // namespace tolva::integration
