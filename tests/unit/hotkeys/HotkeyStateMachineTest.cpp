/*
 * Drives the hotkey state machine through scripted key presses, releases and ticks with explicit
 * times, so no test waits on a real clock. Each script becomes one parameterized test: its
 * configuration is resolved, a new machine is built, and the steps run in order against it. Key
 * steps compare the returned actions, while query steps check the state the machine has reached.
 * Since every step builds on those before it, the order of lines and their times are part of the
 * case.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "helper/hotkeys/HotkeyStateMachine.hpp"
#include "helper/ipc/Enumeration.hpp"

namespace tolva::helper::hotkeys {
namespace {

using ipc::HotkeyAction;
using ipc::HotkeyConfig;
using State = HotkeyStateMachine::State;

// Gestures are written as small scripts, one step a line; a "#" starts a comment.
//
//   down KEY MS [-> ACTION]      press KEY at MS; the actions after "->" are all that may result
//   up KEY MS [-> ACTION]        release KEY at MS, likewise
//   tick MS                      a tick at MS
//   state NAME [MODE] [MS]       the state is NAME (idle, ptt, chord, handsFreeStartHeld, handsFree,
//                                suppressed), with the chord's mode and the start time where they belong
//   recording yes|no             what isRecording says
//   memory none|MS               the release time of the short tap kept for a double tap
//   pressed [KEY ...]            exactly the keys held
//   reconfigure PTT CMD PROMPT   install a configuration of these hotkeys (defaults for the rest)
//   reset                        reset the machine
struct Script {
    // Becomes part of the GoogleTest test name, so it must be unique among the scripts and made of
    // letters, digits and underscores.
    std::string_view name;
    // Resolved before the first step. An empty initializer takes the defaults.
    HotkeyConfig config;
    // Only a view: the text must outlive the tests, which string literals do.
    std::string_view steps;
};

// Shows the name as the parameter value instead of GoogleTest's fallback dump of the object's
// bytes.
void PrintTo(const Script& script, std::ostream* out) {
    *out << script.name;
}

// A configuration that does not resolve fails the test but still yields a default value.
// ADD_FAILURE is used because the fatal macros return void and cannot appear in a function with a
// result.
ResolvedHotkeys resolve(const HotkeyConfig& config) {
    auto resolved = ResolvedHotkeys::from(config);
    if (!resolved.ok()) {
        ADD_FAILURE() << "configuration does not resolve: " << resolved.error();
        return ResolvedHotkeys{};
    }
    return *resolved;
}

// Spells a state much as scripts do, so that a mismatch reads well. Times are printed with six
// decimals, as in "ptt 1400.500000", so closer times look alike here; the runner therefore
// compares the states themselves too.
std::string describe(const State& state) {
    switch (state.kind) {
        case State::Case::idle:
            return "idle";
        case State::Case::ptt:
            return "ptt " + std::to_string(state.startedAt);
        case State::Case::chord:
            return std::string("chord ") +
                   (state.mode == HotkeyStateMachine::Mode::command ? "command" : "prompt") + " " +
                   std::to_string(state.startedAt);
        case State::Case::handsFreeStartHeld:
            return "handsFreeStartHeld";
        case State::Case::handsFree:
            return "handsFree";
        case State::Case::suppressed:
            return "suppressed";
    }
    // Reached only if the kind holds a value outside the cases above.
    return "?";
}

// Expects the verb to have been read already and takes the remaining words from the same stream.
// An unknown name gives an empty optional, which the runner turns into a fatal failure.
std::optional<State> parseState(std::istringstream& words) {
    std::string name;
    words >> name;
    if (name == "idle") {
        return State::idle();
    }
    if (name == "ptt") {
        // The initial value stands if the script leaves out the time, so "state ptt" would mean
        // "state ptt 0".
        double startedAt = 0;
        words >> startedAt;
        return State::ptt(startedAt);
    }
    if (name == "chord") {
        std::string mode;
        double startedAt = 0;
        // The mode comes before the time, as in "chord command 10". Any mode word other than
        // prompt is taken as command.
        words >> mode >> startedAt;
        return State::chord(
            mode == "prompt" ? HotkeyStateMachine::Mode::prompt : HotkeyStateMachine::Mode::command,
            startedAt);
    }
    if (name == "handsFreeStartHeld") {
        return State::handsFreeStartHeld();
    }
    if (name == "handsFree") {
        return State::handsFree();
    }
    if (name == "suppressed") {
        return State::suppressed();
    }
    return std::nullopt;
}

// Reads what is left of a key step after the key and time.
std::vector<HotkeyAction> parseActions(std::istringstream& words) {
    std::vector<HotkeyAction> actions;
    std::string arrow;
    // No arrow means that no action may result. A bare "down a 1450" therefore asserts silence
    // rather than leaving the outcome open.
    if (!(words >> arrow)) {
        return actions;
    }
    EXPECT_EQ(arrow, "->");
    for (std::string name; words >> name;) {
        // An unknown action name fails the test and is left out of the list, so the remaining
        // names are still read and compared.
        auto action = ipc::fromString<HotkeyAction>(name);
        EXPECT_TRUE(action.has_value()) << "unknown action " << name;
        if (action) {
            actions.push_back(*action);
        }
    }
    return actions;
}

// Turns actions into text so that a failed comparison shows names such as "pttDown" instead of raw
// enumeration values.
std::vector<std::string> names(const std::vector<HotkeyAction>& actions) {
    std::vector<std::string> result;
    for (HotkeyAction action : actions) {
        result.emplace_back(ipc::toString(action));
    }
    return result;
}

// Returns void because the ASSERT and FAIL macros below return from it. A malformed step thus ends
// the script, whereas a wrong result is recorded and the script goes on.
void run(const Script& script) {
    HotkeyStateMachine machine(resolve(script.config));
    std::istringstream lines{std::string(script.steps)};
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        // Without a "#", find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string verb;
        if (!(words >> verb)) {
            continue;
        }
        // Adds the script line to every failure in this iteration, including those raised inside
        // the parsing helpers.
        SCOPED_TRACE(testing::Message() << "line " << number << ": " << line);
        if (verb == "down" || verb == "up") {
            std::string key;
            double atMs = 0;
            ASSERT_TRUE(words >> key >> atMs);
            auto actions =
                verb == "down" ? machine.keyDown(KeyId{key}, atMs) : machine.keyUp(KeyId{key}, atMs);
            // The lists must agree in order and length. In CommandChordFnFirstKeepsTheFirstPress,
            // fn goes down at 0, ctrl at 100 and ctrl up at 250. The hold counts from the first
            // press, 250 - 0 = 250 ms, which meets the minimum and gives commandUp; counted from
            // 100 it would be 150 ms and give cancel.
            EXPECT_EQ(names(actions), names(parseActions(words)));
        } else if (verb == "tick") {
            double atMs = 0;
            ASSERT_TRUE(words >> atMs);
            // A tick has no actions to compare; its effect shows in later steps. After a short tap
            // released at 1000, a tick at 1400 keeps the tap and one at 1401 forgets it.
            machine.tick(atMs);
        } else if (verb == "state") {
            auto expected = parseState(words);
            ASSERT_TRUE(expected.has_value());
            // The text comparison gives a readable message, and the comparison after it catches
            // what the text does not show.
            EXPECT_EQ(describe(machine.state()), describe(*expected));
            EXPECT_EQ(machine.state(), *expected);
        } else if (verb == "recording") {
            std::string answer;
            words >> answer;
            // Any answer other than yes expects false.
            EXPECT_EQ(machine.isRecording(), answer == "yes");
        } else if (verb == "memory") {
            std::string value;
            words >> value;
            if (value == "none") {
                EXPECT_EQ(machine.lastShortTapReleaseAt(), std::nullopt);
            } else {
                // Exact comparison of doubles works because the machine has to report the release
                // time unchanged: the 249.9 of the key step and the 249.9 of this step parse to
                // the same value.
                EXPECT_EQ(machine.lastShortTapReleaseAt(), std::stod(value));
            }
        } else if (verb == "pressed") {
            // A set, so a script may list the keys in any order. With no keys after the verb, it
            // expects that nothing is held.
            std::set<KeyId> expected;
            for (std::string key; words >> key;) {
                expected.insert(KeyId{key});
            }
            EXPECT_EQ(machine.pressed(), expected);
        } else if (verb == "reconfigure") {
            // Starts from the defaults, not from the script's own configuration, so options such
            // as minHoldMs return to their default values here.
            HotkeyConfig config;
            // Words are split at white space, so a combination is written without spaces, as in
            // "fn+ctrl".
            ASSERT_TRUE(words >> config.pushToTalk >> config.command >> config.prompt);
            // The scripts expect this to drop the gesture and the remembered tap without any
            // action but to keep the held keys. After fn is held and fn+ctrl becomes the command,
            // pressing ctrl alone completes the chord.
            machine.reconfigure(resolve(config));
        } else if (verb == "reset") {
            // Goes further than reconfiguring: held keys are forgotten too, so the later release
            // of such a key is a stray one and does nothing.
            machine.reset();
        } else {
            // Catches a misspelt verb, which would otherwise drop a check unnoticed.
            FAIL() << "unknown step " << verb;
        }
    }
}

// Needs no members, as each run builds its own machine and no state passes between scripts.
class Gesture : public testing::TestWithParam<Script> {};

// A single body serves all scripts; a new gesture needs only a new entry in the table.
TEST_P(Gesture, ProducesTheScriptedActions) {
    run(GetParam());
}

// The default configuration unless a script says otherwise: push-to-talk fn, command fn+ctrl, prompt
// fn+shift, minimum hold 250 ms, double tap on.
const Script scripts[] = {
    {"PushToTalk", {}, R"(
        state idle
        recording no
        down fn 0 -> pttDown
        state ptt 0
        recording yes
        up fn 250 -> pttUp
        state idle
        memory none
    )"},
    {"TooShortTap", {}, R"(
        down fn 0 -> pttDown
        up fn 249.9 -> cancel
        state idle
        recording no
        memory 249.9
    )"},
    {"MinimumHoldZeroMakesEveryReleaseAnUp", {.minHoldMs = 0}, R"(
        down fn 10 -> pttDown
        up fn 10 -> pttUp
        memory none
    )"},
    {"DoubleTapWithinTheWindow", {}, R"(
        down fn 900 -> pttDown
        up fn 1000 -> cancel
        down fn 1400 -> handsFreeStart    # exactly 400 ms after the release still pairs
        state handsFreeStartHeld
        recording yes
        memory none
        down a 1450                       # nothing starts or stops while the second press is held
        up a 1460
        up fn 1900
        state handsFree
        recording yes
        down fn 5000 -> handsFreeStop
        state suppressed
        recording no
        up fn 5100
        state idle
    )"},
    {"DoubleTapBeyondTheWindow", {}, R"(
        down fn 900 -> pttDown
        up fn 1000 -> cancel
        down fn 1400.5 -> pttDown
        state ptt 1400.5
    )"},
    {"DoubleTapOff", {.handsFreeDoubleTap = false}, R"(
        down fn 900 -> pttDown
        up fn 1000 -> cancel
        memory none
        down fn 1100 -> pttDown
    )"},
    {"TickKeepsTheTapAtTheWindowAndForgetsItAfter", {}, R"(
        down fn 900 -> pttDown
        up fn 1000 -> cancel
        tick 1400
        memory 1000
        tick 1401
        memory none
    )"},
    {"TickDoesNotDisturbAPairing", {}, R"(
        down fn 900 -> pttDown
        up fn 1000 -> cancel
        tick 1200
        down fn 1300 -> handsFreeStart
    )"},
    {"AChordForgetsTheTap", {}, R"(
        down fn 900 -> pttDown
        up fn 1000 -> cancel
        down ctrl 1100
        down fn 1200 -> commandDown      # a chord from idle clears the memory
        memory none
        up fn 1300 -> cancel
        up ctrl 1310
        down fn 1350 -> pttDown
    )"},
    {"DoubleTapWithATwoKeyPushToTalk", {.pushToTalk = "ctrl+shift", .command = "cmd", .prompt = "option"}, R"(
        down ctrl 0
        down shift 10 -> pttDown
        up shift 50 -> cancel
        up ctrl 60
        down ctrl 100
        down shift 120 -> handsFreeStart
        up ctrl 200                      # releasing either key of push-to-talk starts hands-free
        state handsFree
        up shift 210
        down shift 1000 -> handsFreeStop
    )"},
    {"HandsFreeStopsOnlyWithPushToTalkAlone", {}, R"(
        down fn 0 -> pttDown
        up fn 100 -> cancel
        down fn 200 -> handsFreeStart
        up fn 300
        down a 3000
        down fn 3100                     # a is held as well: not a stop
        state handsFree
        up fn 3150
        up a 3200
        down ctrl 3300                   # not a key of push-to-talk
        state handsFree
        down esc 3400 -> cancel
        state suppressed
        up ctrl 3500
        state idle
        pressed esc
    )"},
    {"CommandChordCtrlFirst", {}, R"(
        down ctrl 0
        state idle
        down fn 10 -> commandDown
        state chord command 10
        recording yes
        up fn 300 -> commandUp
        state suppressed
        down fn 350                      # nothing starts until every hotkey key is up
        up fn 360
        up ctrl 400
        state idle
    )"},
    {"CommandChordFnFirstKeepsTheFirstPress", {}, R"(
        down fn 0 -> pttDown
        down ctrl 100 -> commandDown
        state chord command 0
        up ctrl 250 -> commandUp          # held 250 ms since fn went down
        state suppressed
        up fn 300                          # no pttUp for that press
        state idle
    )"},
    {"PromptChordBothOrders", {}, R"(
        down shift 0
        down fn 10 -> promptDown
        state chord prompt 10
        up shift 300 -> promptUp
        up fn 310
        down fn 1000 -> pttDown
        down shift 1100 -> promptDown
        state chord prompt 1000
        up fn 1200 -> cancel               # held 200 ms since the first press
        state suppressed
        up shift 1210
        state idle
    )"},
    {"ChordIgnoresKeysOutsideIt", {}, R"(
        down ctrl 0
        down fn 10 -> commandDown
        down a 20
        up a 30
        down shift 40
        state chord command 10
        up shift 50                        # in the union but not in the chord
        state chord command 10
        up ctrl 400 -> commandUp
    )"},
    {"ChordReleasedWithNothingLeftReturnsToIdle", {.command = "cmd"}, R"(
        down cmd 10 -> commandDown
        up cmd 300 -> commandUp
        state idle
    )"},
    {"SuppressedWaitsForTheWholeUnion", {}, R"(
        down ctrl 0
        down fn 10 -> commandDown
        down shift 20
        up fn 300 -> commandUp
        up ctrl 310
        state suppressed                   # shift, a key of the prompt, is still held
        down a 320
        up shift 330
        state idle                         # a is outside the union and does not hold it
        pressed a
    )"},
    {"NoSetMatches", {}, R"(
        down ctrl 0
        down shift 10
        down fn 20
        state idle
        pressed ctrl fn shift
    )"},
    {"EscapeCancelsPushToTalkOncePerPress", {}, R"(
        down fn 0 -> pttDown
        down esc 100 -> cancel
        state suppressed
        down esc 110                       # auto-repeat
        up esc 150
        down esc 160                       # a new press, but nothing is active
        up esc 170
        up fn 200
        state idle
    )"},
    {"EscapeCancelsAChord", {}, R"(
        down ctrl 0
        down fn 10 -> commandDown
        down esc 500 -> cancel
        up fn 510
        up ctrl 520
        up esc 530
        state idle
    )"},
    {"EscapeCancelsHandsFreeStartHeld", {}, R"(
        down fn 0 -> pttDown
        up fn 100 -> cancel
        down fn 200 -> handsFreeStart
        down esc 300 -> cancel
        state suppressed
        up fn 400                          # Escape is no hotkey key
        state idle
        up esc 410
    )"},
    {"EscapeWhileIdleStaysHeld", {}, R"(
        down esc 0
        state idle
        down fn 10                         # {esc, fn} matches nothing
        state idle
        up esc 20
        up fn 30
        down fn 40 -> pttDown
    )"},
    {"ForeignKeyCancelsPushToTalk", {}, R"(
        down fn 0 -> pttDown
        down a 50 -> cancel
        state suppressed
        up fn 100
        state idle
        pressed a
        up a 120
    )"},
    {"RepeatsAndStrayReleasesDoNothing", {}, R"(
        up fn 0
        down fn 10 -> pttDown
        down fn 20
        down fn 300
        up ctrl 310
        state ptt 10
        up fn 400 -> pttUp
        up fn 410
        state idle
    )"},
    {"ReconfigureMidGestureSaysNothing", {}, R"(
        down fn 0 -> pttDown
        reconfigure ctrl cmd+ctrl shift+ctrl
        state idle
        recording no
        pressed fn
        up fn 100
        down ctrl 200 -> pttDown
    )"},
    {"ReconfigureMatchesAgainstHeldKeys", {}, R"(
        down fn 0 -> pttDown
        reconfigure ctrl fn+ctrl shift
        down ctrl 50 -> commandDown        # {fn, ctrl} is the new command
    )"},
    {"ReconfigureForgetsTheTap", {}, R"(
        down fn 0 -> pttDown
        up fn 100 -> cancel
        reconfigure fn fn+ctrl fn+shift
        memory none
        down fn 200 -> pttDown
    )"},
    {"ResetForgetsHeldKeys", {}, R"(
        down fn 0 -> pttDown
        down a 10 -> cancel
        reset
        state idle
        pressed
        up fn 20
        down fn 30 -> pttDown
    )"},
};

// Registers one test for each table entry, so a single gesture can be selected with a filter.
INSTANTIATE_TEST_SUITE_P(HotkeyStateMachine, Gesture, testing::ValuesIn(scripts),
                         [](const testing::TestParamInfo<Script>& script) {
                             // Replaces the default numeric suffix with the script's name, giving
                             // names that end in "/PushToTalk" and stay the same when entries are
                             // reordered.
                             return std::string(script.param.name);
                         });

// Covers what scripts cannot express, namely the configuration the machine reports.
TEST(HotkeyStateMachine, StartsIdleWithItsConfiguration) {
    // Differs from the default minimum hold of 250 ms, so a machine that ignored its argument
    // would fail the configuration check.
    ResolvedHotkeys config = resolve(HotkeyConfig{.minHoldMs = 100});
    HotkeyStateMachine machine(config);
    EXPECT_EQ(machine.state(), State::idle());
    EXPECT_TRUE(machine.pressed().empty());
    EXPECT_EQ(machine.config(), config);
    EXPECT_EQ(machine.lastShortTapReleaseAt(), std::nullopt);
}

}  // namespace
}  // namespace tolva::helper::hotkeys
