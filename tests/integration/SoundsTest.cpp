// Feedback sounds on the real binary: playing them never holds up the helper's answers.

#include <gtest/gtest.h>

#include <string>

#include "support/DesktopService.hpp"
#include "support/HelperProcess.hpp"

namespace tolva::integration {
namespace {

void expectPong(HelperProcess& helper, const std::string& id) {
    helper.writeLine(R"({"type":"ping","requestId":")" + id + "\"}");
    EXPECT_EQ(helper.readLine(), R"({"requestId":")" + id + R"(","type":"pong"})");
}

TEST(Sounds, PlayingNeverHoldsUpTheNextCommandEvenWithTheSoundServerStopped) {
    auto soundServer = findDesktopService(DesktopService::soundServer);
    if (!soundServer) {
        GTEST_SKIP() << "needs the headless desktop (scripts/desktop-session)";
    }
    HelperProcess helper;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(helper.readLine()) << "start-up line " << i;
    }
    {
        // The first sound also connects to the server: that must not happen on the thread that answers.
        StoppedProcess stopped(*soundServer);
        helper.writeLine(R"({"type":"playSound","sound":"start"})");
        helper.writeLine(R"({"type":"playSound","sound":"stop"})");
        expectPong(helper, "while stopped");
    }
    std::string burst;
    for (int i = 0; i < 1000; ++i) {
        static constexpr const char* sounds[] = {"start", "stop", "error"};
        burst += std::string(R"({"type":"playSound","sound":")") + sounds[i % 3] + "\"}\n";
    }
    helper.write(burst);
    expectPong(helper, "after 1000 sounds");
    helper.closeStdin();
    EXPECT_EQ(helper.waitForExit(), 0);
}

}  // namespace
}  // namespace tolva::integration
