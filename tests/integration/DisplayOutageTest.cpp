// The helper and its X backend while the X server is stopped (SIGSTOP) or restarted: nothing on the main
// thread waits for the server, the input-monitoring permission follows the server, the keyboard tap comes
// back with it, and no descriptor is left behind. Each test runs its own Xvfb, so stopping it disturbs no
// other test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "helper/ipc/NDJSON.hpp"
#include "platform/Timer.hpp"
#include "platform/linux/GLibMainLoop.hpp"
#include "platform/linux/X11Connector.hpp"
#include "platform/linux/X11Pasteboard.hpp"
#include "platform/linux/XInputAccess.hpp"
#include "platform/linux/XkbKeyLayout.hpp"
#include "support/Eventually.hpp"
#include "support/HelperProcess.hpp"
#include "tolva-helper/Keystrokes.hpp"

namespace tolva::integration {
namespace {

using namespace std::chrono_literals;
using helper::ipc::HelperToElectron;
using helper::ipc::HotkeyAction;
using helper::ipc::PermissionState;

// An Xvfb of the test's own, on a free display number that stays the same across restarts.
class PrivateDisplay {
  public:
    PrivateDisplay() { start(""); }
    ~PrivateDisplay() {
        resume();
        terminate();
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    const std::string& name() const { return name_; }
    bool running() const { return pid_ > 0; }
    void stop() { ::kill(pid_, SIGSTOP); }
    void resume() {
        if (pid_ > 0) {
            ::kill(pid_, SIGCONT);
        }
    }
    // A new server on the same display number; clients of the old one lose their connections.
    void restart() {
        terminate();
        start(name_);
    }
    // Runs a shell command with DISPLAY set to this display.
    int run(const std::string& command) const {
        return std::system(("DISPLAY=" + name_ + " " + command).c_str());
    }

  private:
    void start(const std::string& name) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::setsid();
            std::string fd = std::to_string(ready[1]);
            std::vector<const char*> args = {"Xvfb"};
            if (!name.empty()) {
                args.push_back(name.c_str());
            }
            for (const char* arg :
                 {"-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", "640x480x24"}) {
                args.push_back(arg);
            }
            args.push_back(nullptr);
            std::freopen("/dev/null", "w", stderr);
            ::execvp("Xvfb", const_cast<char* const*>(args.data()));
            ::_exit(127);
        }
        ::close(ready[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        pollfd descriptor{ready[0], POLLIN, 0};
        char c;
        while (::poll(&descriptor, 1, 10000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(ready[0]);
        if (number.empty()) {
            terminate();
            return;
        }
        name_ = ":" + number;
        run("setxkbmap us");
    }

    void terminate() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
    std::string name_;
};

class DisplayOutage : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop-session)";
        }
        ASSERT_TRUE(display.running()) << "Xvfb did not start";
    }
    // Always let the server run again, whatever failed: a stopped server would hang every client.
    void TearDown() override { display.resume(); }

    std::unique_ptr<HelperProcess> startHelper() {
        HelperProcess::Options options;
        options.environment["DISPLAY"] = display.name();
        return std::make_unique<HelperProcess>(options);
    }

    static std::optional<HelperToElectron::Value> decode(const std::optional<std::string>& line) {
        if (!line) {
            return std::nullopt;
        }
        auto event = helper::ipc::NDJSON::decodeEventLine(*line);
        if (!event.ok()) {
            return std::nullopt;
        }
        return event.value().value;
    }

    // Reads events until a `permissions` event arrives; its input-monitoring state, or none.
    static std::optional<PermissionState> nextInputMonitoring(HelperProcess& helper,
                                                              std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            auto event = decode(helper.readLine(std::max(left, 1ms)));
            if (!event) {
                continue;
            }
            if (const auto* permissions = std::get_if<HelperToElectron::Permissions>(&*event)) {
                return permissions->inputMonitoring;
            }
        }
        return std::nullopt;
    }

    // A ping is answered while the loop is free; the bound only separates "answered" from "stuck".
    static void expectPingAnswered(HelperProcess& helper, const std::string& id) {
        helper.writeLine(R"({"type":"ping","requestId":")" + id + R"("})");
        std::optional<std::string> line;
        do {
            line = helper.readLine(500ms);
        } while (line && line->find("pong") == std::string::npos);
        EXPECT_EQ(line, R"({"requestId":")" + id + R"(","type":"pong"})");
    }

    // Holds the right Alt key (push-to-talk) and expects pttDown then pttUp.
    void expectPushToTalkWorks(HelperProcess& helper) {
        helper.writeLine(R"({"type":"setHotkeys","config":{"pushToTalk":"rightOption","minHoldMs":100}})");
        expectPingAnswered(helper, "configured");
        ASSERT_EQ(display.run(std::string(TOLVA_XKEYS_PATH) + " +108 300 -108"), 0);
        std::vector<HotkeyAction> actions;
        while (auto event = decode(helper.readLine(700ms))) {
            if (const auto* hotkey = std::get_if<HelperToElectron::Hotkey>(&*event)) {
                actions.push_back(hotkey->action);
            }
        }
        EXPECT_THAT(actions, testing::ElementsAre(HotkeyAction::pttDown, HotkeyAction::pttUp));
    }

    static std::size_t descriptors(pid_t pid) {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
            ++count;
        }
        return count;
    }

    PrivateDisplay display;
};

TEST_F(DisplayOutage, AServerStoppedBeforeStartDelaysNothingAndItsReturnBringsTheHotkeysBack) {
    display.stop();
    auto helper = startHelper();
    const auto started = std::chrono::steady_clock::now();
    auto ready = decode(helper->readLine(2s));
    ASSERT_TRUE(ready && std::holds_alternative<HelperToElectron::Ready>(*ready));
    EXPECT_EQ(nextInputMonitoring(*helper, 2s), PermissionState::denied) << "not available while stopped";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms) << "start-up waits at most briefly";
    expectPingAnswered(*helper, "while-stopped");

    display.resume();
    EXPECT_EQ(nextInputMonitoring(*helper, 5s), PermissionState::granted);
    expectPushToTalkWorks(*helper);
}

TEST_F(DisplayOutage, AServerStoppedWhileRunningLeavesPingsAndThePollUnblocked) {
    auto helper = startHelper();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(helper->readLine()) << "start-up line " << i;
    }
    display.stop();
    // Pings across several permission polls.
    for (int i = 0; i < 12; ++i) {
        expectPingAnswered(*helper, "stopped-" + std::to_string(i));
        std::this_thread::sleep_for(200ms);
    }
    display.resume();
    expectPushToTalkWorks(*helper);
}

TEST_F(DisplayOutage, ARestartedServerIsReportedAndLeavesNoDescriptorBehind) {
    auto helper = startHelper();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(helper->readLine()) << "start-up line " << i;
    }
    expectPingAnswered(*helper, "settled");
    std::this_thread::sleep_for(300ms);  // the connector refills its spare connections
    const auto before = descriptors(helper->pid());

    for (int restart = 0; restart < 2; ++restart) {
        display.restart();
        ASSERT_TRUE(display.running());
        EXPECT_EQ(nextInputMonitoring(*helper, 5s), PermissionState::denied) << "restart " << restart;
        EXPECT_EQ(nextInputMonitoring(*helper, 5s), PermissionState::granted) << "restart " << restart;
        if (HasFailure()) {
            auto status = helper->waitForExit(100ms);
            FAIL() << "the helper's log:\n"
                   << helper->errorOutput()
                   << "exit status: " << (status ? std::to_string(*status) : "running");
        }
    }
    expectPushToTalkWorks(*helper);
    EXPECT_TRUE(eventually([&] { return descriptors(helper->pid()) == before; }))
        << before << " descriptors before, " << descriptors(helper->pid()) << " after";
}

TEST_F(DisplayOutage, TheKeyLayoutAnswersWhileTheServerIsStoppedAndFollowsALayoutChange) {
    platform::linuxdesktop::X11Connector connector(display.name());
    platform::linuxdesktop::XkbKeyLayout layout(connector);
    platform::linuxdesktop::XInputAccess access(connector);
    access.waitForFirstAnswer(std::chrono::steady_clock::now() + 5s);
    ASSERT_TRUE(access.rawKeysSelectable());
    EXPECT_TRUE(eventually([&] { return app::KeyLayout::keyCode(layout, u'v') == 9; }));

    // Lookups come from the table: with the server stopped they still answer.
    display.stop();
    auto lookup = std::async(std::launch::async, [&] { return app::KeyLayout::keyCode(layout, u'v'); });
    ASSERT_EQ(lookup.wait_for(2s), std::future_status::ready) << "a lookup waited on the server";
    EXPECT_EQ(lookup.get(), 9);
    EXPECT_TRUE(access.rawKeysSelectable()) << "read from kept state";
    display.resume();

    ASSERT_EQ(display.run("setxkbmap us dvorak"), 0);
    EXPECT_TRUE(eventually([&] { return app::KeyLayout::keyCode(layout, u'v') == 47; }))
        << "Dvorak types v on the key right of comma";
    ASSERT_EQ(display.run("setxkbmap us"), 0);
    EXPECT_TRUE(eventually([&] { return app::KeyLayout::keyCode(layout, u'v') == 9; }));
}

TEST_F(DisplayOutage, TheClipboardAnswersWhileTheServerIsStoppedAndIsOwnedAgainOnANewServer) {
    // As in the helper: a write to a server that has gone is an error of that write, not the process's end.
    std::signal(SIGPIPE, SIG_IGN);
    platform::linuxdesktop::GLibMainLoop loop;
    platform::linuxdesktop::X11Connector connector(display.name());
    platform::linuxdesktop::X11Pasteboard pasteboard(connector, loop);
    const std::string tool = TOLVA_CLIPBOARD_TOOL_PATH;
    auto put = [&](const std::string& text) {
        pasteboard.clear();
        platform::Pasteboard::Bytes bytes(text.size());
        std::memcpy(bytes.data(), text.data(), text.size());
        pasteboard.write({{{"UTF8_STRING", bytes}}});
    };
    auto othersSee = [&](const std::string& text) {
        return eventually(
            [&] { return display.run(tool + " read UTF8_STRING | grep -qx '" + text + "'") == 0; }, 5s);
    };
    put("before");
    ASSERT_TRUE(othersSee("before")) << "written before the connection, owned once it came";
    ASSERT_EQ(display.run(tool + " own UTF8_STRING:=theirs >/dev/null &"), 0);
    ASSERT_TRUE(eventually([&] { return pasteboard.changeCount() == 2; }, 5s));

    // Reading another owner needs the server: the answer comes at the bound, with nothing.
    display.stop();
    std::optional<std::vector<platform::Pasteboard::Item>> items;
    platform::Timer watchdog;
    watchdog.once(loop, 2s, [&] { loop.quit(); });
    pasteboard.readItems([&](std::vector<platform::Pasteboard::Item> answer) {
        items = std::move(answer);
        loop.quit();
    });
    loop.run();
    display.resume();
    ASSERT_TRUE(items.has_value()) << "no answer while the server was stopped";
    EXPECT_TRUE(items->empty());

    display.restart();
    ASSERT_TRUE(display.running());
    put("after the restart");
    EXPECT_TRUE(othersSee("after the restart"));
    // The read's own late answer is still posted: it must run before the loop goes, which leaves the
    // loop's pending tasks on the shared GLib context.
    watchdog.once(loop, 50ms, [&] { loop.quit(); });
    loop.run();
}

}  // namespace
}  // namespace tolva::integration
