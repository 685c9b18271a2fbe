#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakePermissionServices.hpp"
#include "fakes/FakeKeyboard.hpp"
#include "fakes/FakeSoundPlayer.hpp"
#include "fakes/ManualLoop.hpp"
#include "fakes/RecordingOutput.hpp"
#include "tolva-helper/Controller.hpp"

namespace tolva::app {
namespace {

using fakes::FakePermissionServices;
using testing::ElementsAre;
using testing::IsEmpty;
using Mic = platform::PermissionServices::MicrophoneAuthorization;
using Listen = platform::PermissionServices::ListenEventAccess;

constexpr auto startLines = 3;

class ControllerTest : public testing::Test {
  protected:
    ControllerTest() {
        controller = Controller::create(recording.output, {loop, clock, probe, sounds, taps, poster, [this](int status) {
                                                               exitStatuses.push_back(status);
                                                           }});
    }

    // Starts the controller and drops the start-up lines.
    void started() {
        controller->start();
        ASSERT_EQ(recording.take().size(), startLines);
    }

    std::vector<std::string> handled(std::string_view line) {
        controller->handle(line);
        loop.runUntilIdle();
        return recording.take();
    }

    fakes::ManualClock clock;
    fakes::ManualLoop loop{clock};
    FakePermissionServices services;
    PermissionsProbe probe{services, loop};
    fakes::FakeSoundPlayer sounds;
    fakes::FakeEventTaps taps;
    fakes::FakeKeyPoster poster{clock, taps};
    fakes::RecordingOutput recording;
    std::vector<int> exitStatuses;
    std::shared_ptr<Controller> controller;
};

TEST_F(ControllerTest, StartSendsReadyThenMicUsersThenPermissions) {
    services.microphone = Mic::authorized;
    services.listen = Listen::denied;
    controller->start();
    EXPECT_THAT(
        recording.take(),
        ElementsAre("{\"helperVersion\":\"0.1.0\",\"protocolVersion\":1,\"type\":\"ready\"}\n",
                    "{\"apps\":[],\"type\":\"micUsers\"}\n",
                    "{\"accessibility\":\"denied\",\"inputMonitoring\":\"denied\",\"microphone\":\"granted\","
                    "\"type\":\"permissions\"}\n"));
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
                ElementsAre("{\"accessibility\":\"granted\",\"inputMonitoring\":\"notDetermined\","
                            "\"microphone\":\"notDetermined\",\"type\":\"permissions\"}\n"));
    loop.advance(std::chrono::seconds(3));
    EXPECT_THAT(recording.take(), IsEmpty());
}

TEST_F(ControllerTest, GetPermissionsAnswersWithoutChangingWhatThePollCompares) {
    started();
    services.listen = Listen::granted;
    EXPECT_THAT(handled(R"({"type":"getPermissions","requestId":"g1"})"),
                ElementsAre("{\"accessibility\":\"denied\",\"inputMonitoring\":\"granted\",\"microphone\":"
                            "\"notDetermined\",\"requestId\":\"g1\",\"type\":\"permissions\"}\n"));
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(recording.take().size(), 1u) << "the change is still reported by the poll";
}

TEST_F(ControllerTest, RequestPermissionAnswersFromItsCompletionOnTheMainLoop) {
    started();
    controller->handle(R"({"type":"requestPermission","requestId":"a","kind":"accessibility"})");
    EXPECT_THAT(recording.take(), IsEmpty()) << "the completion never runs inside the request";
    EXPECT_EQ(services.accessibilityPrompts, 1);
    loop.runUntilIdle();
    EXPECT_THAT(recording.take(), ElementsAre(testing::HasSubstr("\"accessibility\":\"denied\"")));

    controller->handle(R"({"type":"requestPermission","requestId":"m","kind":"microphone"})");
    loop.runUntilIdle();
    EXPECT_THAT(recording.take(), IsEmpty()) << "waits for the system's answer";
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

TEST_F(ControllerTest, CompletionsOfAGoneControllerSendNothing) {
    started();
    controller->handle(R"({"type":"requestPermission","requestId":"a","kind":"inputMonitoring"})");
    controller.reset();
    loop.runUntilIdle();
    loop.advance(std::chrono::seconds(2));
    EXPECT_THAT(recording.take(), IsEmpty());
}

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
        {R"({"type":"getContext","requestId":"c"})",
         {"{\"code\":\"notImplemented\",\"message\":\"'getContext' is not available in this "
          "build\",\"requestId\":"
          "\"c\",\"type\":\"error\"}\n"}},
        {R"({"type":"setHotkeys","config":{}})",
         {"{\"code\":\"notImplemented\",\"message\":\"'setHotkeys' is not available in this build\",\"type\":"
          "\"error\"}\n"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(handled(c.line), c.expected) << c.line;
    }
}

TEST_F(ControllerTest, CommandsOfLaterComponentsEachAnswerOnceWithTheirRequestId) {
    started();
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"type":"startCapture"})", ""},
        {R"({"type":"stopCapture"})", ""},
        {R"({"type":"listInputDevices","requestId":"l"})", "l"},
        {R"({"type":"paste","requestId":"p","text":"hi"})", "p"},
        {R"({"type":"readPasted","requestId":"r"})", "r"},
        {R"({"type":"startMeeting","requestId":"m","meetingId":"x","dir":"/tmp"})", "m"},
        {R"({"type":"setMeetingLive","enabled":true})", ""},
        {R"({"type":"stopMeeting","requestId":"s"})", "s"},
        {R"({"type":"getBrowserUrl","requestId":"b","pid":1})", "b"},
    };
    for (const auto& [line, requestId] : cases) {
        auto lines = handled(line);
        ASSERT_EQ(lines.size(), 1u) << line;
        EXPECT_THAT(lines[0], testing::HasSubstr("\"code\":\"notImplemented\""));
        if (requestId.empty()) {
            EXPECT_THAT(lines[0], testing::Not(testing::HasSubstr("requestId"))) << line;
        } else {
            EXPECT_THAT(lines[0], testing::HasSubstr("\"requestId\":\"" + std::string(requestId) + "\""))
                << line;
        }
    }
}

TEST_F(ControllerTest, PlaySoundMapsToSystemSoundsAndHoldsTheLastOne) {
    started();
    for (auto sound : {"start", "stop", "error"}) {
        EXPECT_THAT(handled(std::string(R"({"type":"playSound","sound":")") + sound + "\"}"), IsEmpty());
    }
    EXPECT_THAT(sounds.played, ElementsAre("Tink", "Pop", "Basso"));
    EXPECT_EQ(sounds.alive, 1) << "the previous sound is released, the last one held";

    sounds.available.clear();
    EXPECT_THAT(handled(R"({"type":"playSound","sound":"start"})"), IsEmpty()) << "a missing sound is silent";
    EXPECT_EQ(sounds.alive, 0);
}

TEST_F(ControllerTest, ShutdownWritesEverythingQueuedThenExitsWithZero) {
    started();
    controller->handle(R"({"type":"ping","requestId":"1"})");
    controller->handle(R"({"type":"shutdown"})");
    EXPECT_THAT(exitStatuses, ElementsAre(0));
    EXPECT_THAT(recording.take(), ElementsAre("{\"requestId\":\"1\",\"type\":\"pong\"}\n"));
}

}  // namespace
}  // namespace tolva::app
