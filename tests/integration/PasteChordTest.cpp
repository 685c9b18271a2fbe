// The helper's own paste chord on the real desktop: posted through XTest into a GTK entry, recognised by
// the real keyboard tap as the helper's own (it never reaches the state machine), and pasting what the
// clipboard holds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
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
    HelperProcess::Options options;
    options.command = {"/usr/bin/python3", TOLVA_SOURCE_DIR "/tests/integration/apps/text_window.py"};
    HelperProcess window(options);
    ASSERT_EQ(window.readLine(10s), "ready");
    ASSERT_EQ(std::system("printf 'pasted by the chord' | xclip -selection clipboard -loops 1 &"), 0);
    std::this_thread::sleep_for(300ms);  // xclip owns the clipboard once it has started

    std::vector<helper::ipc::HotkeyAction> actions;
    app::PasteProbe probe;
    app::Output output([](std::string_view) { return std::optional<std::string>(); }, [] {});
    app::HotkeyMonitor monitor(output, taps, poster.pasteModifier().keycode, probe,
                               [&](auto action) { actions.push_back(action); });
    // Control as push-to-talk: an unrecognised chord would show up as pttDown.
    auto config = helper::hotkeys::ResolvedHotkeys::from({"ctrl", false, "ctrl+shift", "ctrl+option", 250});
    ASSERT_TRUE(config.ok());
    monitor.reconfigure(config.value());
    ASSERT_TRUE(monitor.start());

    app::Keystrokes keystrokes(poster, layout, probe, loop);
    std::string result;
    bool done = false;
    keystrokes.postCommandV().start([&](std::string word) {
        result = std::move(word);
        done = true;
        loop.quit();
    });
    runUntil(done);
    EXPECT_EQ(result, "hid");
    EXPECT_THAT(actions, testing::IsEmpty());
    EXPECT_EQ(window.readLine(3s), R"(text "pasted by the chord")");
}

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
