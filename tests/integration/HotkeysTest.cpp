// Real key presses on the headless display (XTest through the X server; xdotool for typing) reach the
// helper's keyboard tap and come out as `hotkey` events.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "helper/ipc/NDJSON.hpp"
#include "support/HelperProcess.hpp"

namespace tolva::integration {
namespace {

using helper::ipc::HelperToElectron;
using helper::ipc::HotkeyAction;
using testing::ElementsAre;

// The part of a decoded event that the tests compare; the time is in milliseconds since the Unix
// epoch.
struct Hotkey {
    HotkeyAction action;
    double atMs;
};

class Hotkeys : public testing::Test {
  protected:
    // The fixture, and with it the helper process, is built anew for each test before this runs,
    // so no configuration or held key state carries over in the helper. That also means the
    // process starts even when the test is then skipped.
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop-session)";
        }
        // Takes the ready, micUsers and permissions lines, so that the next line read is an answer
        // or a hotkey event.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(helper.readLine());
        }
    }

    // Sends the configuration and waits until the helper has handled it.
    void configure(std::string_view config) {
        // A valid setHotkeys sends no answer, so the ping after it serves as the marker: lines are
        // handled in order, and its pong means the configuration is in force. A refused
        // configuration would put an error line before the pong and fail the comparison.
        helper.writeLine(std::string(R"({"type":"setHotkeys","config":)") + std::string(config) + "}");
        helper.writeLine(R"({"type":"ping","requestId":"configured"})");
        auto line = helper.readLine();
        ASSERT_EQ(line, R"({"requestId":"configured","type":"pong"})");
    }

    // X keycodes of the us layout.
    static constexpr int leftShift = 50, leftControl = 37, rightAlt = 108, escape = 9, capsLock = 66,
                         numLock = 77;

    // Steps of the xkeys tool: "+CODE" press, "-CODE" release, "NUMBER" pause in milliseconds.
    static void press(const std::string& steps) {
        // Returns once the tool has finished, so the whole key sequence has been sent, pauses
        // included, before the test reads any event.
        ASSERT_EQ(std::system((std::string(TOLVA_XKEYS_PATH) + " " + steps).c_str()), 0) << steps;
    }
    static void type(const std::string& xdotoolCommands) {
        ASSERT_EQ(std::system(("xdotool " + xdotoolCommands).c_str()), 0) << xdotoolCommands;
    }
    // The trailing space separates the steps: down(108) + pause(500) + up(108) gives "+108 500
    // -108 ".
    static std::string down(int code) { return "+" + std::to_string(code) + " "; }
    static std::string up(int code) { return "-" + std::to_string(code) + " "; }
    static std::string pause(int ms) { return std::to_string(ms) + " "; }

    // The hotkey events that arrive until none has come for a moment.
    std::vector<Hotkey> hotkeys() {
        std::vector<Hotkey> events;
        // Every call ends with 700 ms of silence. That catches late or surplus events, and it is
        // longer than the double-tap window, so a press after this call can't pair with a tap
        // before it.
        while (auto line = helper.readLine(std::chrono::milliseconds(700))) {
            auto event = helper::ipc::NDJSON::decodeEventLine(*line);
            // A line that doesn't decode, or is another kind of event, fails the test but doesn't
            // stop the reading, so the remaining events still show in the result.
            EXPECT_TRUE(event.ok()) << *line;
            if (event.ok()) {
                const auto* hotkey = std::get_if<HelperToElectron::Hotkey>(&event.value().value);
                EXPECT_NE(hotkey, nullptr) << *line;
                if (hotkey != nullptr) {
                    events.push_back({hotkey->action, hotkey->atMs});
                }
            }
        }
        return events;
    }

    // Drops the times, which vary from run to run, so that the order of actions can be compared
    // exactly.
    static std::vector<HotkeyAction> actions(const std::vector<Hotkey>& events) {
        std::vector<HotkeyAction> result;
        for (const auto& event : events) {
            result.push_back(event.action);
        }
        return result;
    }

    HelperProcess helper;
};

TEST_F(Hotkeys, PushToTalkHeldGivesDownThenUpAboutTheHoldApart) {
    configure(R"({"pushToTalk":"rightOption","minHoldMs":250})");
    // The 500 ms hold is well over the 250 ms minimum, so the release counts as pttUp and not as
    // cancel.
    press(down(rightAlt) + pause(500) + up(rightAlt));
    auto events = hotkeys();
    ASSERT_THAT(actions(events), ElementsAre(HotkeyAction::pttDown, HotkeyAction::pttUp));
    EXPECT_EQ(events[0].atMs, std::round(events[0].atMs)) << "whole milliseconds";
    // Allows 350 to 650 ms, since the pause in the tool and the delivery of key events are not
    // exact.
    EXPECT_NEAR(events[1].atMs - events[0].atMs, 500, 150);
    auto now = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
                   .count();
    // The tolerance covers the silence hotkeys() waits for after the release, yet a clock counting
    // from boot would be far outside it.
    EXPECT_NEAR(events[1].atMs, now, 5000) << "wall-clock milliseconds";
}

TEST_F(Hotkeys, ATapShorterThanTheMinimumHoldCancels) {
    configure(R"({"pushToTalk":"rightOption","minHoldMs":250,"handsFreeDoubleTap":false})");
    // The press is reported at once, before the length of the hold is known. Released after 50 ms,
    // under the 250 ms minimum, it has to be taken back by a cancel.
    press(down(rightAlt) + pause(50) + up(rightAlt));
    EXPECT_THAT(actions(hotkeys()), ElementsAre(HotkeyAction::pttDown, HotkeyAction::cancel));
}

TEST_F(Hotkeys, ADoubleTapStartsHandsFreeAndALaterPressStopsIt) {
    configure(R"({"pushToTalk":"rightOption"})");
    // The first tap gives pttDown and cancel. The second press, 100 ms later, gives handsFreeStart
    // in place of another pttDown, and its release gives nothing.
    press(down(rightAlt) + pause(50) + up(rightAlt) + pause(100) + down(rightAlt) + pause(50) + up(rightAlt));
    EXPECT_THAT(actions(hotkeys()),
                ElementsAre(HotkeyAction::pttDown, HotkeyAction::cancel, HotkeyAction::handsFreeStart));
    // While hands-free is on, a press only stops it: no pttDown, and no event for the release.
    press(down(rightAlt) + pause(50) + up(rightAlt));
    EXPECT_THAT(actions(hotkeys()), ElementsAre(HotkeyAction::handsFreeStop));
}

TEST_F(Hotkeys, TapsFartherApartThanTheDoubleTapWindowStayTaps) {
    configure(R"({"pushToTalk":"rightOption"})");
    // The same two taps as in the double-tap test, but 600 ms apart instead of 100.
    press(down(rightAlt) + pause(50) + up(rightAlt) + pause(600) + down(rightAlt) + pause(50) + up(rightAlt));
    EXPECT_THAT(actions(hotkeys()), ElementsAre(HotkeyAction::pttDown, HotkeyAction::cancel,
                                                HotkeyAction::pttDown, HotkeyAction::cancel));
}

TEST_F(Hotkeys, EscapeCancelsPushToTalk) {
    configure(R"({"pushToTalk":"rightOption"})");
    // Escape ends the hold while the key is still down, so the release 100 ms later must not add a
    // pttUp or a second cancel.
    press(down(rightAlt) + pause(300) + down(escape) + up(escape) + pause(100) + up(rightAlt));
    EXPECT_THAT(actions(hotkeys()), ElementsAre(HotkeyAction::pttDown, HotkeyAction::cancel));
}

TEST_F(Hotkeys, LockKeysReachNoHotkey) {
    configure(R"({"pushToTalk":"rightOption","minHoldMs":250})");
    // The pauses add up to a 400 ms hold, over the 250 ms minimum, so a cancel here could only
    // come from the lock keys.
    press(down(rightAlt) + pause(100) + down(capsLock) + up(capsLock) + down(numLock) + up(numLock) +
          pause(300) + up(rightAlt));
    EXPECT_THAT(actions(hotkeys()), ElementsAre(HotkeyAction::pttDown, HotkeyAction::pttUp))
        << "a lock key tapped while push-to-talk is held is no other key";
    // Caps Lock goes down first and comes up last, so it is held during the whole press.
    press(down(capsLock) + pause(50) + down(rightAlt) + pause(400) + up(rightAlt) + up(capsLock));
    EXPECT_THAT(actions(hotkeys()), ElementsAre(HotkeyAction::pttDown, HotkeyAction::pttUp))
        << "nor does a held lock key keep a hotkey from firing";
    // Each tap toggles: two more of Caps Lock and one more of Num Lock leave both as they were, so that later
    // tests type what they mean.
    press(down(capsLock) + up(capsLock) + down(capsLock) + up(capsLock) + down(numLock) + up(numLock) +
          pause(100));
    // Lock keys tapped on their own give no event either.
    EXPECT_THAT(hotkeys(), testing::IsEmpty());
}

TEST_F(Hotkeys, ChordsWithControlInEitherOrder) {
    configure(R"({"pushToTalk":"rightOption","command":"rightOption+ctrl","prompt":"rightOption+shift"})");
    // With Control already down, the right Alt press completes the chord and gives commandDown
    // directly, without a pttDown first.
    press(down(leftControl) + pause(50) + down(rightAlt) + pause(400) + up(rightAlt) + pause(50) +
          up(leftControl));
    EXPECT_THAT(actions(hotkeys()), ElementsAre(HotkeyAction::commandDown, HotkeyAction::commandUp));
    // Here right Alt comes first and starts push-to-talk. Shift 50 ms later turns it into the
    // prompt chord with no pttUp or cancel between, and once Shift has ended the chord, releasing
    // right Alt gives nothing.
    press(down(rightAlt) + pause(50) + down(leftShift) + pause(400) + up(leftShift) + pause(50) +
          up(rightAlt));
    EXPECT_THAT(actions(hotkeys()),
                ElementsAre(HotkeyAction::pttDown, HotkeyAction::promptDown, HotkeyAction::promptUp));
}

TEST_F(Hotkeys, OrdinaryTypingGivesNothing) {
    configure(R"({"pushToTalk":"rightOption"})");
    type("type --delay 20 'hello world'");
    // Covers shortcuts with modifiers other than the configured one. Caps Lock is pressed twice to
    // leave its state as it was.
    type("key ctrl+a key shift+Tab key Caps_Lock key Caps_Lock");
    EXPECT_THAT(hotkeys(), testing::IsEmpty());
}

TEST_F(Hotkeys, AnInvalidConfigurationIsRefusedAndTheOldOneStays) {
    configure(R"({"pushToTalk":"rightOption"})");
    // Sent directly because configure() expects a pong as the next line, and here it is an error.
    helper.writeLine(R"({"type":"setHotkeys","config":{"pushToTalk":"hyper"}})");
    auto error = helper.readLine();
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, testing::StartsWith(R"({"code":"badHotkeys","message":")"));
    EXPECT_THAT(*error, testing::Not(testing::HasSubstr("requestId")));
    // The hold still gives its two events, which shows that the refused message neither replaced
    // nor cleared the earlier configuration.
    press(down(rightAlt) + pause(400) + up(rightAlt));
    EXPECT_THAT(actions(hotkeys()), ElementsAre(HotkeyAction::pttDown, HotkeyAction::pttUp));
}

}  // namespace
}  // namespace tolva::integration
