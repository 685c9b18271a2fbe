// The workspace backend on the real desktop: the front window's application as the window manager (or,
// without one, the X input focus) shows it, named from desktop entries in a private XDG data directory,
// and applications of plain processes from /proc.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/linux/X11Workspace.hpp"
#include "support/HelperProcess.hpp"

// Runs the workspace against live windows and live processes and compares its answers with /proc
// and with desktop entries written just before. The fixture points XDG_DATA_DIRS at a temporary
// directory and then builds the workspace, so the order inside SetUp matters. The window tests
// start Python helpers and poll until the front application carries the expected pid; focus is
// moved from outside with xdotool. The process test depends on the order of its look-ups, because
// a process seen alive is still reported after it has been reaped, while one first seen dead is
// not.
extern char** environ;

namespace tolva::integration {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::RunningApplication;
using platform::linuxdesktop::X11Connector;
using platform::linuxdesktop::X11Workspace;

constexpr const char* textWindow = TOLVA_SOURCE_DIR "/tests/integration/apps/text_window.py";

// The pipeline's status is that of grep, so a missing property and an xprop that cannot run both
// count as "no window manager".
bool windowManagerRuns() {
    return std::system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0;
}

// The id of the mapped window of process `pid` (GTK also makes an unmapped group leader).
std::string visibleWindowOf(pid_t pid) {
    std::string id;
    // Only the first line of the search result is used. The id stays empty when the search prints
    // nothing, so callers check for that.
    const auto command =
        "xdotool search --onlyvisible --pid " + std::to_string(pid) + " --class . 2>/dev/null";
    if (FILE* output = ::popen(command.c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, output) != nullptr) {
            id = line;
            // For "4194307\n" the last other character is at index 6, so erasing starts at 7. A
            // line holding just "\n" gives npos, and npos + 1 wraps to 0, which empties the
            // string.
            id.erase(id.find_last_not_of("\n") + 1);
        }
        ::pclose(output);
    }
    return id;
}

std::string executableName(pid_t pid) {
    // The link names the resolved binary, which can differ from the /usr/bin/python3 the helper is
    // started with; hence no literal name in the expectations. read_symlink throws once the
    // process is gone, so call this while it runs.
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename().string();
}

class X11WorkspaceTest : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop-session)";
        }
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tolva-xdg.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dataDir_ = pattern;
        fs::create_directories(dataDir_ / "applications");
        write("applications/org.example.TolvaTest.desktop",
              "[Desktop Entry]\nType=Application\nName=Tolva Test Window\nName[de]=Tolva-Testfenster\n"
              "StartupWMClass=Tolvatest\nExec=text_window.py\n");
        write("applications/tolvanamed.desktop",
              "[Desktop Entry]\nType=Application\nName=Named After Class\n");
        // This entry lies beside applications/, not in it, so a search by window class does not
        // come across it; the test reaches it through the path in GIO_LAUNCHED_DESKTOP_FILE.
        write("launched.desktop", "[Desktop Entry]\nType=Application\nName=Launched App\n");
        // The standard lookup, with this directory as the only system data directory.
        previousDataDirs_ = std::getenv("XDG_DATA_DIRS")
                                ? std::optional<std::string>(std::getenv("XDG_DATA_DIRS"))
                                : std::nullopt;
        ::setenv("XDG_DATA_DIRS", dataDir_.c_str(), 1);
        // standardDirectories() is evaluated here, after XDG_DATA_DIRS was changed. With the
        // locale de_DE.UTF-8 the expected name is the one from the Name[de] line, without country
        // or encoding.
        workspace_ = std::make_unique<X11Workspace>(
            x11_, platform::linuxdesktop::DesktopEntryIndex::standardDirectories(), "de_DE.UTF-8");
        workspace_->waitForFirstAnswer(std::chrono::steady_clock::now() + 2s);
    }

    void TearDown() override {
        workspace_.reset();
        if (previousDataDirs_) {
            ::setenv("XDG_DATA_DIRS", previousDataDirs_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_DIRS");
        }
        // TearDown also runs after a skip or a failed mkdtemp, and then there is no directory to
        // remove.
        if (!dataDir_.empty()) {
            fs::remove_all(dataDir_);
        }
    }

    // The temporary stream is closed at the end of the statement, so the file is complete on
    // return. The parent directory must exist already.
    void write(const fs::path& relative, const std::string& text) {
        std::ofstream(dataDir_ / relative) << text;
    }

    std::unique_ptr<HelperProcess> startWindow(const std::string& windowClass,
                                               std::map<std::string, std::string> environment = {}) {
        HelperProcess::Options options;
        options.command = {"/usr/bin/python3", textWindow, "entry", windowClass};
        options.environment = std::move(environment);
        auto window = std::make_unique<HelperProcess>(options);
        // EXPECT and not ASSERT, because the ASSERT macros need a function that returns void.
        EXPECT_EQ(window->readLine(10s), "ready");
        return window;
    }

    // The front application once it is the one of `pid`, or the last one seen after a few seconds.
    std::optional<RunningApplication> frontOnceItIs(pid_t pid) {
        // A timeout is not reported as such: the result may be empty or belong to another process,
        // so callers compare the pid again.
        std::optional<RunningApplication> front;
        for (auto deadline = std::chrono::steady_clock::now() + 5s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
            front = workspace_->frontmostApplication();
            if (front && front->pid == pid) {
                break;
            }
        }
        return front;
    }

    fs::path dataDir_;
    // A copy, since setenv may invalidate the pointer getenv returned. Empty means the variable
    // was not set, and TearDown then removes it.
    std::optional<std::string> previousDataDirs_;
    // Declared before workspace_, which receives it, so that it is destroyed after it.
    X11Connector x11_;
    std::unique_ptr<X11Workspace> workspace_;
};

TEST_F(X11WorkspaceTest, FrontWindowGivesItsPidIdentifierAndName) {
    struct Case {
        const char* what;
        std::string windowClass;
        std::map<std::string, std::string> environment;
        std::optional<std::string> identifier;  // none: the executable's name
        std::string name;
    };
    // The last two cases share the class tolvaplain and differ just in the environment, so the
    // changed identifier and name can come from nothing but the launch hint.
    const Case cases[] = {
        {"an entry whose StartupWMClass is the class",
         "tolvatest",
         {},
         "org.example.TolvaTest",
         "Tolva-Testfenster"},
        {"an entry named after the class", "tolvanamed", {}, "tolvanamed", "Named After Class"},
        {"no entry", "tolvaplain", {}, std::nullopt, "Tolvaplain"},
        {"a launch hint",
         "tolvaplain",
         {{"GIO_LAUNCHED_DESKTOP_FILE", (dataDir_ / "launched.desktop").string()}},
         "launched",
         "Launched App"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = startWindow(c.windowClass, c.environment);
        auto front = frontOnceItIs(window->pid());
        ASSERT_TRUE(front);
        ASSERT_EQ(front->pid, window->pid());
        // value_or evaluates its argument even when an identifier is given, so the helper must
        // still be running here in each case.
        EXPECT_EQ(front->bundleIdentifier, c.identifier.value_or(executableName(window->pid())));
        EXPECT_EQ(front->localizedName, c.name);
        EXPECT_EQ(front->bundlePath,
                  fs::read_symlink("/proc/" + std::to_string(window->pid()) + "/exe").parent_path().string());
        EXPECT_FALSE(front->terminated);

        // Asking by pid has to give the same identity as the front window. In the case without an
        // entry the name is "Tolvaplain", which is the window's class and not the executable's
        // name.
        auto running = workspace_->runningApplication(window->pid());
        ASSERT_TRUE(running);
        EXPECT_EQ(running->bundleIdentifier, front->bundleIdentifier);
        EXPECT_EQ(running->localizedName, front->localizedName);
    }
}

TEST_F(X11WorkspaceTest, FollowsTheFocusToAnotherWindowAndBack) {
    auto first = startWindow("tolvatest");
    ASSERT_EQ(frontOnceItIs(first->pid())->pid, first->pid());
    auto second = startWindow("tolvaplain");
    auto front = frontOnceItIs(second->pid());
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, second->pid());
    EXPECT_EQ(front->localizedName, "Tolvaplain");

    // With a window manager the request goes through it (_NET_ACTIVE_WINDOW), without one it sets the focus.
    const auto window = visibleWindowOf(first->pid());
    ASSERT_FALSE(window.empty());
    const std::string activate = windowManagerRuns() ? "windowactivate" : "windowfocus";
    // --sync blocks until the change has happened. timeout ends a wait of more than five seconds
    // with a non-zero status, which fails the assertion.
    ASSERT_EQ(std::system(("timeout 5 xdotool " + activate + " --sync " + window).c_str()), 0);
    front = frontOnceItIs(first->pid());
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, first->pid());
    EXPECT_EQ(front->bundleIdentifier, "org.example.TolvaTest");
}

TEST_F(X11WorkspaceTest, WithoutWindowManagerTheFocusedTopLevelIsFound) {
    if (windowManagerRuns()) {
        GTEST_SKIP()
            << "runs on a desktop without window manager: TOLVA_DESKTOP_NO_WM=1 scripts/desktop-session";
    }
    auto window = startWindow("tolvatest");
    auto front = frontOnceItIs(window->pid());
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, window->pid());
    EXPECT_EQ(front->bundleIdentifier, "org.example.TolvaTest");

    // A window that does not tell its pid: the server knows which client made it.
    auto other = startWindow("tolvaplain");
    // The focus has to be elsewhere first; otherwise giving it back to the first window below
    // would change nothing and prove nothing.
    ASSERT_EQ(frontOnceItIs(other->pid())->pid, other->pid());
    // The id is fetched before _NET_WM_PID is removed, because xdotool's search by pid relies on
    // that property.
    const auto id = visibleWindowOf(window->pid());
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(std::system(("xprop -id " + id + " -remove _NET_WM_PID").c_str()), 0);
    ASSERT_EQ(std::system(("timeout 5 xdotool windowfocus --sync " + id).c_str()), 0);
    front = frontOnceItIs(window->pid());
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, window->pid());
    EXPECT_EQ(front->localizedName, "Tolva-Testfenster");
}

TEST_F(X11WorkspaceTest, PlainProcessesAndEndedOnes) {
    char sleepPath[] = "/bin/sleep";
    // Should an assertion end the test early, the processes still finish by themselves after 30
    // seconds.
    char seconds[] = "30";
    char* argv[] = {sleepPath, seconds, nullptr};
    pid_t sleeper = 0;
    ASSERT_EQ(posix_spawn(&sleeper, sleepPath, nullptr, nullptr, argv, environ), 0);
    pid_t zombie = 0;
    ASSERT_EQ(posix_spawn(&zombie, sleepPath, nullptr, nullptr, argv, environ), 0);

    auto running = workspace_->runningApplication(sleeper);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->pid, sleeper);
    EXPECT_EQ(running->bundleIdentifier, "sleep");
    EXPECT_EQ(running->localizedName, "sleep");
    EXPECT_EQ(running->bundlePath,
              fs::read_symlink("/proc/" + std::to_string(sleeper) + "/exe").parent_path());
    EXPECT_FALSE(running->terminated);

    // Ended and reaped: the application seen before is terminated.
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    // /proc no longer has this pid, so the identifier checked below must come from the look-up
    // made while it ran.
    running = workspace_->runningApplication(sleeper);
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->terminated);
    EXPECT_EQ(running->bundleIdentifier, "sleep");

    // Ended, not reaped yet, never looked up before.
    ::kill(zombie, SIGKILL);
    siginfo_t info{};
    // SIGKILL takes effect asynchronously. waitid waits for the end, and WNOWAIT leaves the
    // process unreaped, so its /proc entry still exists for the look-up.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
    running = workspace_->runningApplication(zombie);
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->terminated);
    ::waitpid(zombie, nullptr, 0);

    EXPECT_FALSE(workspace_->runningApplication(0));
    EXPECT_FALSE(workspace_->runningApplication(-5));
    // The look-up above found it already dead, and that does not count as having seen it run;
    // compare the sleeper, which is still known after reaping.
    EXPECT_FALSE(workspace_->runningApplication(zombie)) << "gone, and never seen running";
    EXPECT_FALSE(workspace_->secureEventInputEnabled());
}

}  // namespace
}  // namespace tolva::integration
