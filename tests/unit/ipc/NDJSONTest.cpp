/*
 * Tests the line format in both directions: text to typed message, and typed message to text.
 * Commands and events each have a table of cases, and the event table serves two tests, one
 * comparing the written bytes and one decoding them again. Further tests cover the limits: refused
 * input with its error text, very large lines, doubles that must survive unchanged, and reading
 * the request id out of a line that cannot be decoded as a message.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "helper/ipc/NDJSON.hpp"

namespace tolva::helper::ipc {
namespace {

using E = ElectronToHelper;
using H = HelperToElectron;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the caller gets a Shutdown as filler; the test is already marked as failed by then, even where
// Shutdown is the expected message.
ElectronToHelper decoded(std::string_view line) {
    auto result = NDJSON::decodeLine(line);
    EXPECT_TRUE(result.ok()) << line << ": " << (result.ok() ? "" : result.error().description);
    return result.ok() ? result.value() : ElectronToHelper(E::Shutdown{});
}

// Works like decoded: a failed encoding is recorded here, and the empty string only lets the
// caller go on with its next case.
std::string encoded(const HelperToElectron& event) {
    auto result = NDJSON::encodeLine(event);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    return result.ok() ? result.value() : "";
}

TEST(NDJSONDecode, EveryCommandDecodesWithItsMembers) {
    struct Case {
        std::string_view line;
        ElectronToHelper expected;
    };
    // Unknown members are ignored, even a requestId on a command that has none. For a member that
    // may be absent, null means the same as leaving it out: "command":null keeps the default
    // "fn+ctrl", and "deviceId":null equals no device. A number with a zero fraction counts as an
    // integer, so 250.0 gives the default minHoldMs of 250. The largest pid accepted is
    // 2147483647, the top of a signed 32-bit integer.
    const Case cases[] = {
        {R"({"type":"ping","requestId":"r1"})", E::Ping{"r1"}},
        {R"({"type":"ping","requestId":"r1","extra":[1,{"x":null}]})", E::Ping{"r1"}},
        {R"({"type":"getPermissions","requestId":"p"})", E::GetPermissions{"p"}},
        {R"({"type":"requestPermission","requestId":"q","kind":"inputMonitoring"})",
         E::RequestPermission{"q", PermissionKind::inputMonitoring}},
        {R"({"type":"setHotkeys","config":{}})", E::SetHotkeys{HotkeyConfig{}}},
        {R"({"type":"setHotkeys","config":{"pushToTalk":"rightOption","handsFreeDoubleTap":false,"command":null,)"
         R"("prompt":"cmd+shift","minHoldMs":300}})",
         E::SetHotkeys{HotkeyConfig{"rightOption", false, "fn+ctrl", "cmd+shift", 300}}},
        {R"({"type":"setHotkeys","config":{"minHoldMs":250.0}})", E::SetHotkeys{HotkeyConfig{}}},
        {R"({"type":"startCapture"})", E::StartCapture{}},
        {R"({"type":"startCapture","deviceId":null})", E::StartCapture{}},
        {R"({"type":"startCapture","deviceId":"mic-1"})", E::StartCapture{"mic-1"}},
        {R"({"type":"stopCapture","requestId":"ignored"})", E::StopCapture{}},
        {R"({"type":"listInputDevices","requestId":"l"})", E::ListInputDevices{"l"}},
        {R"({"type":"getContext","requestId":"c"})", E::GetContext{"c"}},
        {R"({"type":"paste","requestId":"v","text":"héllo\n/wörld 👋"})", E::Paste{"v", "héllo\n/wörld 👋"}},
        {R"({"type":"readPasted","requestId":"rp"})", E::ReadPasted{"rp"}},
        {R"({"type":"playSound","sound":"error"})", E::PlaySound{Sound::error}},
        {R"({"type":"startMeeting","requestId":"m","meetingId":"id","dir":"/tmp/a b"})",
         E::StartMeeting{"m", "id", "/tmp/a b", std::nullopt, std::nullopt}},
        {R"({"type":"startMeeting","requestId":"m","meetingId":"id","dir":"/d","deviceId":"x","live":true})",
         E::StartMeeting{"m", "id", "/d", "x", true}},
        {R"({"type":"setMeetingLive","enabled":false})", E::SetMeetingLive{false}},
        {R"({"type":"stopMeeting","requestId":"s"})", E::StopMeeting{"s"}},
        {R"({"type":"getBrowserUrl","requestId":"b","pid":-1})", E::GetBrowserUrl{"b", -1}},
        {R"({"type":"getBrowserUrl","requestId":"b","pid":2147483647})", E::GetBrowserUrl{"b", 2147483647}},
        {R"({"type":"shutdown"})", E::Shutdown{}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoded(c.line), c.expected) << c.line;
    }
    // The table above holds sixteen different types. Only the number is compared here, so a new
    // command needs its own line in the table as well as a higher count.
    EXPECT_EQ(ElectronToHelper::allTypes().size(), 16u);
}

TEST(NDJSONDecode, FailuresNameWhatIsWrong) {
    struct Case {
        // Owns its text, unlike the views in other tables, because some lines are put together at
        // run time and would otherwise be gone before the loop reads them.
        std::string line;
        std::string description;  // a fragment of the description, or the whole fixed text
    };
    // A required member set to null is reported as missing, not as having the wrong type.
    // Duplicates and numbers out of range are refused even inside members that would otherwise be
    // ignored. The values sit right beside accepted ones: pid 2147483648 is one too many, and
    // minHoldMs 2.5 has a real fraction where 250.0 has none. The line with a NUL byte passes its
    // length, 33, since a string built from the bare literal would end at that byte.
    const Case cases[] = {
        {R"({"type":"Ping","requestId":"r"})", "unknown message type 'Ping'"},
        {R"({"type":"","requestId":"r"})", "unknown message type ''"},
        {R"({"requestId":"r"})", "missing member 'type'"},
        {R"({"type":7})", "member 'type' must be a string"},
        {R"([1,2])", "not a JSON object"},
        {R"("ping")", "not a JSON object"},
        {"not json", "invalid JSON"},
        {R"({"type":"ping"})", "missing member 'requestId'"},
        {R"({"type":"ping","requestId":null})", "missing member 'requestId'"},
        {R"({"type":"ping","requestId":5})", "member 'requestId' must be a string"},
        {R"({"type":"paste","requestId":"r"})", "missing member 'text'"},
        {R"({"type":"setHotkeys"})", "missing member 'config'"},
        {R"({"type":"setHotkeys","config":[]})", "member 'config' must be an object"},
        {R"({"type":"setHotkeys","config":{"minHoldMs":"250"}})", "member 'config.minHoldMs'"},
        {R"({"type":"setHotkeys","config":{"minHoldMs":2.5}})", "member 'config.minHoldMs'"},
        {R"({"type":"setHotkeys","config":{"handsFreeDoubleTap":1}})", "member 'config.handsFreeDoubleTap'"},
        {R"({"type":"getBrowserUrl","requestId":"b","pid":2147483648})", "member 'pid'"},
        {R"({"type":"getBrowserUrl","requestId":"b","pid":1.5})", "member 'pid'"},
        {R"({"type":"getBrowserUrl","requestId":"b","pid":"12"})", "member 'pid'"},
        {R"({"type":"playSound","sound":"beep"})", "member 'sound' has an unknown value 'beep'"},
        {R"({"type":"requestPermission","requestId":"q","kind":"camera"})", "member 'kind'"},
        {R"({"type":"setMeetingLive","enabled":"yes"})", "member 'enabled'"},
        {R"({"type":"startMeeting","requestId":"m","meetingId":"id","dir":"/d","live":1})", "member 'live'"},
        {R"({"type":"ping","requestId":"a","requestId":"b"})", "duplicate member 'requestId'"},
        {R"({"type":"ping","requestId":"a","x":{"k":1,"k":2}})", "duplicate member 'k'"},
        {"{\"type\":\"ping\",\"requestId\":\"\xff\"}", "invalid JSON"},
        {std::string("{\"type\":\"ping\",\"requestId\":\"a\0b\"}", 33), "invalid JSON"},
        {R"({"type":"ping","requestId":"r","n":123456789012345678901234567890})", "invalid JSON"},
        {R"({"type":"ping","requestId":"r","n":1e400})", "invalid JSON"},
        {std::string(5000, '[') + std::string(5000, ']'), "invalid JSON"},
    };
    for (const auto& c : cases) {
        auto result = NDJSON::decodeLine(c.line);
        ASSERT_FALSE(result.ok()) << c.line;
        // Looks for a fragment, so "member 'pid'" holds for each of the three bad pids whatever
        // the rest of the text says.
        EXPECT_THAT(result.error().description, testing::HasSubstr(c.description)) << c.line;
    }
}

// Type names are case-sensitive: "getcontext" is not getContext. Here the whole description is
// compared, where the table above accepts a fragment.
TEST(NDJSONDecode, UnknownTypeTextIsExact) {
    auto result = NDJSON::decodeLine(R"({"type":"getcontext","requestId":"r"})");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description, "unknown message type 'getcontext'");
}

TEST(NDJSONDecode, AHugeLineIsHandled) {
    std::string text(10 * 1024 * 1024, 'a');
    auto result = NDJSON::decodeLine(R"({"type":"paste","requestId":"big","text":")" + text + "\"}");
    ASSERT_TRUE(result.ok());
    // Comparing the sizes keeps a failure from printing ten megabytes of text.
    EXPECT_EQ(std::get<E::Paste>(result.value().value).text.size(), text.size());
    // Malformed from its second character on, since an object must continue with a quoted name or
    // a closing brace.
    EXPECT_FALSE(NDJSON::decodeLine(std::string(10 * 1024 * 1024, '{')).ok());
}

// The id is found without looking at the type, so a line that decodeLine refuses as unknown, such
// as "nope", still yields "r7". The line must be complete JSON, though: without the closing brace
// there is no id, and a numeric id is not turned into a string.
TEST(NDJSONRequestId, ReadsOnlyAStringMemberOfAnObject) {
    EXPECT_EQ(NDJSON::requestId(R"({"type":"nope","requestId":"r7"})"), "r7");
    EXPECT_EQ(NDJSON::requestId(R"({"type":"paste","requestId":"r8"})"), "r8");
    EXPECT_EQ(NDJSON::requestId(R"({"type":"paste","requestId":8})"), std::nullopt);
    EXPECT_EQ(NDJSON::requestId(R"(["requestId"])"), std::nullopt);
    EXPECT_EQ(NDJSON::requestId(R"({"requestId":"r")"), std::nullopt);
    EXPECT_EQ(NDJSON::requestId("garbage"), std::nullopt);
}

TEST(NDJSONRequestId, SurvivesNumbersBeyondTheParsersRangeButNotMalformedOnes) {
    // 18446744073709551616 is one above the largest unsigned 64-bit integer, and
    // -9223372036854775809 one below the smallest signed one. The third case has 1e400 and an
    // escaped quote inside the id itself, which must come back untouched: whatever deals with
    // large numbers has to leave strings alone. 01 and 1. are not numbers in JSON at all, so those
    // lines give no id.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {R"({"type":"ping","requestId":"a","x":1e400})", "a"},
        {R"({"type":"ping","x":[18446744073709551616,-9223372036854775809],"requestId":"b"})", "b"},
        {R"({"type":"ping","requestId":"c-1e400 \"2","n":{"deep":1.5e999}})", "c-1e400 \"2"},
        {R"({"type":"ping","requestId":"d","x":01})", std::nullopt},
        {R"({"type":"ping","requestId":"e","x":1.})", std::nullopt},
        {R"({"type":"ping","requestId":7,"x":1e400})", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(NDJSON::requestId(line), expected) << line;
    }
    EXPECT_FALSE(NDJSON::decodeLine(R"({"type":"ping","requestId":"a","x":1e400})").ok())
        << "the line itself is still refused";
}

// One of every event, with the exact line it must produce.
struct EventCase {
    HelperToElectron event;
    std::string_view line;
};

// Built on the first call and shared by the tests that follow. The set of types in it must equal
// HelperToElectron::allTypes(), so a new event needs at least one entry here.
const std::vector<EventCase>& everyEvent() {
    // Members are written in alphabetical order, without spaces. An optional without a value is
    // left out, never written as null, while an empty string is kept, as selectedText shows. A
    // double with a whole value loses its fraction, so 1.0 becomes 1, and 1e-7 becomes 1e-07.
    // Slashes and non-ASCII characters stay as they are; quotes, backslashes and control
    // characters are escaped.
    static const std::vector<EventCase> cases = {
        {H::Ready{1, "0.1.0"}, R"({"helperVersion":"0.1.0","protocolVersion":1,"type":"ready"})"},
        {H::Pong{"r/1"}, R"({"requestId":"r/1","type":"pong"})"},
        {H::Permissions{std::nullopt, PermissionState::granted, PermissionState::denied,
                        PermissionState::notDetermined},
         R"({"accessibility":"denied","inputMonitoring":"notDetermined","microphone":"granted","type":"permissions"})"},
        {H::Permissions{"p", PermissionState::denied, PermissionState::granted, PermissionState::granted},
         R"({"accessibility":"granted","inputMonitoring":"granted","microphone":"denied","requestId":"p","type":"permissions"})"},
        {H::Hotkey{HotkeyAction::pttDown, 1766303360123.0},
         R"({"action":"pttDown","atMs":1766303360123,"type":"hotkey"})"},
        {H::Hotkey{HotkeyAction::cancel, 1000000000000.0},
         R"({"action":"cancel","atMs":1000000000000,"type":"hotkey"})"},
        {H::CaptureStarted{16000, "Built-in \"Mic\""},
         R"({"deviceName":"Built-in \"Mic\"","sampleRate":16000,"type":"captureStarted"})"},
        {H::Audio{0, "AAD/+w=="}, R"({"data":"AAD/+w==","seq":0,"type":"audio"})"},
        {H::AudioLevel{0.1}, R"({"level":0.1,"type":"audioLevel"})"},
        {H::AudioLevel{1.0}, R"({"level":1,"type":"audioLevel"})"},
        {H::AudioLevel{1e-7}, R"({"level":1e-07,"type":"audioLevel"})"},
        {H::CaptureStopped{CaptureStopReason::deviceLost},
         R"({"reason":"deviceLost","type":"captureStopped"})"},
        {H::InputDevices{"l", {{"mic", "Mic", true}, {"usb", "USB", false}}},
         R"({"devices":[{"id":"mic","isDefault":true,"name":"Mic"},{"id":"usb","isDefault":false,"name":"USB"}],"requestId":"l","type":"inputDevices"})"},
        {H::InputDevices{"l", {}}, R"({"devices":[],"requestId":"l","type":"inputDevices"})"},
        {H::Context{"c", AppContext{"org.gnome.gedit", "Text Editor", std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, false, false}},
         R"({"context":{"appName":"Text Editor","bundleId":"org.gnome.gedit","isSecureField":false,"secureInputActive":false},"requestId":"c","type":"context"})"},
        {H::Context{"c", AppContext{"firefox", "Firefox", "https://example.com/a?b=1", "AXTextArea",
                                    "Hi\tthere", "", true, true}},
         R"({"context":{"appName":"Firefox","bundleId":"firefox","elementRole":"AXTextArea","isSecureField":true,"secureInputActive":true,"selectedText":"","textBefore":"Hi\tthere","url":"https://example.com/a?b=1"},"requestId":"c","type":"context"})"},
        {H::PasteResult{"v", PasteOutcome::clipboardOnly, false},
         R"({"outcome":"clipboardOnly","requestId":"v","type":"pasteResult","verified":false})"},
        {H::PastedField{"rp", std::nullopt}, R"({"requestId":"rp","type":"pastedField"})"},
        {H::PastedField{"rp", "ünïcode ✓\u0001"},
         "{\"requestId\":\"rp\",\"text\":\"ünïcode ✓\\u0001\",\"type\":\"pastedField\"}"},
        {H::MeetingStarted{"m", "id", "Mic", MeetingSystemAudio::denied, "Screen recording denied"},
         R"({"meetingId":"id","micDeviceName":"Mic","requestId":"m","system":"denied","systemMessage":"Screen recording denied","type":"meetingStarted"})"},
        {H::MeetingStarted{"m", "id", "Mic", MeetingSystemAudio::ok, std::nullopt},
         R"({"meetingId":"id","micDeviceName":"Mic","requestId":"m","system":"ok","type":"meetingStarted"})"},
        {H::MeetingAudio{MeetingChannel::system, 3, 750, "AA=="},
         R"({"channel":"system","data":"AA==","seq":3,"startMs":750,"type":"meetingAudio"})"},
        {H::MeetingLevel{0.25, 0}, R"({"mic":0.25,"system":0,"type":"meetingLevel"})"},
        {H::MeetingStopped{std::nullopt,
                           "id",
                           MeetingStopReason::shutdown,
                           61234,
                           {{MeetingChannel::mic, "/tmp/m/mic.aac", 1024, "audio/aac"},
                            {MeetingChannel::system, "/tmp/m/system.aac", 2048, "audio/aac"}}},
         R"({"durationMs":61234,"files":[{"bytes":1024,"channel":"mic","contentType":"audio/aac","path":"/tmp/m/mic.aac"},{"bytes":2048,"channel":"system","contentType":"audio/aac","path":"/tmp/m/system.aac"}],"meetingId":"id","reason":"shutdown","type":"meetingStopped"})"},
        {H::MicUsers{{}}, R"({"apps":[],"type":"micUsers"})"},
        {H::MicUsers{{{"us.zoom.xos", 42, "zoom.us"}}},
         R"({"apps":[{"bundleId":"us.zoom.xos","name":"zoom.us","pid":42}],"type":"micUsers"})"},
        {H::BrowserUrl{"b", std::nullopt}, R"({"requestId":"b","type":"browserUrl"})"},
        {H::BrowserUrl{"b", "https://a.example/x/y"},
         R"({"requestId":"b","type":"browserUrl","url":"https://a.example/x/y"})"},
        {H::Error{std::nullopt, "badMessage", "line\nbreak \\ \"q\""},
         R"({"code":"badMessage","message":"line\nbreak \\ \"q\"","type":"error"})"},
        {H::Error{"r", "notRecording", "No meeting is recording"},
         R"({"code":"notRecording","message":"No meeting is recording","requestId":"r","type":"error"})"},
    };
    return cases;
}

TEST(NDJSONEncode, EveryEventIsWrittenByteForByte) {
    std::set<std::string_view> covered;
    for (const auto& c : everyEvent()) {
        EXPECT_EQ(encoded(c.event), c.line);
        covered.insert(c.event.type());
    }
    // Comparing the sets shows which type has no case. The count below also catches a type that
    // vanished from both the table and the protocol.
    EXPECT_EQ(covered, HelperToElectron::allTypes());
    EXPECT_EQ(HelperToElectron::allTypes().size(), 19u);
}

// Covers what the byte comparison cannot: a member left out comes back as an empty optional, and a
// level written as 1 comes back as the double 1.0.
TEST(NDJSONEncode, EveryEventDecodesToAnEqualEvent) {
    for (const auto& c : everyEvent()) {
        auto line = encoded(c.event);
        auto back = NDJSON::decodeEventLine(line);
        ASSERT_TRUE(back.ok()) << line << ": " << back.error().description;
        EXPECT_EQ(back.value(), c.event) << line;
    }
}

TEST(NDJSONEncode, FloatsReadBackToTheSameDouble) {
    // 5e-324 is the smallest positive double. 0.9999999999999999 is the neighbour just below 1,
    // and writing it with fifteen digits would round it up to 1. The last two values show that
    // encoding puts no 0 to 1 limit on a level.
    for (double level : {0.1, 1.0 / 3.0, 5e-324, 0.000123456789, 0.9999999999999999, 123456.5, -2.75}) {
        auto line = encoded(H::AudioLevel{level});
        auto back = NDJSON::decodeEventLine(line);
        ASSERT_TRUE(back.ok()) << line;
        EXPECT_EQ(std::get<H::AudioLevel>(back.value().value).level, level) << line;
    }
}

// JSON has no notation for NaN or infinity. Encoding must report an error for them rather than
// write a substitute such as null, which a reader would take for a missing member.
TEST(NDJSONEncode, NonFiniteValuesFailTheEncoding) {
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(NDJSON::encodeLine(H::MeetingLevel{bad, 0}).ok());
        EXPECT_FALSE(NDJSON::encodeLine(H::Hotkey{HotkeyAction::pttUp, bad}).ok());
    }
}

TEST(NDJSONEncode, CommandsRoundTrip) {
    // The meeting has no device but a live flag, so an absent optional must not shift or drop the
    // one after it. StopCapture stands for commands without members.
    const ElectronToHelper commands[] = {
        E::SetHotkeys{HotkeyConfig{"rightOption", false, "fn+ctrl", "cmd+shift", 300}},
        E::StartMeeting{"m", "id", "/d", std::nullopt, true},
        E::GetBrowserUrl{"b", -5},
        E::StopCapture{},
    };
    for (const auto& command : commands) {
        auto line = NDJSON::encodeLine(command);
        ASSERT_TRUE(line.ok());
        EXPECT_EQ(decoded(line.value()), command) << line.value();
    }
    // Defaults are written out in full, so the receiver does not depend on having the same ones.
    EXPECT_EQ(
        NDJSON::encodeLine(ElectronToHelper(E::SetHotkeys{})).value(),
        R"({"config":{"command":"fn+ctrl","handsFreeDoubleTap":true,"minHoldMs":250,"prompt":"fn+shift","pushToTalk":"fn"},"type":"setHotkeys"})");
}

TEST(NDJSONDecode, EventsFailLikeCommands) {
    EXPECT_EQ(NDJSON::decodeEventLine(R"({"type":"pang"})").error().description,
              "unknown message type 'pang'");
    // The rules for members are the same as for commands: pong needs its requestId, whereas for
    // error it is optional, so null is accepted there.
    EXPECT_FALSE(NDJSON::decodeEventLine(R"({"type":"pong"})").ok());
    EXPECT_TRUE(
        NDJSON::decodeEventLine(R"({"type":"error","code":"c","message":"m","requestId":null})").ok());
}

}  // namespace
}  // namespace tolva::helper::ipc
