/*
 * Checks how processes that use audio input are turned into a sorted list of the applications
 * behind them. resolve() takes the processes, the pids to leave out and a Lookup of two callbacks,
 * which the fixture answers from in-memory maps. A process can be matched through the outermost
 * bundle in its path, its responsible process or its own pid; failing these, an entry is built
 * from its own identifier and path. The last test covers the path search by itself.
 */
#include <gtest/gtest.h>

#include <map>

#include "helper/micusers/MicUsers.hpp"

namespace tolva::helper::micusers {
namespace {

using ipc::MicUser;
using Process = MicUsers::InputProcess;

const MicUser chat{"com.example.chat", 100, "Chat"};
const MicUser browser{"com.example.browser", 200, "Browser"};
const MicUser host{"com.example.tolva", 50, "Tolva"};
const MicUser launcher{"com.example.launcher", 1, "launcher"};

// A desktop with a conferencing application, a browser, this application's host (pid 50) and the launch
// process; the host and one of its children (51) are this application's own processes.
class MicUsersResolve : public ::testing::Test {
  protected:
    // Keys are written the way outermostAppPath() returns paths, without a trailing slash, because
    // the lookup is an exact match.
    std::map<std::string, MicUser> bundles{
        {"/Applications/Chat.app", chat},
        {"/Applications/Tolva.app", host},
    };
    // The launcher is listed on purpose: if a responsible pid of 1 were followed, the daemon case
    // would return it instead of the daemon.
    std::map<std::int32_t, MicUser> apps{{100, chat}, {200, browser}, {50, host}, {1, launcher}};
    std::set<std::int32_t> excluded{50, 51};

    // The callbacks capture `this` and read the maps at call time, so a Lookup must not outlive
    // the fixture. An unknown path or pid gives an empty optional.
    MicUsers::Lookup lookup() const {
        return {
            .appAtBundlePath = [this](const std::string& path) -> std::optional<MicUser> {
                auto it = bundles.find(path);
                return it == bundles.end() ? std::nullopt : std::optional(it->second);
            },
            .appWithPid = [this](std::int32_t pid) -> std::optional<MicUser> {
                auto it = apps.find(pid);
                return it == apps.end() ? std::nullopt : std::optional(it->second);
            },
        };
    }
};

TEST_F(MicUsersResolve, AttributesProcessesToApplications) {
    const std::string chatMain = "/Applications/Chat.app/Contents/MacOS/Chat";
    // Contains two .app components; only the outer one is in `bundles`, so stopping at the inner
    // one would miss the application.
    const std::string chatRenderer =
        "/Applications/Chat.app/Contents/Frameworks/Chat Renderer.app/Contents/MacOS/Chat Renderer";
    struct Case {
        const char* what;
        std::vector<Process> processes;
        std::vector<MicUser> expected;
    };
    // Entries are keyed by the application found, not by the process: pids 102 and 100 both lead
    // to Chat and give one entry. Exclusion works on the result too, as process 400 is not in
    // `excluded` but its bundle belongs to pid 50, which is. An entry built from the process takes
    // its name from the last path component, "rec" for /usr/bin/rec, or else from the bundle
    // identifier. An empty identifier counts as none, so 702 yields nothing.
    const Case cases[] = {
        {"two processes of one bundle collapse into the application's entry",
         {{.pid = 101, .executablePath = chatRenderer}, {.pid = 102, .executablePath = chatMain}},
         {chat}},
        {"an audio service is attributed to the browser responsible for it",
         {{.pid = 201,
           .bundleId = "com.example.audio",
           .executablePath = "/opt/browser/audio",
           .responsiblePid = 200}},
         {browser}},
        {"a process working for this application yields nothing, even with its own bundle",
         {{.pid = 300, .bundleId = "com.example.helper", .responsiblePid = 51}},
         {}},
        {"this application's own processes and bundles are left out",
         {{.pid = 51, .bundleId = "com.example.tolva.audio"},
          {.pid = 400, .executablePath = "/Applications/Tolva.app/Contents/MacOS/Tolva Helper"}},
         {}},
        {"a responsible pid of 1 counts as none",
         {{.pid = 500, .bundleId = "com.example.daemon", .responsiblePid = 1}},
         {{"com.example.daemon", 500, "com.example.daemon"}}},
        {"a responsible pid equal to the process's own counts as none",
         {{.pid = 501, .executablePath = "/usr/bin/rec", .responsiblePid = 501}},
         {{"", 501, "rec"}}},
        {"an unknown executable inside an unknown bundle falls back to the responsible application",
         {{.pid = 600, .executablePath = "/Other.app/Contents/MacOS/Other", .responsiblePid = 100}},
         {chat}},
        {"a process asked about by its own pid",
         {{.pid = 200, .bundleId = "com.example.browser.renderer"}},
         {browser}},
        {"an unknown process with only a bundle identifier is named after it",
         {{.pid = 700, .bundleId = "com.example.recorder"}},
         {{"com.example.recorder", 700, "com.example.recorder"}}},
        {"an unknown process with neither identifier nor path yields nothing",
         {{.pid = 701}, {.pid = 702, .bundleId = ""}},
         {}},
        {"the first process of a pid decides its entry",
         {{.pid = 102, .executablePath = chatMain}, {.pid = 100, .bundleId = "com.example.chat.x"}},
         {chat}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MicUsers::resolve(c.processes, excluded, lookup()), c.expected) << c.what;
    }
}

TEST_F(MicUsersResolve, SortsByLowerCasedNameThenPid) {
    // The name is carried in the path, whose last component becomes the entry's name.
    auto named = [](std::int32_t pid, std::string name) {
        return Process{.pid = pid, .bundleId = "id." + std::to_string(pid), .executablePath = "/bin/" + name};
    };
    auto user = [](std::int32_t pid, std::string name) {
        return MicUser{"id." + std::to_string(pid), pid, name};
    };

    // The empty Lookup knows no application, so each entry comes from the process itself. "alpha"
    // and "Alpha" are equal once lower-cased, and pid 3 goes before pid 5.
    EXPECT_EQ(MicUsers::resolve({named(9, "Beta"), named(5, "Alpha"), named(3, "alpha")}, {}, {}),
              (std::vector{user(3, "alpha"), user(5, "Alpha"), user(9, "Beta")}));
    // Lower case is Unicode's, and the order is that of code points: "É" sorts as "é", after "z".
    EXPECT_EQ(MicUsers::resolve({named(1, "Émile"), named(2, "éclair"), named(3, "Zeta")}, {}, {}),
              (std::vector{user(3, "Zeta"), user(2, "éclair"), user(1, "Émile")}));
}

TEST(MicUsersOutermostAppPath, FindsTheOutermostBundle) {
    struct Case {
        std::string_view path;
        std::optional<std::string> expected;
    };
    // The path is split at slashes, empty components are dropped, and the result is rebuilt with a
    // leading slash; that is why "relative/x.app/y" comes back absolute and "//A///b.app//" as
    // "/A/b.app". The extension matches in either case but keeps its spelling, and it must end the
    // component: "x.apps" does not count, while a bare ".app" does.
    const Case cases[] = {
        {"/Applications/Chat.app/Contents/Frameworks/Chat Renderer.app/Contents/MacOS/Chat Renderer",
         "/Applications/Chat.app"},
        {"/A/b.APP/c", "/A/b.APP"},
        {"/usr/bin/tool", std::nullopt},
        {"relative/x.app/y", "/relative/x.app"},
        {"//A///b.app//", "/A/b.app"},
        {"/Applications/Chat.app", "/Applications/Chat.app"},
        {"/x.apps/y.ap/app/z", std::nullopt},
        {"/.app/x", "/.app"},
        {"", std::nullopt},
        {"///", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MicUsers::outermostAppPath(c.path), c.expected) << c.path;
    }
}

}  // namespace
}  // namespace tolva::helper::micusers
