// The helper's host link, driven over its pipes like the host drives it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/HelperProcess.hpp"

namespace tolva::integration {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// Compared as a whole line, so a change of version, key order or spacing in the helper's first
// message has to be made here too.
constexpr std::string_view readyLine = R"({"helperVersion":"0.1.0","protocolVersion":1,"type":"ready"})";

// Only the presence of both variables counts, so one set to an empty string passes. The caller
// uses the answer to decide whether exact permission values can be demanded or just the shape of
// the line.
bool onDesktop() {
    return std::getenv("DISPLAY") != nullptr && std::getenv("PULSE_SERVER") != nullptr;
}

// Reads the three start-up lines.
void skipStartUp(HelperProcess& helper) {
    // Ready, micUsers and permissions, in that order. A helper that can't install its keyboard tap
    // sends a fourth line, hotkeysUnavailable, which this loop would leave for the next read. A
    // failed ASSERT returns from this function only, and the calling test carries on.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(helper.readLine()) << "start-up line " << i;
    }
}

TEST(HostLink, StartsWithReadyThenMicUsersThenPermissionsBeforeReadingInput) {
    HelperProcess helper;
    EXPECT_EQ(helper.readLine(), readyLine);
    // Whoever records from a microphone on this desktop: earlier tests may leave a recorder on it.
    auto micUsers = helper.readLine();
    ASSERT_TRUE(micUsers);
    EXPECT_THAT(*micUsers, StartsWith(R"({"apps":[)"));
    EXPECT_THAT(*micUsers, testing::EndsWith(R"(],"type":"micUsers"})"));
    auto permissions = helper.readLine();
    ASSERT_TRUE(permissions);
    EXPECT_THAT(*permissions, StartsWith(R"({"accessibility":)"));
    EXPECT_THAT(*permissions, testing::EndsWith(R"(,"type":"permissions"})"));
    EXPECT_THAT(*permissions, testing::Not(HasSubstr("requestId")));
    // Off the desktop the values depend on the machine, so only the shape checked above holds
    // there.
    if (onDesktop()) {
        EXPECT_EQ(
            *permissions,
            R"({"accessibility":"granted","inputMonitoring":"granted","microphone":"granted","type":"permissions"})");
    }
    EXPECT_EQ(helper.readLine(std::chrono::milliseconds(300)), std::nullopt) << "nothing more until asked";
}

TEST(HostLink, AnswersEachLineInOrderAndSkipsBlankOnes) {
    HelperProcess helper;
    skipStartUp(helper);
    // Two lines, one of spaces and a tab and one empty. Neither may be answered: the first answer
    // read below has to be the padded ping's.
    helper.write(" \t \n\n");
    // Leading blanks and a trailing tab and carriage return are tolerated around the JSON.
    helper.write("  {\"type\":\"ping\",\"requestId\":\"padded\"}\t\r\n");
    // Message types are case-sensitive. The line is otherwise readable, so its error can still
    // carry the request's id.
    helper.write("{\"type\":\"getcontext\",\"requestId\":\"r-1\"}\n");
    helper.write("not json\n");
    // The id is a number, not a string, so it isn't echoed and the error comes without one.
    helper.write("{\"type\":\"paste\",\"requestId\":5}\n");
    // The id must come back byte for byte: the non-ASCII letter as plain UTF-8, the slash without
    // a backslash.
    helper.write("{\"type\":\"ping\",\"requestId\":\"π/2\"}\n");
    EXPECT_EQ(helper.readLine(), R"({"requestId":"padded","type":"pong"})");
    EXPECT_EQ(
        helper.readLine(),
        R"({"code":"badMessage","message":"unknown message type 'getcontext'","requestId":"r-1","type":"error"})");
    auto notJson = helper.readLine();
    ASSERT_TRUE(notJson);
    EXPECT_THAT(*notJson, StartsWith(R"({"code":"badMessage","message":")"));
    EXPECT_THAT(*notJson, testing::Not(HasSubstr(R"("requestId":)")));
    // A missing line becomes an empty string, which fails the matcher instead of dereferencing an
    // empty optional.
    EXPECT_THAT(helper.readLine().value_or(""),
                testing::AllOf(HasSubstr("badMessage"), testing::Not(HasSubstr(R"("requestId":)"))));
    EXPECT_EQ(helper.readLine(), R"({"requestId":"π/2","type":"pong"})");
}

TEST(HostLink, HostileInputGivesOneBadMessageEachAndTheHelperGoesOn) {
    HelperProcess helper;
    skipStartUp(helper);
    // In order: a UTF-8 lead byte without its continuation byte, NUL bytes within and instead of a
    // message, a 10 MiB malformed number, brackets nested 100000 deep, a number with 400 zeros
    // that no double can hold, and a repeated key. The strings with NULs are built with explicit
    // lengths, because construction from a plain literal stops at the first one.
    const std::string lines[] = {
        "{\"type\":\"ping\",\"requestId\":\"\xc3\x28\"}",
        std::string("{\"type\":\"ping\",\"requestId\":\"a\0b\"}", 32),
        std::string("\0\0\0", 3),
        "{\"type\":\"paste\",\"requestId\":\"big\",\"text\":" + std::string(10 * 1024 * 1024, '7') + "x}",
        std::string(100000, '[') + std::string(100000, ']'),
        "{\"type\":\"ping\",\"requestId\":\"n\",\"x\":1" + std::string(400, '0') + "}",
        "{\"type\":\"ping\",\"requestId\":\"a\",\"requestId\":\"b\"}",
    };
    // Each answer is read before the next line goes out, which ties a failure to its input. The
    // messages show just the first 60 characters, as one line is over 10 MiB long.
    for (const auto& line : lines) {
        helper.writeLine(line);
        auto answer = helper.readLine(std::chrono::seconds(10));
        ASSERT_TRUE(answer) << line.substr(0, 60);
        EXPECT_THAT(*answer, HasSubstr(R"("code":"badMessage")")) << line.substr(0, 60);
    }
    // Also proves that no input was answered twice, since a surplus error would be read here in
    // place of the pong.
    helper.writeLine(R"({"type":"ping","requestId":"still here"})");
    EXPECT_EQ(helper.readLine(), R"({"requestId":"still here","type":"pong"})");
}

TEST(HostLink, EndOfInputHandlesTheLastLineThenShutsDownWithStatusZero) {
    HelperProcess helper;
    skipStartUp(helper);
    // The second ping has no line feed, so only the end of input can complete it.
    helper.write("{\"type\":\"ping\",\"requestId\":\"1\"}\n{\"type\":\"ping\",\"requestId\":\"no-lf\"}");
    helper.closeStdin();
    // The list is exact: both pongs in order and no further output before the helper ends.
    EXPECT_THAT(helper.readAll(),
                ElementsAre(R"({"requestId":"1","type":"pong"})", R"({"requestId":"no-lf","type":"pong"})"));
    EXPECT_EQ(helper.waitForExit(), 0);
    // The leading line feed pins the start of a log line, and matching only the end leaves earlier
    // log output free.
    EXPECT_THAT(
        helper.errorOutput(),
        testing::EndsWith("\n[tolva-helper] info: stdin closed\n[tolva-helper] info: shutting down\n"));
}

TEST(HostLink, ShutdownCommandExitsWithStatusZeroAfterEarlierAnswers) {
    HelperProcess helper;
    skipStartUp(helper);
    // The test doesn't close stdin, so the command itself has to end the helper. It gets no answer
    // of its own, and the pong queued before it must not be lost.
    helper.write("{\"type\":\"ping\",\"requestId\":\"before\"}\n{\"type\":\"shutdown\"}\n");
    EXPECT_THAT(helper.readAll(), ElementsAre(R"({"requestId":"before","type":"pong"})"));
    EXPECT_EQ(helper.waitForExit(), 0);
    EXPECT_THAT(helper.errorOutput(), testing::EndsWith("\n[tolva-helper] info: shutting down\n"));
}

TEST(HostLink, AClosedStandardOutputEndsTheHelperWithStatusZero) {
    HelperProcess helper;
    skipStartUp(helper);
    helper.closeStdout();
    // A closed pipe shows only when something is written to it, so the ping is there to make the
    // helper write.
    helper.writeLine(R"({"type":"ping","requestId":"into the void"})");
    EXPECT_EQ(helper.waitForExit(), 0);
    auto log = helper.errorOutput();
    // The reason after the colon is the system's wording and stays unchecked. Reaching this log
    // line at all means the broken pipe came back as a write error and did not kill the process by
    // signal.
    EXPECT_THAT(log, HasSubstr("\n[tolva-helper] error: stdout write failed: "));
    EXPECT_THAT(log, testing::EndsWith(" \u2014 exiting\n"));
}

TEST(HostLink, PlaySoundAndPermissionRequestsAnswerAsSpecified) {
    HelperProcess helper;
    skipStartUp(helper);
    // Playing a sound sends no answer, so the next line read must already belong to the permission
    // request.
    helper.writeLine(R"({"type":"playSound","sound":"start"})");
    helper.writeLine(R"({"type":"requestPermission","requestId":"acc","kind":"accessibility"})");
    auto answer = helper.readLine();
    ASSERT_TRUE(answer);
    EXPECT_THAT(*answer,
                testing::AllOf(StartsWith(R"({"accessibility":)"), HasSubstr(R"("requestId":"acc")")));
}

TEST(HostLink, WithoutADesktopTheHelperStartsReportsDeniedAndAnswers) {
    // The process id keeps test runs going on at the same time from sharing the directory.
    auto empty = std::filesystem::temp_directory_path() / ("tolva-empty-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    HelperProcess::Options options;
    options.environment = {{"XDG_RUNTIME_DIR", empty.string()}, {"HOME", empty.string()}};
    // Unsetting these is not enough alone: sound and Wayland clients also look for sockets in the
    // runtime directory, which is why that and the home directory point to an empty one.
    options.unset = {"DISPLAY",          "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "PULSE_RUNTIME_PATH",
                     "PULSE_STATE_PATH", "WAYLAND_DISPLAY"};
    HelperProcess helper(options);
    EXPECT_EQ(helper.readLine(), readyLine);
    // Whoever records from a microphone on this desktop: earlier tests may leave a recorder on it.
    auto micUsers = helper.readLine();
    ASSERT_TRUE(micUsers);
    EXPECT_THAT(*micUsers, StartsWith(R"({"apps":[)"));
    EXPECT_THAT(*micUsers, testing::EndsWith(R"(],"type":"micUsers"})"));
    EXPECT_EQ(
        helper.readLine(),
        R"({"accessibility":"denied","inputMonitoring":"denied","microphone":"denied","type":"permissions"})");
    // Comes unasked as a fourth start-up line and so has no requestId. It has to be read here, or
    // it would be counted among the answers below.
    EXPECT_EQ(
        helper.readLine(),
        "{\"code\":\"hotkeysUnavailable\",\"message\":\"Could not install the keyboard event tap (Input "
        "Monitoring permission needed)\",\"type\":\"error\"}");
    helper.writeLine(R"({"type":"getPermissions","requestId":"g"})");
    helper.writeLine(R"({"type":"requestPermission","requestId":"a","kind":"accessibility"})");
    helper.writeLine(R"({"type":"playSound","sound":"error"})");
    helper.writeLine(R"({"type":"ping","requestId":"p"})");
    // The permission request completes as a task of its own, so it may come after the later ping.
    std::vector<std::string> answers;
    // Four requests but three answers, as playSound sends none even when there is no sound server.
    for (int i = 0; i < 3; ++i) {
        answers.push_back(helper.readLine().value_or(""));
    }
    EXPECT_THAT(
        answers,
        testing::UnorderedElementsAre(
            R"({"accessibility":"denied","inputMonitoring":"denied","microphone":"denied","requestId":"g","type":"permissions"})",
            R"({"accessibility":"denied","inputMonitoring":"denied","microphone":"denied","requestId":"a","type":"permissions"})",
            R"({"requestId":"p","type":"pong"})"));
    helper.closeStdin();
    EXPECT_EQ(helper.waitForExit(), 0);
    const auto log = helper.errorOutput();
    // Each text stops after its colon because the rest depends on the system's error.
    for (const char* line :
         {"[tolva-helper] error: no X display (DISPLAY is not set): ",
          "[tolva-helper] error: no sound server: ", "[tolva-helper] error: no accessibility bus: "}) {
        EXPECT_THAT(log, HasSubstr(line)) << "one line says what is missing and what it takes";
    }
    // The helper has exited by now, so nothing still uses the directory.
    std::filesystem::remove_all(empty);
}

}  // namespace
}  // namespace tolva::integration
