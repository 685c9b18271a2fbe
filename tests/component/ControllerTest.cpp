/*
 * Drives a whole Controller over fakes: JSON lines go in through handle(), key events through the
 * fake tap, and the tests compare the exact lines that come out. Time is virtual, so nothing polls
 * or times out until a test advances the loop or the clock. Tests set the state of the fakes,
 * start the controller, and then take the recorded lines step by step; each take leaves the record
 * empty for the next expectation. Steps that check what happens inside a command call handle()
 * directly, because the fixture's handled() also runs the queued completions.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeAccessibility.hpp"
#include "fakes/FakeAudioEngines.hpp"
#include "fakes/FakeAudioFileEncoder.hpp"
#include "fakes/FakeAudioHardware.hpp"
#include "fakes/FakeAudioProcessTap.hpp"
#include "fakes/FakeKeyboard.hpp"
#include "fakes/FakePasteboard.hpp"
#include "fakes/FakePermissionServices.hpp"
#include "fakes/FakeSoundPlayer.hpp"
#include "fakes/FakeSystemInfo.hpp"
#include "fakes/FakeWorkspace.hpp"
#include "fakes/ManualLoop.hpp"
#include "fakes/RecordingOutput.hpp"
#include "tolva-helper/Controller.hpp"

namespace tolva::app {
namespace {

using fakes::FakePermissionServices;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Mic = platform::PermissionServices::MicrophoneAuthorization;
using Listen = platform::PermissionServices::ListenEventAccess;

// One ready, one micUsers and one permissions line. A failed tap start adds a fourth line, so
// started() fits only a setup where the tap can be installed with permission.
constexpr auto startLines = 3;
// The getBrowserUrl test writes the same number into its JSON to ask about the helper itself, so
// the two must change together.
constexpr std::int32_t ownPid = 4242;

// Owns the fakes and one controller built over them. Construction does not start the controller,
// so a test can still change permissions, processes or tap availability before the start-up lines
// are produced.
class ControllerTest : public testing::Test {
  protected:
    // The device, its format and the listen permission are in place before any test body runs.
    // Device 21 is the only input and also the default one; 22 is there to show that outputs are
    // left out of the device list.
    ControllerTest() {
        services.listen = Listen::granted;  // tap-capable unless a test says otherwise
        hardware.devices = {{21, "mic", "Virtual Microphone", true}, {22, "spk", "Speakers", false}};
        hardware.defaultInput = 21;
        // The device runs at 48000 with one channel, which differs from the 16000 that
        // captureStarted reports, so a mix-up of the two rates would show.
        engines.formats[21] = {48000, 1};
        hardware.clock = &clock;
        // Both callbacks capture the fixture. The first stands in for a synchronous call on the
        // meeting queue: it posts to the shared loop and drains it, so the task has finished on
        // return. The second records the exit status instead of ending the process, which lets a
        // test look at the state after a shutdown.
        controller =
            Controller::create(recording.output, seams(
                                                     taps,
                                                     [this](platform::Task task) {
                                                         loop.post(std::move(task));
                                                         loop.runUntilIdle();
                                                     },
                                                     [this](int status) { exitStatuses.push_back(status); }));
    }

    // Starts the controller and drops the start-up lines.
    void started() {
        // A fatal assertion returns only from this helper, not from the calling test, so after a
        // wrong line count the test body still goes on with the record already emptied.
        controller->start();
        ASSERT_EQ(recording.take().size(), startLines);
    }

    // Same post-and-drain scheme as for the meeting queue, but on the separate microphone-users
    // loop, so the caller can use the task's effects as soon as the call returns.
    std::function<void(platform::Task)> syncOnMicUsers() {
        return [this](platform::Task task) {
            micUsersLoop.post(std::move(task));
            micUsersLoop.runUntilIdle();
        };
    }

    // The fakes as the controller's seams, with `eventTaps`, a way to run a task on the meeting queue and
    // wait for it, and `exit`.
    Controller::Services seams(platform::EventTaps& eventTaps,
                               std::function<void(platform::Task)> onMeetingQueue,
                               std::function<void(int)> exit) {
        // The list is positional, so its order has to match Controller::Services. The main loop
        // appears twice: first as the main loop, later as the meeting queue, which puts meeting
        // work and main-loop work in one deterministic sequence.
        return {loop,
                clock,
                services,
                sounds,
                eventTaps,
                poster,
                layout,
                pasteboard,
                hardware,
                engines,
                accessibility,
                workspace,
                system,
                micUsersLoop,
                syncOnMicUsers(),
                processTaps,
                encoder,
                loop,
                std::move(onMeetingQueue),
                std::nullopt,
                ownPid,
                std::move(exit)};
    }

    // Sends one line, runs what it queued, and returns just the lines written since the last take.
    // Time does not move here, so the once-a-second poll cannot slip an extra line into the
    // result.
    std::vector<std::string> handled(std::string_view line) {
        controller->handle(line);
        loop.runUntilIdle();
        return recording.take();
    }

    // Declaration order matters from here on: the loops, the poster and the pasteboard are
    // constructed from the clock, the poster also from the taps, and the process taps from the
    // hardware, so each of these must come after what it uses.
    fakes::ManualClock clock;
    fakes::ManualLoop loop{clock};
    FakePermissionServices services;
    fakes::FakeSoundPlayer sounds;
    fakes::FakeEventTaps taps;
    fakes::FakeKeyPoster poster{clock, taps};
    fakes::FakeKeyLayout layout;
    fakes::FakePasteboard pasteboard{clock};
    fakes::FakeAudioHardware hardware;
    fakes::FakeAudioEngines engines;
    fakes::FakeAccessibility accessibility;
    fakes::FakeWorkspace workspace;
    fakes::FakeSystemInfo system;
    // The microphone-users monitor's queue, on the same virtual clock.
    fakes::ManualLoop micUsersLoop{clock};
    fakes::FakeAudioProcessTap processTaps{hardware};
    fakes::FakeAudioFileEncoder encoder;
    fakes::RecordingOutput recording;
    std::vector<int> exitStatuses;
    // Declared last and therefore destroyed first, while the fakes it was given still exist. Tests
    // may also reset it early to check what happens to work still queued.
    std::shared_ptr<Controller> controller;
};

// The process entry carries only pid 700; the bundle id and the name in the micUsers line come
// from the workspace entry with that pid. The order of the three lines is part of the expectation,
// as is the tap being enabled by the time start() returns.
TEST_F(ControllerTest, StartSendsReadyThenMicUsersThenPermissionsAndInstallsTheTap) {
    services.microphone = Mic::authorized;
    hardware.processes = {{31, 700, std::nullopt, true}};
    workspace.running[700] = {700, "org.example.Talk", "Talk", "/opt/talk", false};
    controller->start();
    EXPECT_THAT(
        recording.take(),
        ElementsAre(
            "{\"helperVersion\":\"0.1.0\",\"protocolVersion\":1,\"type\":\"ready\"}\n",
            "{\"apps\":[{\"bundleId\":\"org.example.Talk\",\"name\":\"Talk\",\"pid\":700}],\"type\":"
            "\"micUsers\"}\n",
            "{\"accessibility\":\"denied\",\"inputMonitoring\":\"granted\",\"microphone\":\"granted\","
            "\"type\":\"permissions\"}\n"));
    EXPECT_TRUE(taps.enabled());
}

// The complete line with its newline, so it can be compared for equality. The text is the same
// whether permissions are missing or the tap cannot be created.
constexpr std::string_view tapFailure =
    "{\"code\":\"hotkeysUnavailable\",\"message\":\"Could not install the keyboard event tap (Input "
    "Monitoring "
    "permission needed)\",\"type\":\"error\"}\n";

// Follows one failure flag through a full cycle: set by the first failure, kept quiet while
// nothing improves, cleared by a successful start, then set again. Each step relies on the state
// left by the one before.
TEST_F(ControllerTest, WithoutTapPermissionsTheFailureIsReportedOnceUntilATapStartSucceeds) {
    services.listen = Listen::denied;
    controller->start();
    auto lines = recording.take();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], tapFailure) << "after the permissions";
    EXPECT_TRUE(taps.installed()) << "a tap created without the permissions stays installed";

    services.microphone = Mic::denied;  // a change, still not tap-capable: reported, no new error
    // Three polls run, but only the first sees a difference from the last reported permissions,
    // hence a single line.
    loop.advance(std::chrono::seconds(3));
    EXPECT_THAT(recording.take(), ElementsAre(HasSubstr("\"type\":\"permissions\"")));

    services.listen = Listen::granted;  // tap-capable again: the tap is rebuilt and the failure cleared
    loop.advance(std::chrono::seconds(1));
    EXPECT_THAT(recording.take(), ElementsAre(HasSubstr("\"inputMonitoring\":\"granted\"")));
    // The tap from the start counts as the first. It was still installed, so a count of two shows
    // that regaining the permission replaces even a live tap.
    EXPECT_EQ(taps.created, 2);

    // Two polls are needed. The first reports the lost permission and leaves the existing tap
    // alone, so no error follows. The second sees accessibility granted, which makes the helper
    // tap-capable again; that triggers a rebuild, the rebuild fails, and the error is sent because
    // the earlier success had cleared the flag.
    taps.available = false;  // the next failure is reported again
    services.listen = Listen::denied;
    loop.advance(std::chrono::seconds(1));
    services.trusted = true;
    loop.advance(std::chrono::seconds(1));
    EXPECT_THAT(recording.take(), ElementsAre(HasSubstr("\"inputMonitoring\":\"denied\""),
                                              HasSubstr("\"accessibility\":\"granted\""), tapFailure));
}

// The constructor has granted listen access, so the failure here comes from tap creation alone.
TEST_F(ControllerTest, ATapThatCannotBeCreatedIsReportedEvenWithPermissions) {
    taps.available = false;
    controller->start();
    auto lines = recording.take();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], tapFailure);
}

// A dead tap by itself does not trigger a rebuild. The two polls after kill() find the same
// permissions and create nothing; the microphone change on the third poll makes the controller
// look at the tap again, and the count goes from 1 to 2.
TEST_F(ControllerTest, APollWithChangedPermissionsReinstallsAMissingTap) {
    started();
    taps.kill();
    loop.advance(std::chrono::seconds(2));
    EXPECT_EQ(taps.created, 1) << "unchanged permissions leave the tap alone";
    services.microphone = Mic::authorized;
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(taps.created, 2);
    EXPECT_TRUE(taps.enabled());
    EXPECT_EQ(recording.take().size(), 1u) << "only the permissions";
}

// A rebuild needs a permission change plus one of two conditions: the helper was not tap-capable
// before, or the tap has gone. The first row is the counterexample, with a change but neither
// condition, and keeps its original tap.
TEST_F(ControllerTest, APermissionChangeRebuildsTheTapOnlyWhenItBecameTapCapableOrTheTapIsGone) {
    struct Case {
        const char* name;
        Listen before;
        bool tapDies;
        bool rebuilt;
    };
    const Case cases[] = {
        {"tap-capable throughout, tap alive", Listen::granted, false, false},
        {"tap-capable throughout, tap gone", Listen::granted, true, true},
        {"tap-capable again, tap alive", Listen::denied, false, true},
    };
    for (const auto& c : cases) {
        // Each row gets its own tap fake, so the creation count starts at zero. It is declared
        // before the controller that uses it and so outlives it. The fixture's own controller is
        // never started in this test and writes no lines.
        fakes::FakeEventTaps freshTaps;
        services.listen = c.before;
        services.microphone = Mic::denied;
        auto fresh = Controller::create(recording.output,
                                        seams(
                                            freshTaps, [](platform::Task task) { task(); }, [](int) {}));
        fresh->start();
        if (c.tapDies) {
            freshTaps.kill();
        }
        // A no-op for the first two rows, which had access already. For them the microphone change
        // on the next line is what makes the poll see a difference at all.
        services.listen = Listen::granted;
        services.microphone = Mic::authorized;  // a change in every case
        loop.advance(std::chrono::seconds(1));
        EXPECT_EQ(freshTaps.created, c.rebuilt ? 2 : 1) << c.name;
        EXPECT_TRUE(freshTaps.enabled()) << c.name;
        // Drops the row's start-up and permission lines so that they do not pile up across rows.
        recording.take();
    }
}

// A value outside the named ones must map to notDetermined and not to a grant or a denial.
// Accessibility is granted so that the helper stays tap-capable without a usable listen answer.
TEST_F(ControllerTest, InputMonitoringTheSystemCannotAnswerIsNotDetermined) {
    services.listen = static_cast<Listen>(7);
    services.trusted = true;  // still tap-capable
    controller->start();
    EXPECT_THAT(recording.take(), testing::Contains(HasSubstr("\"inputMonitoring\":\"notDetermined\"")));
}

// Builds a plain key event with a whole-millisecond timestamp. Modifier keys go through modifier()
// instead, since they arrive as flagsChanged and need flags to tell press from release.
platform::TapEvent event(std::uint32_t type, std::int64_t keycode, int atMs) {
    platform::TapEvent e;
    e.type = type;
    e.keycode = keycode;
    e.timestamp = std::chrono::milliseconds(atMs);
    return e;
}

// The flags describe the modifiers held after the change, not the change itself. Key 61 with 0x40
// is therefore a press of right Option, and key 61 with 0 its release. In a chord the second event
// must carry the first key's bit too.
platform::TapEvent modifier(std::int64_t keycode, std::uint64_t flags, std::chrono::milliseconds at) {
    platform::TapEvent event;
    event.type = platform::TapEvent::flagsChanged;
    event.keycode = keycode;
    event.flags = flags;
    event.timestamp = at;
    return event;
}

// The time sent comes from the wall clock, not from the event timestamps 1000 and 1500. It is
// rounded to the nearest millisecond: .123456 s gives 123, while .623956 s gives 624, where
// cutting off the fraction would give 623.
TEST_F(ControllerTest, HotkeyActionsAreSentWithWholeWallClockMilliseconds) {
    started();
    EXPECT_THAT(handled(R"({"type":"setHotkeys","config":{"pushToTalk":"rightOption"}})"), IsEmpty());
    clock.advance(std::chrono::microseconds(123456));  // wall clock 1766300000.123456 s
    taps.emit(modifier(61, 0x40, std::chrono::milliseconds(1000)));
    clock.advance(std::chrono::microseconds(500500));  // 1766300000.623956 s
    taps.emit(modifier(61, 0, std::chrono::milliseconds(1500)));
    EXPECT_THAT(recording.take(),
                ElementsAre("{\"action\":\"pttDown\",\"atMs\":1766300000123,\"type\":\"hotkey\"}\n",
                            "{\"action\":\"pttUp\",\"atMs\":1766300000624,\"type\":\"hotkey\"}\n"));
}

TEST_F(ControllerTest, BadHotkeysAreRefusedAndThePreviousConfigurationStays) {
    started();
    EXPECT_THAT(handled(R"({"type":"setHotkeys","config":{"pushToTalk":"rightOption"}})"), IsEmpty());
    // The refusal carries no requestId even though the command had one. The press of right Option
    // afterwards proves that the rejected configuration did not replace or clear the working one.
    EXPECT_THAT(
        handled(R"({"type":"setHotkeys","requestId":"x","config":{"pushToTalk":"hyper"}})"),
        ElementsAre("{\"code\":\"badHotkeys\",\"message\":\"unknown key 'hyper' in 'hyper'\",\"type\":"
                    "\"error\"}\n"));
    taps.emit(modifier(61, 0x40, std::chrono::milliseconds(10)));
    EXPECT_THAT(recording.take(), ElementsAre(HasSubstr("pttDown")));
}

// An empty object does not mean "keep what is set": fields left out go back to their defaults, so
// the right Option binding made just before has to disappear.
TEST_F(ControllerTest, AnEmptyConfigurationRestoresTheDefaults) {
    started();
    EXPECT_THAT(handled(R"({"type":"setHotkeys","config":{"pushToTalk":"rightOption"}})"), IsEmpty());
    EXPECT_THAT(handled(R"({"type":"setHotkeys","config":{}})"), IsEmpty());
    taps.emit(modifier(61, 0x40, std::chrono::milliseconds(10)));
    EXPECT_THAT(recording.take(), IsEmpty()) << "rightOption is no hotkey any more";
    // Releases right Option first, so that fn is pressed with no other key held.
    taps.emit(modifier(61, 0, std::chrono::milliseconds(20)));
    taps.emit(modifier(63, 0x800000, std::chrono::milliseconds(30)));  // fn, the default push-to-talk
    EXPECT_THAT(recording.take(), ElementsAre(HasSubstr("pttDown")));
}

TEST_F(ControllerTest, PollReportsOnlyChangesOncePerSecond) {
    started();
    loop.advance(std::chrono::seconds(5));
    EXPECT_THAT(recording.take(), IsEmpty());

    services.trusted = true;
    loop.advance(std::chrono::milliseconds(999));
    EXPECT_THAT(recording.take(), IsEmpty()) << "the poll runs once a second";
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_THAT(recording.take(),
                ElementsAre("{\"accessibility\":\"granted\",\"inputMonitoring\":\"granted\","
                            "\"microphone\":\"notDetermined\",\"type\":\"permissions\"}\n"));
    loop.advance(std::chrono::seconds(3));
    EXPECT_THAT(recording.take(), IsEmpty());
}

// An explicit question must not count as a report. If it updated the poll's last state, the change
// to restricted would never be announced by the poll. The answer also shows that restricted is
// reported as denied.
TEST_F(ControllerTest, GetPermissionsAnswersWithoutChangingWhatThePollCompares) {
    started();
    services.microphone = Mic::restricted;
    EXPECT_THAT(handled(R"({"type":"getPermissions","requestId":"g1"})"),
                ElementsAre("{\"accessibility\":\"denied\",\"inputMonitoring\":\"granted\",\"microphone\":"
                            "\"denied\",\"requestId\":\"g1\",\"type\":\"permissions\"}\n"));
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(recording.take().size(), 1u) << "the change is still reported by the poll";
}

TEST_F(ControllerTest, RequestPermissionAnswersFromItsCompletionOnTheMainLoop) {
    started();
    // Called directly so that the test can look between the request and its completion: the prompt
    // has been counted already, but the answer waits for the loop.
    controller->handle(R"({"type":"requestPermission","requestId":"a","kind":"accessibility"})");
    EXPECT_THAT(recording.take(), IsEmpty()) << "the completion never runs inside the request";
    EXPECT_EQ(services.accessibilityPrompts, 1);
    loop.runUntilIdle();
    EXPECT_THAT(recording.take(), ElementsAre(testing::HasSubstr("\"accessibility\":\"denied\"")));

    controller->handle(R"({"type":"requestPermission","requestId":"m","kind":"microphone"})");
    loop.runUntilIdle();
    EXPECT_THAT(recording.take(), IsEmpty()) << "waits for the system's answer";
    // The new state has to be set before the handler runs, because the answer is built from the
    // current authorization. Passing false to the handler while the state says authorized tells
    // the two sources apart: the line must say granted.
    services.microphone = Mic::authorized;
    ASSERT_EQ(services.microphoneHandlers.size(), 1u);
    services.microphoneHandlers[0](false);  // the granted flag is not what is reported
    loop.runUntilIdle();
    EXPECT_THAT(recording.take(), ElementsAre(testing::AllOf(testing::HasSubstr("\"microphone\":\"granted\""),
                                                             testing::HasSubstr("\"requestId\":\"m\""))));

    EXPECT_THAT(handled(R"({"type":"requestPermission","requestId":"i","kind":"inputMonitoring"})"),
                ElementsAre(testing::HasSubstr("\"requestId\":\"i\"")));
    EXPECT_EQ(services.listenRequests, 1);
}

// The answer with requestId "a" already shows accessibility as granted, yet the poll one second
// later must announce the same change once more, without a requestId.
TEST_F(ControllerTest, AnsweredRequestsLeaveThePollsLastPermissionsAlone) {
    started();
    services.trusted = true;
    controller->handle(R"({"type":"requestPermission","requestId":"a","kind":"accessibility"})");
    loop.runUntilIdle();
    EXPECT_THAT(recording.take(), ElementsAre(HasSubstr("\"requestId\":\"a\"")));
    loop.advance(std::chrono::seconds(1));
    EXPECT_THAT(recording.take(), ElementsAre(testing::AllOf(HasSubstr("\"accessibility\":\"granted\""),
                                                             testing::Not(HasSubstr("requestId")))))
        << "the poll still reports the change";
}

TEST_F(ControllerTest, CompletionsOfAGoneControllerSendNothing) {
    started();
    // The completion is still queued on the loop when the controller goes away. Running the loop
    // then executes it, and the two further seconds cover the poll; neither may write through a
    // controller that is gone.
    controller->handle(R"({"type":"requestPermission","requestId":"a","kind":"inputMonitoring"})");
    controller.reset();
    loop.runUntilIdle();
    loop.advance(std::chrono::seconds(2));
    EXPECT_THAT(recording.take(), IsEmpty());
}

// Blank lines get no answer, and trimming covers the no-break space as well as tabs and carriage
// returns. Errors echo the requestId whenever it could be read as a string; with the number 7 that
// is impossible, so that error stands without one, and it wins over the missing text. Message
// types are case-sensitive, which makes "Ping" unknown.
TEST_F(ControllerTest, LinesAreTrimmedDecodedAndAnswered) {
    started();
    struct Case {
        std::string_view line;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {}},
        {" \t  \t", {}},
        {"\u00a0\r", {}},
        {"  {\"type\":\"ping\",\"requestId\":\"p 1\"}\t ", {"{\"requestId\":\"p 1\",\"type\":\"pong\"}\n"}},
        {R"({"type":"Ping","requestId":"r2"})",
         {"{\"code\":\"badMessage\",\"message\":\"unknown message type "
          "'Ping'\",\"requestId\":\"r2\",\"type\":"
          "\"error\"}\n"}},
        {"hello",
         {"{\"code\":\"badMessage\",\"message\":\"invalid JSON: The JSON document has an improper "
          "structure: missing or superfluous commas, braces, missing keys, etc.\",\"type\":\"error\"}\n"}},
        {R"({"type":"paste","requestId":"v1"})",
         {"{\"code\":\"badMessage\",\"message\":\"missing member "
          "'text'\",\"requestId\":\"v1\",\"type\":\"error\"}\n"}},
        {R"({"type":"paste","requestId":7})",
         {"{\"code\":\"badMessage\",\"message\":\"member 'requestId' must be a "
          "string\",\"type\":\"error\"}\n"}},
        {R"({"type":"setHotkeys","config":{}})", {}},
    };
    // One controller handles every row in turn, so the table also shows that a malformed line does
    // not stop the lines after it from being answered.
    for (const auto& c : cases) {
        EXPECT_EQ(handled(c.line), c.expected) << c.line;
    }
}

TEST_F(ControllerTest, MeetingCommandsReachTheRecorderAndShutdownReportsARunningMeeting) {
    started();
    EXPECT_THAT(
        handled(R"({"type":"stopMeeting","requestId":"s"})"),
        ElementsAre("{\"code\":\"notRecording\",\"message\":\"No meeting is recording\",\"requestId\":"
                    "\"s\",\"type\":\"error\"}\n"));
    EXPECT_THAT(handled(R"({"type":"setMeetingLive","enabled":true})"), IsEmpty());
    // Authorized only now, after the start-up state was reported, so the next poll would announce
    // the change.
    services.microphone = Mic::authorized;
    const auto dir = testing::TempDir() + "controller-meeting";
    EXPECT_THAT(handled(R"({"type":"startMeeting","requestId":"m","meetingId":"x","dir":")" + dir + R"("})"),
                ElementsAre(HasSubstr("\"type\":\"meetingStarted\"")));
    // Gives exactly two level lines and stays below one second, which keeps the poll from adding a
    // permissions line. It is also the whole length of the meeting, and so the source of the
    // durationMs of 400 further down.
    loop.advance(std::chrono::milliseconds(400));
    EXPECT_THAT(recording.take(), ElementsAre(HasSubstr("meetingLevel"), HasSubstr("meetingLevel")));

    handled(R"({"type":"shutdown"})");
    EXPECT_THAT(exitStatuses, ElementsAre(0));
    // handled() has already taken the shutdown's output, so the check reads lines(), which still
    // holds lines that were taken before.
    auto lines = recording.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(),
                testing::AllOf(HasSubstr("\"type\":\"meetingStopped\""), HasSubstr("\"reason\":\"shutdown\""),
                               HasSubstr("\"durationMs\":400"), testing::Not(HasSubstr("requestId"))))
        << "written before the exit";
}

TEST_F(ControllerTest, PasteAnswersWithItsResultAndReadPastedWithTheFieldOrNothing) {
    started();
    // No accessibility: the text is left on the clipboard at once.
    EXPECT_THAT(handled(R"({"type":"paste","requestId":"p1","text":"hi"})"),
                ElementsAre("{\"outcome\":\"clipboardOnly\",\"requestId\":\"p1\",\"type\":\"pasteResult\","
                            "\"verified\":false}\n"));
    EXPECT_THAT(pasteboard.content, ElementsAre(fakes::FakePasteboard::textItem("hi")));
    // Nothing was pasted into a field, since the text went to the clipboard only. The answer then
    // has no text member at all, rather than an empty one.
    EXPECT_THAT(handled(R"({"type":"readPasted","requestId":"r1"})"),
                ElementsAre("{\"requestId\":\"r1\",\"type\":\"pastedField\"}\n"));
}

// Without a front application the names fall back to "unknown", and members with no value, such as
// elementRole, are left out. The second half builds the path the lookup follows: front process
// 300, its focused element, then that element's role and value.
TEST_F(ControllerTest, GetContextAnswersWithTheContextOfTheFrontApplication) {
    started();
    EXPECT_THAT(
        handled(R"({"type":"getContext","requestId":"c0"})"),
        ElementsAre("{\"context\":{\"appName\":\"unknown\",\"bundleId\":\"unknown\",\"isSecureField\":"
                    "false,\"secureInputActive\":false},\"requestId\":\"c0\",\"type\":\"context\"}\n"));

    workspace.bringToFront({300, "org.example.editor", "Editor", std::nullopt, false});
    auto field = accessibility.node("field", "AXTextField");
    accessibility.attribute(field, "AXValue", platform::AXValue{std::string("Dear")});
    accessibility.attribute(accessibility.app(300), "AXFocusedUIElement",
                            platform::AXValue{platform::AXElementRef(field)});
    EXPECT_THAT(
        handled(R"({"type":"getContext","requestId":"c1"})"),
        ElementsAre("{\"context\":{\"appName\":\"Editor\",\"bundleId\":\"org.example.editor\","
                    "\"elementRole\":\"AXTextField\",\"isSecureField\":false,\"secureInputActive\":false,"
                    "\"textBefore\":\"Dear\"},\"requestId\":\"c1\",\"type\":\"context\"}\n"));
}

// The URL sits on a web area inside the focused window, so the lookup has to go from the
// application to the window and down to its child. The whole tree is built before the first
// request, because answers are produced on another queue.
TEST_F(ControllerTest, GetBrowserUrlAnswersFromTheBrowserUrlQueue) {
    started();
    workspace.running[500] = {500, "org.chromium.Chromium", "Chromium", std::nullopt, false};
    auto window = accessibility.node("window", "AXWindow");
    auto page = accessibility.node("page", "AXWebArea");
    accessibility.attribute(page, "AXURL", platform::AXValue{platform::AXURL{"https://example.com/"}});
    accessibility.adopt(window, page);
    accessibility.attribute(accessibility.app(500), "AXFocusedWindow",
                            platform::AXValue{platform::AXElementRef(window)});

    // The answers do not depend on the main loop, so the test waits for two lines instead of
    // draining it. The second request uses the helper's own pid and gets an answer without a url.
    controller->handle(R"({"type":"getBrowserUrl","requestId":"b1","pid":500})");
    controller->handle(R"({"type":"getBrowserUrl","requestId":"b2","pid":4242})");
    EXPECT_THAT(
        recording.takeWhenThere(2),
        ElementsAre("{\"requestId\":\"b1\",\"type\":\"browserUrl\",\"url\":\"https://example.com/\"}\n",
                    "{\"requestId\":\"b2\",\"type\":\"browserUrl\"}\n"))
        << "in the order asked; none for the helper itself";
}

TEST_F(ControllerTest, PlaySoundMapsToSystemSoundsAndHoldsTheLastOne) {
    started();
    for (auto sound : {"start", "stop", "error"}) {
        EXPECT_THAT(handled(std::string(R"({"type":"playSound","sound":")") + sound + "\"}"), IsEmpty());
    }
    EXPECT_THAT(sounds.played, ElementsAre("Tink", "Pop", "Basso"));
    EXPECT_EQ(sounds.alive, 1) << "the previous sound is released, the last one held";

    // Asking for a sound that cannot be found still releases the one held before, so the count
    // drops from one to zero instead of staying at one.
    sounds.available.clear();
    EXPECT_THAT(handled(R"({"type":"playSound","sound":"start"})"), IsEmpty()) << "a missing sound is silent";
    EXPECT_EQ(sounds.alive, 0);
}

// The loop is never run here: the tap removal, the write of the pending pong and the exit callback
// must all have happened by the time handle() returns from the shutdown.
TEST_F(ControllerTest, ShutdownRemovesTheTapWritesEverythingQueuedThenExitsWithZero) {
    started();
    controller->handle(R"({"type":"ping","requestId":"1"})");
    controller->handle(R"({"type":"shutdown"})");
    EXPECT_FALSE(taps.installed());
    EXPECT_THAT(exitStatuses, ElementsAre(0));
    EXPECT_THAT(recording.take(), ElementsAre("{\"requestId\":\"1\",\"type\":\"pong\"}\n"));
}

}  // namespace
}  // namespace tolva::app

namespace tolva::app {
namespace {

// Stopping with nothing running still confirms with captureStopped, so a client waiting for that
// event is not left hanging. The device list holds the microphone alone, and the id it gives is
// the one startCapture accepts.
TEST_F(ControllerTest, CaptureCommandsReachTheCaptureEngine) {
    started();
    EXPECT_THAT(handled(R"({"type":"stopCapture"})"),
                ElementsAre("{\"reason\":\"requested\",\"type\":\"captureStopped\"}\n"))
        << "exactly one event, no audio, when nothing was capturing";
    EXPECT_THAT(
        handled(R"({"type":"listInputDevices","requestId":"l"})"),
        ElementsAre("{\"devices\":[{\"id\":\"mic\",\"isDefault\":true,\"name\":\"Virtual Microphone\"}],"
                    "\"requestId\":\"l\",\"type\":\"inputDevices\"}\n"));
    services.microphone = Mic::authorized;
    EXPECT_THAT(
        handled(R"({"type":"startCapture","deviceId":"mic"})"),
        ElementsAre(
            "{\"deviceName\":\"Virtual Microphone\",\"sampleRate\":16000,\"type\":\"captureStarted\"}\n"));
}

// Covers each gesture that begins a dictation, with a plain key as the counterexample. All rows
// share one controller and one key state, so every row must end with no key held and no engine
// running.
TEST_F(ControllerTest, EveryDictationStartWarmsTheMicrophoneAndNothingElseDoes) {
    services.microphone = Mic::authorized;
    started();
    EXPECT_THAT(
        handled(
            R"({"type":"setHotkeys","config":{"pushToTalk":"rightOption","command":"ctrl+shift","prompt":"ctrl+option"}})"),
        IsEmpty());
    struct Case {
        const char* name;
        std::vector<platform::TapEvent> press;
        bool warms;
    };
    using std::chrono::milliseconds;
    // Flags add up within a chord: Control is 0x1, Shift makes it 0x3, and Option makes it 0x21.
    // The hands-free row is a tap from 0 to 50 ms followed by a second press at 200 ms.
    const Case cases[] = {
        {"push-to-talk", {modifier(61, 0x40, milliseconds(0))}, true},
        {"command", {modifier(59, 0x1, milliseconds(0)), modifier(56, 0x3, milliseconds(1))}, true},
        {"prompt", {modifier(59, 0x1, milliseconds(0)), modifier(58, 0x21, milliseconds(1))}, true},
        {"hands-free",
         {modifier(61, 0x40, milliseconds(0)), modifier(61, 0, milliseconds(50)),
          modifier(61, 0x40, milliseconds(200))},
         true},
        {"a plain key", {event(platform::TapEvent::keyDown, 0, 0)}, false},
    };
    for (const auto& c : cases) {
        for (const auto& e : c.press) {
            taps.emit(e);
        }
        EXPECT_EQ(engines.running() != nullptr, c.warms) << c.name;
        taps.emit(event(platform::TapEvent::keyDown, 53, 1000));  // Escape: cancel, and the engine closes
        // Releases every modifier the table uses, whichever row has just run. A key left down
        // would join the next row's chord and change which action it starts.
        for (std::int64_t code : {56, 58, 59, 61}) {
            taps.emit(modifier(code, 0, milliseconds(1001)));
        }
        taps.emit(event(platform::TapEvent::keyUp, 53, 1002));
        taps.emit(event(platform::TapEvent::keyUp, 0, 1002));
        // Moves time well past the gesture and then lets the loop run what has fallen due, so the
        // next row starts with the microphone closed.
        clock.advance(std::chrono::seconds(10));
        loop.advance(std::chrono::seconds(3));
        EXPECT_EQ(engines.running(), nullptr) << c.name;
        recording.take();
    }
}

// Without any run of the loop, the press has both sent its line and opened the engine when emit()
// returns, and Escape closes the engine just as directly.
TEST_F(ControllerTest, DictationHotkeysWarmTheMicrophoneAfterReportingAndCancelReleasesIt) {
    services.microphone = Mic::authorized;
    started();
    EXPECT_THAT(handled(R"({"type":"setHotkeys","config":{"pushToTalk":"rightOption"}})"), IsEmpty());
    taps.emit(modifier(61, 0x40, std::chrono::milliseconds(0)));
    EXPECT_THAT(recording.take(), ElementsAre(HasSubstr("pttDown")));
    EXPECT_NE(engines.running(), nullptr) << "warm";
    taps.emit(event(platform::TapEvent::keyDown, 53, 100));  // Escape cancels
    EXPECT_THAT(recording.take(), ElementsAre(HasSubstr("cancel")));
    EXPECT_EQ(engines.running(), nullptr);
}

// A capture in progress is not torn down on shutdown: its engine is still running once the
// shutdown has been handled.
TEST_F(ControllerTest, ShutdownClosesAWarmMicrophoneButNotACapture) {
    services.microphone = Mic::authorized;
    started();
    handled(R"({"type":"startCapture"})");
    handled(R"({"type":"shutdown"})");
    EXPECT_NE(engines.running(), nullptr) << "a capture in progress ends with the process";
    EXPECT_THAT(recording.take(), testing::Not(testing::Contains(HasSubstr("captureStopped"))));
}

}  // namespace
}  // namespace tolva::app
