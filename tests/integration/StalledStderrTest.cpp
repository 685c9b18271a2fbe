// The helper with a host that does not read its standard error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/HelperProcess.hpp"

namespace tolva::integration {
namespace {

using testing::EndsWith;
using testing::HasSubstr;

HelperProcess startWithFullStderr() {
    HelperProcess::Options options;
    options.fullStderr = true;
    return HelperProcess(options);
}

TEST(StalledStderr, TheHelperAnswersAndExitsWhileNobodyReadsStandardError) {
    auto helper = startWithFullStderr();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(helper.readLine()) << "start-up line " << i;
    }
    // On a display the start has logged "event tap installed" into the full pipe by now.
    for (const char* id : {"1", "2", "3"}) {
        helper.writeLine(std::string(R"({"type":"ping","requestId":")") + id + "\"}");
        EXPECT_EQ(helper.readLine(), std::string(R"({"requestId":")") + id + R"(","type":"pong"})");
    }
    // "stdin closed" and "shutting down" cannot be written, yet they do not hold up the exit.
    helper.closeStdin();
    EXPECT_EQ(helper.waitForExit(), 0);
}

TEST(StalledStderr, HeldLinesAreWrittenOnceTheHostReadsAgainAndAnExitWritesItsLastLines) {
    auto helper = startWithFullStderr();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(helper.readLine()) << "start-up line " << i;
    }
    helper.writeLine(R"({"type":"ping","requestId":"p"})");
    EXPECT_EQ(helper.readLine(), R"({"requestId":"p","type":"pong"})");
    if (std::getenv("DISPLAY") != nullptr) {
        EXPECT_TRUE(helper.waitForErrorOutput("[tolva-helper] info: event tap installed\n"));
    } else {
        helper.errorOutput();  // makes room
    }
    helper.closeStdin();
    EXPECT_EQ(helper.waitForExit(), 0);
    EXPECT_THAT(helper.errorOutput(),
                EndsWith("\n[tolva-helper] info: stdin closed\n[tolva-helper] info: shutting down\n"));
}

}  // namespace
}  // namespace tolva::integration
