/*
 * Checks how BrowserURL finds the address of a web page in a fake accessibility tree. A read first
 * walks up from the focused element to a web area, and when that settles nothing it searches down
 * from a window, where a web area beats an address typed in a toolbar. The search is bounded by a
 * number of elements and by a deadline on a manual clock. The same look-up is also tested through
 * frontTab, which starts from a pid, picks the window itself and replies on another thread.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "fakes/FakeAccessibility.hpp"
#include "fakes/FakeWorkspace.hpp"
#include "fakes/ManualClock.hpp"
#include "tolva-helper/BrowserURL.hpp"

namespace tolva::app {
namespace {

using namespace std::chrono_literals;
using fakes::FakeAccessibility;
using helper::context::BrowserKind;
using platform::AXElementRef;
using platform::AXError;
using platform::AXValue;
using testing::ElementsAre;
using NodeRef = FakeAccessibility::NodeRef;
using Set = FakeAccessibility::Set;

constexpr std::int32_t ownPid = 42;
// The first number limits the elements a search visits, the second is its time in seconds. Both
// are far above what the small trees here need, so neither limit shapes a result by accident.
constexpr BrowserURL::Budget ample{10000, 10.0};

class BrowserURLTest : public testing::Test {
  protected:
    NodeRef webArea(const std::string& name, AXValue url) {
        auto area = accessibility.node(name, "AXWebArea");
        accessibility.attribute(area, "AXURL", std::move(url));
        return area;
    }
    NodeRef webArea(const std::string& name, std::string url) {
        return webArea(name, AXValue{platform::AXURL{std::move(url)}});
    }
    NodeRef textField(const std::string& name, std::string value) {
        auto field = accessibility.node(name, "AXTextField");
        accessibility.attribute(field, "AXValue", AXValue{std::move(value)});
        return field;
    }
    // `child` under `parent`, returned for chaining.
    NodeRef under(const NodeRef& parent, NodeRef child) {
        accessibility.adopt(parent, child);
        return child;
    }

    // A null `focused` leaves out the walk upwards and a null `searched` leaves out the search, so
    // a test can exercise one of them alone. Process 7 stands for the application, which matters
    // where a Chromium kind has an attribute set on it.
    std::optional<std::string> read(const AXElementRef& focused, const AXElementRef& searched,
                                    BrowserURL::Budget budget = ample,
                                    std::optional<BrowserKind> kind = BrowserKind::safari) {
        return browserURL.read(kind, accessibility.app(7), focused, searched, budget);
    }

    // The reply of `frontTab`, and whether it came on another thread than the test's.
    std::pair<std::optional<std::string>, bool> frontTab(std::int32_t pid) {
        std::promise<std::pair<std::optional<std::string>, bool>> replied;
        auto reply = replied.get_future();
        const auto caller = std::this_thread::get_id();
        int calls = 0;
        browserURL.frontTab(pid, [&](std::optional<std::string> url) {
            // A promise can be set once and throws on a second attempt. Extra replies are
            // therefore only counted here, and the check on `calls` below reports them.
            if (++calls == 1) {
                replied.set_value({std::move(url), std::this_thread::get_id() != caller});
            }
        });
        EXPECT_EQ(reply.wait_for(10s), std::future_status::ready) << "a watchdog, not a timing";
        auto answer = reply.get();
        // Whatever the queue does after this look-up, it does before a second one answers.
        std::promise<void> drained;
        // Pid -1 belongs to no process, so this look-up has nothing to search, yet it still
        // replies through the queue. Once it has, a duplicate reply queued by the first look-up
        // would already have been counted.
        browserURL.frontTab(-1, [&](std::optional<std::string>) { drained.set_value(); });
        drained.get_future().wait_for(10s);
        EXPECT_EQ(calls, 1);
        return answer;
    }

    // The order matters: `ax` refers to the two fakes and `browserURL` to `ax` and `clock`.
    // Members are destroyed in reverse, so `browserURL` goes before the objects it reads from.
    fakes::ManualClock clock;
    FakeAccessibility accessibility;
    fakes::FakeWorkspace workspace;
    AX ax{accessibility, workspace};
    BrowserURL browserURL{ax, clock, ownPid};
    NodeRef window = accessibility.node("window", "AXWindow");
};

TEST_F(BrowserURLTest, TheAncestorWalkFindsTheWebAreaAboveTheFocusAndBeatsTheSearch) {
    under(window, webArea("other page", "https://other.example/"));
    // The URL is a plain string here instead of a URL value, and both forms have to be accepted.
    // The walk goes from the field over the group to this page, and so never gets to the other
    // page in the window.
    auto page = webArea("page", AXValue{std::string("https://page.example/a")});
    auto field = under(under(page, accessibility.node("group")), accessibility.node("field", "AXTextField"));
    EXPECT_EQ(read(field, window), "https://page.example/a");
    EXPECT_EQ(accessibility.reads("AXChildren"), 0) << "no search";
}

TEST_F(BrowserURLTest, AWebAreaOnTheWayUpWhoseUrlDoesNotNormaliseEndsTheReadAtOnce) {
    auto toolbar = under(window, accessibility.node("toolbar", "AXToolbar"));
    under(toolbar, textField("address", "example.com"));
    auto page = webArea("new tab", "chrome://newtab/");
    auto field = under(page, accessibility.node("field", "AXTextField"));
    EXPECT_EQ(read(field, window), std::nullopt);
    EXPECT_EQ(accessibility.reads("AXChildren"), 0);
}

TEST_F(BrowserURLTest, AWebAreaWithoutAReadableUrlLetsTheWalkGoOn) {
    // The inner web area has no AXURL attribute at all, unlike one whose URL is present but
    // unusable, so the walk continues to the outer page.
    auto page = under(webArea("page", "https://outer.example/"), accessibility.node("frame", "AXWebArea"));
    auto field = under(page, accessibility.node("field", "AXTextField"));
    EXPECT_EQ(read(field, nullptr), "https://outer.example/");
}

TEST_F(BrowserURLTest, TheWalkExaminesTheFocusAndAtMost39Ancestors) {
    // At depth 39 the web area is the 40th element examined, counting the focus itself, and is
    // still found. At depth 40 it would be the 41st. No window is passed, so a search cannot hide
    // where the walk stopped.
    for (int depth : {39, 40}) {
        // focused element at depth 0, a web area `depth` parents above it.
        auto top = webArea("page", "https://page.example/");
        NodeRef element = top;
        for (int i = 0; i < depth; ++i) {
            element = under(element, accessibility.node("level"));
        }
        EXPECT_EQ(read(element, nullptr),
                  depth < 40 ? std::optional<std::string>("https://page.example/") : std::nullopt)
            << depth;
    }
}

TEST_F(BrowserURLTest, AToolbarTextFieldGivesTheAddressWithASchemeOnlyInsideAToolbar) {
    struct Case {
        const char* name;
        bool inToolbar;
        std::vector<std::string> fieldValues;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"address without a scheme", true, {"example.com/page?q=1"}, "https://example.com/page?q=1"},
        {"address with a scheme", true, {"http://example.com/"}, "http://example.com/"},
        {"the same field outside a toolbar", false, {"example.com/page?q=1"}, std::nullopt},
        {"the first field that normalises",
         true,
         {"search words", "b.example", "c.example"},
         "https://b.example"},
    };
    for (const auto& c : cases) {
        auto root = accessibility.node("window", "AXWindow");
        auto bar = under(root, accessibility.node("bar", c.inToolbar ? "AXToolbar" : "AXGroup"));
        // Below a panel, as a browser's address bar sits.
        auto panel = under(bar, accessibility.node("panel", "AXGroup"));
        for (const auto& value : c.fieldValues) {
            under(panel, textField("address", value));
        }
        EXPECT_EQ(read(nullptr, root), c.expected) << c.name;
    }
}

TEST_F(BrowserURLTest, AWebAreaBeatsTheToolbarAndAnUnnormalisableOneIsPassedOver) {
    // The toolbar is the window's first child and its address lies as deep as the web areas, so
    // the search comes across the address first. It may serve only as a fallback until the search
    // has found no usable page.
    auto toolbar = under(window, accessibility.node("toolbar", "AXToolbar"));
    under(toolbar, textField("address", "address.example"));
    auto content = under(window, accessibility.node("content", "AXGroup"));
    under(content, webArea("internal", "about:blank"));
    under(content, webArea("page", "https://page.example/"));
    EXPECT_EQ(read(nullptr, window), "https://page.example/");
}

TEST_F(BrowserURLTest, WithoutWindowOrNodesThereIsNoSearch) {
    under(window, webArea("page", "https://page.example/"));
    EXPECT_EQ(read(nullptr, nullptr), std::nullopt);
    // A budget of zero or less must end the search before the window's role is read. With a budget
    // of 2 the window is the first element and the page the second, which is just enough.
    EXPECT_EQ(read(nullptr, window, {0, 10.0}), std::nullopt);
    EXPECT_EQ(read(nullptr, window, {-1, 10.0}), std::nullopt);
    EXPECT_EQ(accessibility.reads("AXRole"), 0) << "nothing visited";
    EXPECT_EQ(read(nullptr, window, {2, 10.0}), "https://page.example/");
}

TEST_F(BrowserURLTest, TheSearchStopsAtItsDeadlineOnTheClock) {
    // Every accessibility call costs 15 ms; visiting a plain element reads its role and its children, so
    // element n is visited at n * 30 ms.
    accessibility.clock = &clock;
    accessibility.costPerCall = 15ms;
    // The window itself is element 0. Child 4 is reached at 4 * 30 = 120 ms and child 5 at 150 ms,
    // and the 1000 elements allowed are far more than the 11 in this tree, so the clock alone
    // decides.
    for (int webAreaAt : {4, 5}) {
        auto root = accessibility.node("window", "AXWindow");
        for (int i = 1; i <= 10; ++i) {
            under(root,
                  i == webAreaAt ? webArea("page", "https://late.example/") : accessibility.node("group"));
        }
        // At 120 ms the search goes on; at 150 ms, the deadline itself, it has ended.
        EXPECT_EQ(read(nullptr, root, {1000, 0.15}),
                  webAreaAt == 4 ? std::optional<std::string>("https://late.example/") : std::nullopt)
            << webAreaAt;
    }
}

TEST_F(BrowserURLTest, OnlyAChromiumKindIsAskedForItsTreeAndOnEveryRead) {
    for (auto kind :
         {std::optional<BrowserKind>(BrowserKind::chromium), std::optional<BrowserKind>(BrowserKind::safari),
          std::optional<BrowserKind>(BrowserKind::firefox), std::optional<BrowserKind>()}) {
        read(nullptr, window, ample, kind);
    }
    // Asking the same application again has to set the attribute again; a remembered earlier
    // request would leave one entry instead of two.
    read(nullptr, window, ample, BrowserKind::chromium);
    EXPECT_THAT(accessibility.sets(),
                ElementsAre(Set{"app 7", "AXManualAccessibility"}, Set{"app 7", "AXManualAccessibility"}));
}

TEST_F(BrowserURLTest, FrontTabRepliesWithNothingForNoProcessTheHelperOrAnEndedOne) {
    workspace.running[ownPid] = {ownPid, "com.google.Chrome", std::nullopt, std::nullopt, false};
    workspace.running[300] = {300, "com.google.Chrome", std::nullopt, std::nullopt, true};
    for (auto* app : {accessibility.app(ownPid).get(), accessibility.app(300).get()}) {
        accessibility.attribute(accessibility.app(app->pid.value()), "AXFocusedWindow",
                                AXValue{AXElementRef(window)});
    }
    under(window, webArea("page", "https://page.example/"));
    // 0 and -5 are no pids, ownPid is the helper itself, 300 is marked as ended and 301 is not
    // known to the workspace. The helper and 300 both have a window with a page, so a look-up that
    // failed to refuse them would return its URL.
    for (std::int32_t pid : {0, -5, ownPid, 300, 301}) {
        auto [url, onQueue] = frontTab(pid);
        EXPECT_EQ(url, std::nullopt) << pid;
        EXPECT_TRUE(onQueue) << pid;
    }
    EXPECT_EQ(accessibility.reads("AXRole"), 0);
}

TEST_F(BrowserURLTest, FrontTabSearchesTheFocusedMainOrFirstWindowOfAnyApplication) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, AXValue>> appAttributes;
        std::optional<std::string> expected;
    };
    auto page = webArea("page", "https://page.example/");
    under(window, page);
    auto empty = accessibility.node("empty window", "AXWindow");
    const AXValue windowValue{AXElementRef(window)};
    const AXValue emptyValue{AXElementRef(empty)};
    // The competing window is empty in the first three cases, so choosing in the wrong order gives
    // no URL. In the fourth the first entry is a string, and the valid window after it is not
    // tried. The last has no window, so the URL can come only from the walk up from the focused
    // element.
    const Case cases[] = {
        {"focused window",
         {{"AXFocusedWindow", windowValue}, {"AXMainWindow", emptyValue}},
         "https://page.example/"},
        {"main window",
         {{"AXMainWindow", windowValue}, {"AXWindows", AXValue{platform::AXArray{emptyValue}}}},
         "https://page.example/"},
        {"first of the windows",
         {{"AXWindows", AXValue{platform::AXArray{windowValue, emptyValue}}}},
         "https://page.example/"},
        {"first of the windows is no element",
         {{"AXWindows", AXValue{platform::AXArray{AXValue{std::string("w")}, windowValue}}}},
         std::nullopt},
        {"the focused element inside the page, no window",
         {{"AXFocusedUIElement", AXValue{AXElementRef(under(page, accessibility.node("field")))}}},
         "https://page.example/"},
    };
    // A new pid per case gives a new application element, so attributes of an earlier case cannot
    // leak into a later one.
    std::int32_t pid = 500;
    for (const auto& c : cases) {
        // Firefox and other applications are searched too.
        workspace.running[pid] = {pid, "org.mozilla.firefox", std::nullopt, std::nullopt, false};
        for (const auto& [name, value] : c.appAttributes) {
            accessibility.attribute(accessibility.app(pid), name, value);
        }
        EXPECT_EQ(frontTab(pid).first, c.expected) << c.name;
        auto timeouts = accessibility.timeouts();
        EXPECT_EQ(timeouts["system-wide"], AX::messagingTimeout);
        EXPECT_EQ(timeouts["app " + std::to_string(pid)], AX::messagingTimeout);
        ++pid;
    }
    EXPECT_THAT(accessibility.sets(), testing::IsEmpty()) << "no Chromium kind";
}

TEST_F(BrowserURLTest, FrontTabSearchesUpTo1500Elements) {
    workspace.running[600] = {600, "org.chromium.Chromium", std::nullopt, std::nullopt, false};
    accessibility.attribute(accessibility.app(600), "AXFocusedWindow", AXValue{AXElementRef(window)});
    // The window is element 0 and the groups are 1 to 1498. The page comes last, so it is found
    // only if the search really visits 1500 elements.
    for (int i = 1; i < 1499; ++i) {
        under(window, accessibility.node("group"));
    }
    under(window, webArea("page", "https://page.example/"));  // element 1499, the 1500th
    EXPECT_EQ(frontTab(600).first, "https://page.example/");
    EXPECT_THAT(accessibility.sets(), ElementsAre(Set{"app 600", "AXManualAccessibility"}));
}

}  // namespace
}  // namespace tolva::app
