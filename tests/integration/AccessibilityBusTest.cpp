// The accessibility permission while the session bus or the accessibility bus launcher does not answer
// (stopped with SIGSTOP): the helper keeps answering, and reports the status once they are back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "platform/linux/AccessibilityBus.hpp"
#include "support/Eventually.hpp"
#include "support/HelperProcess.hpp"

namespace tolva::integration {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

// Without both variables there is no desktop to test against, and the fixtures skip instead of
// failing.
bool onDesktop() {
    return std::getenv("DISPLAY") != nullptr && std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
}

// Returns standard output alone. A command that cannot start or fails is not reported, so callers
// must judge by the text; an empty string is a possible result.
std::string shell(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
            output += chunk;
        }
        pclose(pipe);
    }
    return output;
}

// The process that owns a name on the session bus (the bus itself owns org.freedesktop.DBus).
pid_t ownerOf(const std::string& name) {
    auto reply = shell(
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
        "org.freedesktop.DBus.GetConnectionUnixProcessID string:" +
        name);
    // The pid follows "uint32 ", which is 7 characters long: from "uint32 4711" the number 4711 is
    // parsed. A name without an owner gives no such text and results in -1.
    auto at = reply.find("uint32 ");
    return at == std::string::npos ? -1 : static_cast<pid_t>(std::stol(reply.substr(at + 7)));
}

// With --print-reply, dbus-send waits for the reply, so the switch has normally been handled by
// the time this returns.
void setAccessibilityEnabled(bool on) {
    shell(std::string("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                      "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                      "variant:boolean:") +
          (on ? "true" : "false"));
}

// Matches answers and unprompted reports alike; tests tell them apart by whether the line has a
// requestId.
bool isPermissions(const std::string& line) {
    return line.find(R"("type":"permissions")") != std::string::npos;
}

// Reads lines until one matches; every line read on the way is kept in `seen`.
std::optional<std::string> readUntil(HelperProcess& helper,
                                     const std::function<bool(const std::string&)>& match,
                                     std::chrono::milliseconds timeout, std::vector<std::string>& seen) {
    // One deadline covers the whole search, so a stream of lines that do not match cannot prolong
    // it.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a millisecond left counts as timed out.
        if (left <= 0ms) {
            return std::nullopt;
        }
        auto line = helper.readLine(left);
        if (!line) {
            return std::nullopt;
        }
        // Stored before the test for a match, so `seen` ends with the matching line; the count of
        // answers below depends on that.
        seen.push_back(*line);
        if (match(*line)) {
            return line;
        }
    }
}

struct StoppedService {
    const char* label;
    const char* busName;
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the struct's
// raw bytes.
void PrintTo(const StoppedService& service, std::ostream* out) {
    *out << service.label;
}

// Two different stalls: with the bus stopped no message gets through at all, with the launcher
// stopped the bus still works but calls to org.a11y.Bus stay unanswered.
const StoppedService stoppedServices[] = {
    {"sessionBus", "org.freedesktop.DBus"},
    {"launcher", "org.a11y.Bus"},
};

// Stops services of the desktop for a test; they always run again afterwards.
class ServiceStop : public testing::Test {
  protected:
    void SetUp() override {
        if (!onDesktop()) {
            GTEST_SKIP() << "needs the headless desktop";
        }
    }
    // Also runs after a failed assertion, which matters because a session bus left stopped would
    // block the rest of the desktop and the tests that follow.
    void TearDown() override { resume(); }

    void stop(pid_t pid) {
        // On failure this returns before the pid is recorded, so `resume` continues just the
        // processes that were really stopped.
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        stopped_.push_back(pid);
    }
    void resume() {
        for (pid_t pid : stopped_) {
            kill(pid, SIGCONT);
        }
        // Cleared so that the call in TearDown does nothing after a test has resumed the services
        // itself.
        stopped_.clear();
    }

  private:
    std::vector<pid_t> stopped_;
};

class AccessibilityStall : public ServiceStop, public testing::WithParamInterface<StoppedService> {
  protected:
    void SetUp() override {
        ServiceStop::SetUp();
        // GTEST_SKIP in the base returns from the base's SetUp alone, so the skip has to be
        // checked again here.
        if (IsSkipped()) {
            return;
        }
        // Looked up before anything is stopped: once the bus stands still, it can no longer tell
        // who owns a name.
        pid_ = ownerOf(GetParam().busName);
        // Rules out the -1 of a failed look-up, which kill would take as every process the test
        // may signal, and also pid 1.
        ASSERT_GT(pid_, 1) << GetParam().busName;
    }
    void stop() { ServiceStop::stop(pid_); }

    pid_t pid_ = -1;
};

TEST_P(AccessibilityStall, WhileStoppedCommandsAreAnsweredAndARequestDoesNotHoldUpLaterOnes) {
    HelperProcess helper;
    // Takes the start-up lines off the stream, so that they do not end up in `seen`.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(helper.readLine()) << "start-up line " << i;
    }
    stop();
    helper.writeLine(R"({"type":"ping","requestId":"p0"})");
    helper.writeLine(R"({"type":"getPermissions","requestId":"g"})");
    helper.writeLine(R"({"type":"requestPermission","requestId":"r","kind":"accessibility"})");
    // Each ping goes out only once the previous one is answered: a main loop held up by the request
    // would answer the request right after the first of them.
    constexpr int pings = 20;
    std::vector<std::string> seen;
    auto isAnswer = [](const std::string& line) {
        return line.find(R"("requestId":")") != std::string::npos;
    };
    // Reading up to the answer to `g` also collects the pong for `p0`, which was sent earlier.
    ASSERT_TRUE(readUntil(
        helper, [](const std::string& line) { return line.find(R"("requestId":"g")") != std::string::npos; },
        5s, seen));
    for (int i = 1; i <= pings; ++i) {
        std::string pong = R"({"requestId":"p)" + std::to_string(i) + R"(","type":"pong"})";
        helper.writeLine(R"({"type":"ping","requestId":"p)" + std::to_string(i) + R"("})");
        ASSERT_TRUE(readUntil(
            helper, [&pong](const std::string& line) { return line == pong; }, 5s, seen))
            << pong;
    }
    auto isRequestAnswer = [](const std::string& line) {
        return line.find(R"("requestId":"r")") != std::string::npos;
    };
    // The answer may already have been read while waiting for a pong; reading on would then wait
    // for a second one that does not come. The order is checked below.
    if (std::none_of(seen.begin(), seen.end(), isRequestAnswer)) {
        ASSERT_TRUE(readUntil(helper, isRequestAnswer, 5s, seen))
            << "the request is answered within its bound";
    }
    std::vector<std::string> answers;
    std::copy_if(seen.begin(), seen.end(), std::back_inserter(answers), isAnswer);
    // 23 answers: the 20 pings of the loop plus `p0`, `g` and `r`. Unprompted reports carry no
    // requestId and are filtered out, so they cannot disturb the count or the positions.
    ASSERT_EQ(answers.size(), pings + 3u) << testing::PrintToString(answers);
    EXPECT_EQ(answers[0], R"({"requestId":"p0","type":"pong"})");
    EXPECT_THAT(answers[1],
                testing::AllOf(HasSubstr(R"("requestId":"g")"), HasSubstr(R"("type":"permissions")")));
    EXPECT_THAT(answers.back(),
                testing::AllOf(HasSubstr(R"("requestId":"r")"), HasSubstr(R"("type":"permissions")")))
        << "every ping sent after the request is answered before it: " << testing::PrintToString(answers);

    resume();
    // Once the service answers again, the status is read again: the answer or a later poll says granted.
    helper.writeLine(R"({"type":"getPermissions","requestId":"after"})");
    // The answer to `after` may still show the old status if the service has not been read again
    // by then, so an unprompted report that follows is accepted too. Lines with another requestId
    // do not count.
    EXPECT_TRUE(readUntil(
        helper,
        [](const std::string& line) {
            return isPermissions(line) && line.find(R"("accessibility":"granted")") != std::string::npos &&
                   (line.find("requestId") == std::string::npos ||
                    line.find(R"("requestId":"after")") != std::string::npos);
        },
        8s, seen));
}

TEST_P(AccessibilityStall, StoppedBeforeStartTheHelperStartsDeniedThenReportsGrantedOnceItAnswers) {
    // Stopped before the helper exists, so that its very first contact meets a service that does
    // not answer.
    stop();
    HelperProcess helper;
    std::vector<std::string> startUp;
    for (int i = 0; i < 3; ++i) {
        // The limit applies to each line: start-up may not wait for the stalled service much
        // longer than that.
        auto line = helper.readLine(1500ms);
        ASSERT_TRUE(line) << "start-up line " << i;
        startUp.push_back(*line);
    }
    EXPECT_THAT(startUp[0], HasSubstr(R"("type":"ready")"));
    // Relies on `accessibility` being the first key of the line.
    EXPECT_THAT(startUp[2], testing::StartsWith(R"({"accessibility":"denied",)"));
    EXPECT_THAT(startUp[2], Not(HasSubstr("requestId")));
    helper.writeLine(R"({"type":"ping","requestId":"p"})");
    std::vector<std::string> seen;
    // A pong within a second shows that the main loop is not held up by the stalled service.
    EXPECT_TRUE(readUntil(
        helper, [](const std::string& line) { return line == R"({"requestId":"p","type":"pong"})"; }, 1s,
        seen));

    resume();
    auto granted = readUntil(
        helper,
        [](const std::string& line) {
            // No request for permissions was sent, and a line with a requestId is refused, so this
            // has to be a report the helper makes by itself.
            return isPermissions(line) && line.find("requestId") == std::string::npos &&
                   line.find(R"("accessibility":"granted")") != std::string::npos;
        },
        8s, seen);
    EXPECT_TRUE(granted) << "the poll reports accessibility once the bus answers";
}

// The labels become the ends of the test names, as in Services/AccessibilityStall.<test>/launcher;
// GoogleTest wants them unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(Services, AccessibilityStall, testing::ValuesIn(stoppedServices),
                         [](const auto& service) { return std::string(service.param.label); });

// Switched off by someone else, the poll reports it; a request switches it on again and its answer
// already shows the new status.
class AccessibilitySwitch : public testing::Test {
  protected:
    void SetUp() override {
        if (!onDesktop()) {
            GTEST_SKIP() << "needs the headless desktop";
        }
    }
    // The switch belongs to the whole desktop and outlasts the helper, so it is turned on again
    // even when the test fails halfway.
    void TearDown() override { setAccessibilityEnabled(true); }
};

TEST_F(AccessibilitySwitch, ThePollReportsAChangeAndARequestEnablesIt) {
    HelperProcess helper;
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(helper.readLine()) << "start-up line " << i;
    }
    // Switched off after the start-up lines, so that the denied status arrives as a change and not
    // as the initial report.
    setAccessibilityEnabled(false);
    auto denied = readUntil(
        helper,
        [](const std::string& line) {
            return isPermissions(line) && line.find(R"("accessibility":"denied")") != std::string::npos;
        },
        5s, seen);
    ASSERT_TRUE(denied) << "the poll reports the change";
    EXPECT_THAT(*denied, Not(HasSubstr("requestId")));

    helper.writeLine(R"({"type":"requestPermission","requestId":"a","kind":"accessibility"})");
    auto answer = readUntil(
        helper, [](const std::string& line) { return line.find(R"("requestId":"a")") != std::string::npos; },
        5s, seen);
    ASSERT_TRUE(answer);
    EXPECT_THAT(*answer, testing::StartsWith(R"({"accessibility":"granted",)"));
}

// The object on its own: destroyed while the bus does not answer, it ends at once and drops what is
// unanswered.
using AccessibilityBusObject = ServiceStop;

TEST_F(AccessibilityBusObject, AnswersFromKeptStateAndIsDestroyedWhileTheBusIsStopped) {
    pid_t session = ownerOf("org.freedesktop.DBus");
    ASSERT_GT(session, 1);
    // Declared outside the block, so that it outlives the bus object and could still be counted up
    // during destruction; atomic in case the callback comes from another thread.
    std::atomic<int> late = 0;
    {
        platform::linuxdesktop::AccessibilityBus bus;
        bus.waitForFirstAnswer(std::chrono::steady_clock::now() + 5s);
        EXPECT_TRUE(bus.enabled());
        EXPECT_THAT(bus.address(), testing::StartsWith("unix:"));
        std::promise<void> answered;
        bus.enable([&answered] { answered.set_value(); });
        // Waits for the callback first, so that the enabled state checked next, and kept once the
        // bus is stopped, is settled.
        EXPECT_EQ(answered.get_future().wait_for(5s), std::future_status::ready);
        EXPECT_TRUE(bus.enabled());

        stop(session);
        bus.enable([&late] { ++late; });
        EXPECT_TRUE(bus.enabled()) << "answered from the kept state";
    }
    EXPECT_EQ(late, 0) << "a request still unanswered at destruction is never answered";
    {
        // Its first connection attempt never authenticates.
        platform::linuxdesktop::AccessibilityBus stalled;
        // The bus stays stopped until TearDown, so no answer can come and the wait has to end by
        // its 100 ms deadline.
        stalled.waitForFirstAnswer(std::chrono::steady_clock::now() + 100ms);
        EXPECT_FALSE(stalled.enabled());
    }
}

// A session bus of the test's own, so that it can go away: the object reconnects when it is back and
// finds the launcher that starts on it.
class AccessibilityBusReconnection : public testing::Test {
  protected:
    void SetUp() override {
        if (!onDesktop()) {
            GTEST_SKIP() << "needs the headless desktop";
        }
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override {
        // The launcher ends first, while its bus is still there; the directory goes last because
        // it holds the bus's socket.
        if (launcher_) {
            kill(launcher_->pid(), SIGTERM);
            launcher_->waitForExit();
        }
        bus_.reset();
        std::filesystem::remove_all(directory_);
    }

    void startBus() {
        // A socket file left by the previous bus would satisfy the wait below at once, before the
        // new daemon listens.
        std::filesystem::remove(socket_);
        HelperProcess::Options options;
        // With --nofork the daemon stays the process that `bus_` holds, so resetting `bus_` can
        // take the bus away.
        options.command = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_};
        bus_ = std::make_unique<HelperProcess>(options);
        ASSERT_TRUE(eventually([this] { return std::filesystem::exists(socket_); }));
    }
    void startLauncher() {
        HelperProcess::Options options;
        options.command = {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"};
        options.environment = {{"DBUS_SESSION_BUS_ADDRESS", address_}};
        // Without a display it leaves the desktop's own accessibility bus address where it is.
        options.unset = {"DISPLAY"};
        launcher_ = std::make_unique<HelperProcess>(options);
    }
    // The pid keeps test processes that run at the same time apart. The next two members are built
    // from this one, so their order of declaration matters.
    std::filesystem::path directory_ =
        std::filesystem::temp_directory_path() / ("tolva-a11y-" + std::to_string(getpid()));
    std::filesystem::path socket_ = directory_ / "bus";
    std::string address_ = "unix:path=" + socket_.string();
    std::unique_ptr<HelperProcess> bus_;
    std::unique_ptr<HelperProcess> launcher_;
};

TEST_F(AccessibilityBusReconnection, ReconnectsWhenTheSessionBusIsBackAndSeesItsLauncher) {
    startBus();
    // Takes the address of the test's own bus, so the desktop's session bus plays no part.
    platform::linuxdesktop::AccessibilityBus accessibility(address_);
    accessibility.waitForFirstAnswer(std::chrono::steady_clock::now() + 5s);
    EXPECT_FALSE(accessibility.enabled()) << "no launcher on this bus";
    EXPECT_EQ(accessibility.address(), "");

    // Ended explicitly before the restart: the assignment in `startBus` would start the new daemon
    // on the same address before destroying the old one.
    bus_.reset();
    startBus();
    startLauncher();
    // The same object is still in use, so an address can appear only if it has connected again by
    // itself and found the launcher.
    EXPECT_TRUE(eventually([&] { return !accessibility.address().empty(); }))
        << "the launcher answers over a new connection";
    std::promise<void> answered;
    accessibility.enable([&answered] { answered.set_value(); });
    ASSERT_EQ(answered.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(accessibility.enabled());
}

}  // namespace
}  // namespace tolva::integration
