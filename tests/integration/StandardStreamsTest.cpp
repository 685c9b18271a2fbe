// The helper's standard streams in the states a host may hand them over in, and input it must survive.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/HelperProcess.hpp"

namespace tolva::integration {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// In bytes, 8 × 1,048,576 = 8388608, the same number the refusal message below spells out.
constexpr std::size_t maxLine = 8 << 20;

// Answers are read in order, so these three lines must go first or every later comparison is off
// by three. A failed ASSERT here leaves only this function; the calling test runs on.
void skipStartUp(HelperProcess& helper) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(helper.readLine()) << "start-up line " << i;
    }
}

TEST(StandardStreams, ALineOverTheLimitIsRefusedUnreadAndOneJustUnderItIsDecoded) {
    HelperProcess helper;
    skipStartUp(helper);
    std::string under = R"({"type":"paste","requestId":"under","text":")";
    // The filler takes what the prefix and the two closing characters leave, so the JSON comes to
    // exactly maxLine bytes.
    under += std::string(maxLine - under.size() - 2, 'a') + "\"}";
    helper.writeLine(under);
    EXPECT_THAT(helper.readLine(10s).value_or(""), HasSubstr(R"("requestId":"under")"));

    // Written in pieces, CR LF at the end: the helper never holds it whole.
    const std::string piece(1 << 20, 'x');
    helper.write(R"({"type":"paste","requestId":"over","text":")");
    // Nine pieces of 1 MiB make 9437184 bytes, past the limit whatever the prefix adds.
    for (int i = 0; i < 9; ++i) {
        helper.write(piece);
    }
    helper.write("\"}\r\n");
    // The error carries no requestId although the line had one. The pong right after it shows that
    // the rest of the long line was dropped, not answered as further lines.
    EXPECT_EQ(helper.readLine(10s),
              R"({"code":"badMessage","message":"line longer than 8388608 bytes","type":"error"})");
    helper.writeLine(R"({"type":"ping","requestId":"after"})");
    EXPECT_EQ(helper.readLine(), R"({"requestId":"after","type":"pong"})");
}

TEST(StandardStreams, NonBlockingStreamsAreWaitedOnNotTakenForTheirEnd) {
    HelperProcess::Options options;
    options.nonBlockingStreams = true;
    HelperProcess helper(options);
    skipStartUp(helper);
    std::this_thread::sleep_for(300ms);  // an empty non-blocking standard input is not its end
    // More answers than the pipe holds while nobody reads: the helper waits for the reader.
    constexpr int pings = 4000;
    std::string burst;
    // The 4000 pongs come to about 139 kB, while a Linux pipe holds 64 KiB by default.
    for (int i = 0; i < pings; ++i) {
        burst += R"({"type":"ping","requestId":")" + std::to_string(i) + "\"}\n";
    }
    helper.write(burst);
    std::this_thread::sleep_for(1s);
    for (int i = 0; i < pings; ++i) {
        // Matching every id in order shows that no answer was lost, cut or repeated while the pipe
        // was full.
        ASSERT_EQ(helper.readLine(), R"({"requestId":")" + std::to_string(i) + R"(","type":"pong"})") << i;
    }
    helper.writeLine(R"({"type":"shutdown"})");
    EXPECT_EQ(helper.waitForExit(), 0);
}

TEST(StandardStreams, AStreamClosedAtExecIsNotReusedForAnythingElse) {
    {
        HelperProcess::Options options;
        // POSIX gives a newly opened file the lowest free descriptor, so without a guard it could
        // become number 1 and receive the answers.
        options.closedAtExec = {1};
        HelperProcess helper(options);
        EXPECT_EQ(helper.waitForExit(), 0) << "the first write fails";
        EXPECT_THAT(helper.errorOutput(), HasSubstr("[tolva-helper] error: stdout write failed: "));
    }
    {
        HelperProcess::Options options;
        options.closedAtExec = {0};
        HelperProcess helper(options);
        skipStartUp(helper);
        EXPECT_EQ(helper.waitForExit(), 0) << "no input is the end of input";
        EXPECT_THAT(helper.errorOutput(), HasSubstr("[tolva-helper] info: stdin closed\n"));
    }
}

TEST(StandardStreams, ANumberBeyondRangeInAnIgnoredMemberKeepsTheRequestIdOfTheError) {
    HelperProcess helper;
    skipStartUp(helper);
    // A double ends near 1.8e308, so 1e400 does not fit.
    helper.writeLine(R"({"type":"ping","requestId":"big","x":1e400})");
    auto answer = helper.readLine().value_or("");
    EXPECT_THAT(answer, HasSubstr(R"("code":"badMessage")"));
    EXPECT_THAT(answer, HasSubstr(R"("requestId":"big")"));
}

}  // namespace
}  // namespace tolva::integration
