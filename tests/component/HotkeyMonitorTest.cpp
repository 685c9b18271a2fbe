/*
 * Feeds raw key events through a fake tap into a HotkeyMonitor and checks the actions it reports
 * and the state of its machine. The monitor filters first: repeats and the helper's own keystrokes
 * never reach the machine, while other key and modifier changes do. Losing the tap ends a gesture
 * in progress, whereas a tap merely disabled by the system is switched on again with the gesture
 * intact. The monitor keeps its default hotkeys until a test reconfigures it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeEventTaps.hpp"
#include "fakes/LoggedLines.hpp"
#include "fakes/RecordingOutput.hpp"
#include "tolva-helper/HotkeyMonitor.hpp"
#include "tolva-helper/Keystrokes.hpp"
#include "tolva-helper/Log.hpp"
#include "tolva-helper/LogWriter.hpp"
#include "tolva-helper/PasteProbe.hpp"

namespace tolva::app {
namespace {

using helper::ipc::HotkeyAction;
using platform::TapEvent;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::int64_t control = 59;

// Takes milliseconds and stores nanoseconds, so 1300 becomes 1,300,000,000. Leaving out the flags
// means that no modifier is held.
TapEvent event(std::uint32_t type, std::int64_t keycode, double atMs, std::uint64_t flags = 0) {
    TapEvent e;
    e.type = type;
    e.keycode = keycode;
    e.flags = flags;
    e.timestamp = std::chrono::nanoseconds(static_cast<std::int64_t>(atMs * 1e6));
    return e;
}

class HotkeyMonitorTest : public testing::Test {
  protected:
    // A fatal failure here makes the framework skip the test body, so every test can count on one
    // installed tap.
    void SetUp() override { ASSERT_TRUE(monitor.start()); }

    fakes::RecordingOutput recording;
    fakes::FakeEventTaps taps;
    // The callback appends here and the monitor also uses the taps and the probe, so all of them
    // are declared before the monitor and outlive it.
    std::vector<HotkeyAction> actions;
    PasteProbe probe;
    HotkeyMonitor monitor{recording.output, taps, control, probe,
                          [this](HotkeyAction action) { actions.push_back(action); }};
};

TEST_F(HotkeyMonitorTest, TheDefaultFunctionKeyHeldGivesDownAndUp) {
    taps.emit(event(TapEvent::flagsChanged, 63, 1000, 0x800000));
    taps.emit(event(TapEvent::flagsChanged, 63, 1300, 0));
    EXPECT_THAT(actions, ElementsAre(HotkeyAction::pttDown, HotkeyAction::pttUp));
}

// Key 0 is sent twice, first as a repeat at 1000 and then as a real press at 1001. Only the second
// may clear the short tap remembered at 100, which proves that the repeat was dropped before the
// machine saw it.
TEST_F(HotkeyMonitorTest, RepeatsAreDroppedBeforeTheMachineAndDoNotTick) {
    auto config = helper::hotkeys::ResolvedHotkeys::from({"space", true, "fn+ctrl", "fn+shift", 250});
    ASSERT_TRUE(config.ok());
    monitor.reconfigure(config.value());
    taps.emit(event(TapEvent::keyDown, 49, 0));
    taps.emit(event(TapEvent::keyUp, 49, 100));  // a short tap, remembered at 100
    auto repeat = event(TapEvent::keyDown, 0, 1000);
    repeat.isRepeat = true;
    taps.emit(repeat);
    EXPECT_EQ(monitor.machine().lastShortTapReleaseAt(), 100) << "a repeat would have ticked it away";
    EXPECT_THAT(monitor.machine().pressed(), IsEmpty());
    taps.emit(event(TapEvent::keyDown, 0, 1001));
    EXPECT_EQ(monitor.machine().lastShortTapReleaseAt(), std::nullopt);
}

TEST_F(HotkeyMonitorTest, ModifiersDecodeByKeyAndFlag) {
    struct Case {
        std::int64_t keycode;
        std::uint64_t flags;
        std::set<helper::hotkeys::KeyId> pressed;
    };
    // Rows build on each other, since keys stay pressed from one to the next. Each key is judged
    // by its own bit: 61 by 0x40, 58 by 0x20, 56 by 0x2 and 60 by 0x4. Caps Lock changes nothing,
    // although its flags lack both Option bits. Both Shift keys share one id, so in the last row
    // clearing 0x2 releases Shift even though 0x4 is still set.
    const Case cases[] = {
        {61, 0x40, {helper::hotkeys::KeyId::rightOption}},
        {58, 0x60, {helper::hotkeys::KeyId::option, helper::hotkeys::KeyId::rightOption}},
        {57, 0x10000, {helper::hotkeys::KeyId::option, helper::hotkeys::KeyId::rightOption}},  // Caps Lock
        {56,
         0x62,
         {helper::hotkeys::KeyId::option, helper::hotkeys::KeyId::rightOption,
          helper::hotkeys::KeyId::shift}},
        {60,
         0x66,
         {helper::hotkeys::KeyId::option, helper::hotkeys::KeyId::rightOption,
          helper::hotkeys::KeyId::shift}},
        {56,
         0x64,
         {helper::hotkeys::KeyId::option, helper::hotkeys::KeyId::rightOption}},  // either Shift releases
    };
    double at = 0;
    for (const auto& c : cases) {
        taps.emit(event(TapEvent::flagsChanged, c.keycode, at += 10, c.flags));
        EXPECT_EQ(monitor.machine().pressed(), c.pressed) << c.keycode;
    }
}

// Control alone is made the push-to-talk key, so the helper's own Control press would start a
// dictation if it reached the machine. Of the marked events, only the key-down of key 9 sets the
// probe.
TEST_F(HotkeyMonitorTest, TheHelpersOwnKeysOnlyConfirmThePaste) {
    auto config = helper::hotkeys::ResolvedHotkeys::from({"ctrl", false, "ctrl+shift", "ctrl+option", 250});
    ASSERT_TRUE(config.ok());
    monitor.reconfigure(config.value());
    auto marked = [](TapEvent e) {
        e.userData = Keystrokes::marker;
        return e;
    };
    taps.emit(marked(event(TapEvent::flagsChanged, control, 0, 0x40001)));
    taps.emit(marked(event(TapEvent::keyDown, control, 0, 0x40001)));
    EXPECT_FALSE(probe.vSeen) << "the modifier is not the V";
    taps.emit(marked(event(TapEvent::keyDown, 56, 4, 0x60003)));
    EXPECT_FALSE(probe.vSeen) << "nor is the Shift of a terminal's paste chord";
    taps.emit(marked(event(TapEvent::keyUp, 9, 8, 0x40001)));
    EXPECT_FALSE(probe.vSeen) << "nor is a key-up";
    taps.emit(marked(event(TapEvent::keyDown, 9, 16, 0x40001)));
    EXPECT_TRUE(probe.vSeen);
    taps.emit(marked(event(TapEvent::flagsChanged, control, 24, 0)));
    EXPECT_THAT(actions, IsEmpty());
    EXPECT_THAT(monitor.machine().pressed(), IsEmpty());
}

TEST_F(HotkeyMonitorTest, ATapDisabledByTheSystemIsReenabledWithoutTouchingTheMachine) {
    fakes::LoggedLines log;
    taps.emit(event(TapEvent::flagsChanged, 63, 0, 0x800000));
    ASSERT_THAT(actions, ElementsAre(HotkeyAction::pttDown));
    for (auto type : {TapEvent::disabledByTimeout, TapEvent::disabledByUserInput}) {
        actions.clear();
        taps.disableBySystem(type);
        EXPECT_TRUE(taps.enabled());
        EXPECT_THAT(actions, IsEmpty());
        // The press at time 0 still counts: the state keeps its original start, so the user's hold
        // goes on as if nothing had happened.
        EXPECT_EQ(monitor.machine().state(), helper::hotkeys::HotkeyStateMachine::State::ptt(0));
    }
    EXPECT_THAT(log.lines(),
                ElementsAre("[tolva-helper] info: event tap disabled by the system; re-enabling\n",
                            "[tolva-helper] info: event tap disabled by the system; re-enabling\n"));
}

// Once the tap is dead the release can no longer arrive, so the monitor has to send the ending
// action itself. The hands-free row has no key down at that point and still needs its stop, while
// a plain key started nothing and ends nothing.
TEST_F(HotkeyMonitorTest, ALostTapEndsTheGestureItHeldAndForgetsTheKeys) {
    auto config =
        helper::hotkeys::ResolvedHotkeys::from({"rightOption", true, "ctrl+shift", "ctrl+option", 250});
    ASSERT_TRUE(config.ok());
    monitor.reconfigure(config.value());
    struct Case {
        const char* name;
        std::vector<TapEvent> held;
        std::vector<HotkeyAction> ending;
    };
    const Case cases[] = {
        {"push-to-talk", {event(TapEvent::flagsChanged, 61, 0, 0x40)}, {HotkeyAction::pttUp}},
        {"command chord",
         {event(TapEvent::flagsChanged, 59, 0, 0x1), event(TapEvent::flagsChanged, 56, 1, 0x3)},
         {HotkeyAction::commandUp}},
        {"hands-free",
         {event(TapEvent::flagsChanged, 61, 0, 0x40), event(TapEvent::flagsChanged, 61, 50, 0),
          event(TapEvent::flagsChanged, 61, 200, 0x40), event(TapEvent::flagsChanged, 61, 260, 0)},
         {HotkeyAction::handsFreeStop}},
        {"a plain key", {event(TapEvent::keyDown, 0, 0)}, {}},
    };
    for (const auto& c : cases) {
        // Does nothing in the first row, where SetUp has already started the monitor; later rows
        // need it because each one ends with stop().
        ASSERT_TRUE(monitor.start());
        for (const auto& e : c.held) {
            taps.emit(e);
        }
        // Drops the actions that began the gesture, leaving only what the loss of the tap
        // produces.
        actions.clear();
        taps.kill();
        EXPECT_EQ(actions, c.ending) << c.name;
        EXPECT_THAT(monitor.machine().pressed(), IsEmpty()) << c.name;
        EXPECT_EQ(monitor.machine().state(), helper::hotkeys::HotkeyStateMachine::State::idle()) << c.name;
        // On a new tap the next press starts afresh.
        ASSERT_TRUE(monitor.start());
        actions.clear();
        taps.emit(event(TapEvent::flagsChanged, 61, 5000, 0x40));
        EXPECT_THAT(actions, ElementsAre(HotkeyAction::pttDown)) << c.name;
        // Lets go of the key again, so that the next row does not begin with right Option held.
        taps.emit(event(TapEvent::flagsChanged, 61, 5400, 0));
        monitor.stop();
    }
}

// A repeated start keeps the existing tap, but a start after a stop creates a new one. Liveness is
// asked of the tap itself, so a killed tap counts as missing even though stop() was never called.
TEST_F(HotkeyMonitorTest, StartAndStopAreIdempotent) {
    EXPECT_TRUE(monitor.start());
    EXPECT_EQ(taps.created, 1) << "nothing new while a tap is installed";
    monitor.stop();
    monitor.stop();
    EXPECT_FALSE(monitor.hasTap());
    EXPECT_TRUE(monitor.start());
    EXPECT_EQ(taps.created, 2);
    taps.kill();
    EXPECT_FALSE(monitor.hasTap()) << "a tap that died is not installed";
    taps.available = false;
    EXPECT_FALSE(monitor.start());
}

}  // namespace
}  // namespace tolva::app
