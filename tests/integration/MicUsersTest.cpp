// The microphone users as the real binary reports them on the headless desktop: recorders of the virtual
// microphone come and go, a recorder of what the speakers play is never one, and one process with two
// recorders is one entry. The recorders are started detached, so that they are not the host's children
// (the host's children are the application's own and never listed).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/HelperProcess.hpp"
#include "support/StartDetached.hpp"

namespace tolva::integration {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

// Earlier tests on the same desktop may leave a recorder on the microphone (a reader that followed a
// change of the default source): each test compares with the list at its start.
class MicUsers : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("PULSE_SERVER") == nullptr) {
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop-session)";
        }
        first = nextMicUsers();
        ASSERT_TRUE(first) << "the list at start";
    }
    void TearDown() override {
        for (int pid : started) {
            ::kill(pid, SIGTERM);
        }
    }

    int start(const std::string& command) {
        int pid = startDetached(command);
        EXPECT_GT(pid, 0) << command;
        started.push_back(pid);
        return pid;
    }

    // The next `micUsers` line within `timeout`.
    std::optional<std::string> nextMicUsers(std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto line = helper.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
            if (line && line->find("\"type\":\"micUsers\"") != std::string::npos) {
                return line;
            }
        }
        return std::nullopt;
    }

    static std::string entry(int pid, const std::string& name) {
        return "\"name\":\"" + name + "\",\"pid\":" + std::to_string(pid) + "}";
    }

    HelperProcess helper;
    std::optional<std::string> first;
    std::vector<int> started;
};

TEST_F(MicUsers, ARecorderOfTheMicrophoneAppearsWithItsPidAndNameAndItsExitEmptiesTheList) {
    const int pid = start("parecord -d mic --raw /dev/null");
    auto listed = nextMicUsers();
    ASSERT_TRUE(listed);
    // parecord is a link to pacat: the application is the executable that runs.
    EXPECT_THAT(*listed, HasSubstr("{\"bundleId\":\"pacat\"," + entry(pid, "pacat")));
    EXPECT_TRUE(helper.waitForErrorOutput("\"pacat [pacat " + std::to_string(pid) + "]\""));

    ::kill(pid, SIGTERM);
    auto emptied = nextMicUsers();
    ASSERT_TRUE(emptied);
    EXPECT_EQ(*emptied, *first) << "back to the list at start";
}

TEST_F(MicUsers, ARecorderOfASinkMonitorIsNeverListed) {
    const int monitorPid = start("parecord -d spk.monitor --raw /dev/null");
    // Then a microphone recorder, so that a report is sure to follow both.
    const int micPid = start("parecord -d mic --raw /dev/null");
    auto listed = nextMicUsers();
    ASSERT_TRUE(listed);
    EXPECT_THAT(*listed, HasSubstr(entry(micPid, "pacat")));
    EXPECT_THAT(*listed, Not(HasSubstr(std::to_string(monitorPid))));
    ::kill(micPid, SIGTERM);
    auto emptied = nextMicUsers();
    ASSERT_TRUE(emptied);
    EXPECT_EQ(*emptied, *first) << "the monitor's recorder still runs";
}

TEST_F(MicUsers, TwoRecordersInOneProcessAreOneEntry) {
    const int pid = start(std::string(TOLVA_TWO_RECORDERS_PATH) + " mic");
    auto listed = nextMicUsers();
    ASSERT_TRUE(listed);
    const std::string one = "{\"bundleId\":\"two_recorders\"," + entry(pid, "two_recorders");
    ASSERT_THAT(*listed, HasSubstr(one));
    EXPECT_THAT(listed->substr(listed->find(one) + one.size()), Not(HasSubstr(std::to_string(pid))));
    EXPECT_FALSE(nextMicUsers(1s)) << "its second stream changes nothing";
}

}  // namespace
}  // namespace tolva::integration
