/*
 * These tests drive the accessibility reader AX and the switch WebAccessibility against a scripted
 * accessibility tree and workspace. A test puts attributes, errors or running applications into
 * the fakes, calls the code, then compares what was read or which attributes were set. AX::focus
 * joins the two: it picks an application and its focused element, and hands the application on to
 * WebAccessibility, which may set attributes on it. The fakes record sets and timeouts, and a
 * WebAccessibility does not try the same application twice, so the table tests for both build
 * fresh objects for each row.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeAccessibility.hpp"
#include "fakes/FakeWorkspace.hpp"
#include "tolva-helper/AX.hpp"
#include "tolva-helper/WebAccessibility.hpp"

namespace tolva::app {
namespace {

using fakes::FakeAccessibility;
using platform::AXElementRef;
using platform::AXError;
using platform::AXValue;
using testing::ElementsAre;
using testing::IsEmpty;
using Set = FakeAccessibility::Set;

// The pid given to WebAccessibility as its own process. One row below uses it with a browser's
// identifier and expects no set, so the other applications need a different pid.
constexpr std::int32_t ownPid = 42;

// Leaves the third and last fields at fixed values, as no test here depends on them. Without a
// bundlePath the application has no place to look for files in.
platform::RunningApplication application(std::int32_t pid, std::optional<std::string> bundleId,
                                         std::optional<std::string> bundlePath = std::nullopt) {
    return {pid, std::move(bundleId), std::nullopt, std::move(bundlePath), false};
}

class AXTest : public testing::Test {
  protected:
    FakeAccessibility accessibility;
    fakes::FakeWorkspace workspace;
    // Paths that web takes to exist. The lambda reads the set at the time of the call, so a test
    // can fill it after the fixture is built.
    std::set<std::string> files;
    // Declared after accessibility, which its initialiser refers to; members are built in order of
    // declaration.
    WebAccessibility web{accessibility, ownPid,
                         [this](const std::string& path) { return files.contains(path); }};
    AX ax{accessibility, workspace};
};

// A wrong type, an error, a missing attribute and a null element all look the same to the caller:
// nullopt from string, nullptr from element. No read converts a value, so the flag does not become
// text.
TEST_F(AXTest, TypedReadsGiveNothingForErrorsAndOtherTypes) {
    auto element = accessibility.node("e");
    auto other = accessibility.node("other");
    accessibility.attribute(element, "AXURLObject", AXValue{platform::AXURL{"https://example.com/A?b=1"}});
    accessibility.attribute(element, "AXTitle", AXValue{std::string("Title")});
    accessibility.attribute(element, "AXFlag", AXValue{true});
    accessibility.attribute(element, "AXLink", AXValue{AXElementRef(other)});
    accessibility.fail(element, "AXBroken", AXError::cannotComplete);

    EXPECT_EQ(ax.string(element, "AXTitle"), "Title");
    EXPECT_EQ(ax.string(element, "AXFlag"), std::nullopt);
    EXPECT_EQ(ax.string(element, "AXBroken"), std::nullopt);
    EXPECT_EQ(ax.string(element, "AXMissing"), std::nullopt);
    EXPECT_EQ(ax.element(element, "AXLink"), other);
    EXPECT_EQ(ax.element(element, "AXTitle"), nullptr);
    EXPECT_EQ(ax.string(nullptr, "AXTitle"), std::nullopt) << "an absent element reads nothing";

    accessibility.attribute(element, "AXSelectedTextRange", AXValue{std::string("3")});
    EXPECT_EQ(ax.selectedRange(element), std::nullopt) << "a range must be a range value";
    accessibility.attribute(element, "AXSelectedTextRange", AXValue{platform::AXRange{3, 2}});
    EXPECT_EQ(ax.selectedRange(element), (platform::AXRange{3, 2}));

    // The fake holds text for the exact range {0, 3}. Asking for {0, 4} finds no entry and must
    // give nullopt, not the shorter text.
    element->stringsForRange[{0, 3}] = "abc";
    EXPECT_EQ(ax.string(platform::AXRange{0, 3}, element), "abc");
    EXPECT_EQ(ax.string(platform::AXRange{0, 4}, element), std::nullopt);
}

TEST_F(AXTest, UrlIsAUrlObjectsAbsoluteStringOrAPlainStringUnchanged) {
    struct Case {
        const char* name;
        std::optional<AXValue> value;
        std::optional<std::string> expected;
    };
    // The spaces around the plain string must survive, which shows that the text is not parsed or
    // trimmed on its way out.
    const Case cases[] = {
        {"URL object", AXValue{platform::AXURL{"https://example.com/Path?q=1"}},
         "https://example.com/Path?q=1"},
        {"string, not normalised", AXValue{std::string("  example.com ")}, "  example.com "},
        {"another type", AXValue{1.0}, std::nullopt},
        {"error", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto element = accessibility.node(c.name);
        // A row without a value makes the read fail with noValue, which is not the same as leaving
        // the attribute unset.
        if (c.value) {
            accessibility.attribute(element, "AXURL", *c.value);
        } else {
            accessibility.fail(element, "AXURL", AXError::noValue);
        }
        EXPECT_EQ(ax.url(element), c.expected) << c.name;
    }
}

TEST_F(AXTest, ChildrenAreTheElementsOfTheArrayInOrder) {
    auto parent = accessibility.node("parent");
    auto first = accessibility.node("first");
    auto second = accessibility.node("second");
    // Five entries go in and two come out. The null element has the right type but is dropped too,
    // so callers get no null child.
    accessibility.attribute(
        parent, "AXChildren",
        AXValue{platform::AXArray{AXValue{AXElementRef(first)}, AXValue{std::string("text")},
                                  AXValue{AXElementRef()}, AXValue{true}, AXValue{AXElementRef(second)}}});
    EXPECT_THAT(ax.children(parent), ElementsAre(first, second));

    accessibility.attribute(parent, "AXChildren", AXValue{AXElementRef(first)});
    EXPECT_THAT(ax.children(parent), IsEmpty()) << "not an array";
    accessibility.fail(parent, "AXChildren", AXError::cannotComplete);
    EXPECT_THAT(ax.children(parent), IsEmpty());
}

TEST_F(AXTest, FocusFallsBackFromTheFocusedApplicationToTheFrontmostApplication) {
    enum class Source { none, focusedApp, frontApp };
    struct Case {
        const char* name;
        // These four flags arrange the row; the two Source fields say what focus must then pick.
        bool focusedAppElement;
        bool focusedAppHasPid;
        bool focusedAppRunning;
        bool frontmost;
        Source app;         // where the application comes from
        Source appElement;  // where the application element comes from
    };
    // The application and its element mostly come from the same place. In "focused application
    // only" they part: pid 7 is not running and there is no frontmost application to fall back to,
    // so app stays empty while the element and its focused field are still returned.
    const Case cases[] = {
        {"focused application that is running", true, true, true, true, Source::focusedApp,
         Source::focusedApp},
        {"focused application not running, frontmost", true, true, false, true, Source::frontApp,
         Source::frontApp},
        {"focused application without pid, frontmost", true, false, true, true, Source::frontApp,
         Source::frontApp},
        {"no focused application, frontmost", false, false, false, true, Source::frontApp, Source::frontApp},
        {"focused application only", true, true, false, false, Source::none, Source::focusedApp},
        {"nothing", false, false, false, false, Source::none, Source::none},
    };
    for (const auto& c : cases) {
        FakeAccessibility fresh;
        fakes::FakeWorkspace apps;
        WebAccessibility freshWeb{fresh, ownPid, [](const std::string&) { return false; }};
        // The focused application element is one the system-wide element gives, distinct from the
        // application element the accessibility creates for a pid.
        auto focusedApp = fresh.node("focused app");
        // Pid 7 is the key under which the workspace lists the focused application. With the pid
        // reset, the application cannot be looked up even though it is running.
        focusedApp->pid = 7;
        if (!c.focusedAppHasPid) {
            focusedApp->pid.reset();
        }
        if (c.focusedAppElement) {
            fresh.attribute(fresh.desktop(), "AXFocusedApplication", AXValue{AXElementRef(focusedApp)});
        }
        if (c.focusedAppRunning) {
            apps.running[7] = application(7, "org.example.focused");
        }
        if (c.frontmost) {
            apps.frontmost = application(9, "org.example.front");
        }
        // Both applications have a focused field in every row, so picking the wrong application
        // shows up as the wrong field and not just as an empty result.
        auto focusedField = fresh.node("field in focused app");
        fresh.attribute(focusedApp, "AXFocusedUIElement", AXValue{AXElementRef(focusedField)});
        auto frontField = fresh.node("field in front app");
        fresh.attribute(fresh.app(9), "AXFocusedUIElement", AXValue{AXElementRef(frontField)});

        auto focus = AX(fresh, apps).focus(freshWeb);

        std::optional<std::string> expectedApp;
        // Stays null when the row expects no element, which is what focus must return then.
        AXElementRef expectedAppElement;
        AXElementRef expectedElement;
        if (c.app == Source::focusedApp) {
            expectedApp = "org.example.focused";
        } else if (c.app == Source::frontApp) {
            expectedApp = "org.example.front";
        }
        if (c.appElement == Source::focusedApp) {
            expectedAppElement = focusedApp;
            expectedElement = focusedField;
        } else if (c.appElement == Source::frontApp) {
            expectedAppElement = fresh.app(9);
            expectedElement = frontField;
        }
        EXPECT_EQ(focus.app ? focus.app->bundleIdentifier : std::nullopt, expectedApp) << c.name;
        EXPECT_EQ(focus.appElement, expectedAppElement) << c.name;
        EXPECT_EQ(focus.element, expectedElement) << c.name;

        // The system-wide element must get the timeout in every row, even when nothing is focused.
        // The chosen application element needs its own.
        auto timeouts = fresh.timeouts();
        EXPECT_EQ(timeouts["system-wide"], AX::messagingTimeout) << c.name;
        if (expectedAppElement) {
            // The name that keys the timeouts exists on the fake's node type alone. The cast to a
            // reference throws if the element is of another type, so a mismatch cannot pass
            // unnoticed.
            auto& node = dynamic_cast<const FakeAccessibility::Node&>(*expectedAppElement);
            EXPECT_EQ(timeouts[node.name], AX::messagingTimeout) << c.name;
        }
    }
}

// Both calls share one WebAccessibility, and the second must add no set. The pid 100 shows up in
// the node's name, "app 100".
TEST_F(AXTest, FocusEnablesAChromiumBrowserOnceAndOnlyOnce) {
    workspace.bringToFront(application(100, "org.chromium.Chromium"));
    ax.focus(web);
    ax.focus(web);
    EXPECT_THAT(accessibility.sets(), ElementsAre(Set{"app 100", "AXManualAccessibility"}));
}

TEST_F(AXTest, WebAccessibilityIsSwitchedOnForChromiumBrowsersAndElectronApplicationsOnly) {
    struct Case {
        const char* name;
        platform::RunningApplication app;
        std::set<std::string> files;
        // Makes setting AXManualAccessibility fail. The fake records the attempt all the same, so
        // expected lists failed sets as well.
        bool manualFails;
        std::vector<Set> expected;
    };
    const std::vector<Set> manual{{"app 5", "AXManualAccessibility"}};
    // The second attribute is a fallback after a refusal, and for browsers alone: the refusing
    // Electron row expects just the first.
    const std::vector<Set> manualThenEnhanced{{"app 5", "AXManualAccessibility"},
                                              {"app 5", "AXEnhancedUserInterface"}};
    // An Electron application is known by two things together under its bundle path: an app or
    // app.asar in resources, and a file of the Chromium runtime. Either one alone gives no set. In
    // the row without a bundle path the listed files are those an empty path would lead to, so
    // treating a missing path as empty would be caught.
    const Case cases[] = {
        {"Chromium-family browser", application(5, "com.brave.Browser"), {}, false, manual},
        {"browser refusing manual accessibility",
         application(5, "com.google.Chrome"),
         {},
         true,
         manualThenEnhanced},
        {"Electron application with an archive",
         application(5, "org.example.chat", "/opt/Chat"),
         {"/opt/Chat/resources/app.asar", "/opt/Chat/v8_context_snapshot.bin"},
         false,
         manual},
        {"Electron application refusing manual accessibility",
         application(5, "org.example.chat", "/opt/Chat"),
         {"/opt/Chat/resources/app", "/opt/Chat/LICENSES.chromium.html"},
         true,
         manual},
        {"Chromium runtime without an application",
         application(5, "org.example.shell", "/opt/Chat"),
         {"/opt/Chat/v8_context_snapshot.bin", "/opt/Chat/LICENSES.chromium.html"},
         false,
         {}},
        {"archive without the Chromium runtime",
         application(5, "org.example.tool", "/opt/Chat"),
         {"/opt/Chat/resources/app.asar"},
         false,
         {}},
        {"Electron files but no bundle path",
         application(5, "org.example.chat"),
         {"/resources/app.asar", "/v8_context_snapshot.bin"},
         false,
         {}},
        {"Safari", application(5, "com.apple.Safari"), {}, false, {}},
        {"Firefox", application(5, "org.mozilla.firefox"), {}, false, {}},
        {"no bundle identifier", application(5, std::nullopt), {}, false, {}},
        {"the helper itself, even as a browser", application(ownPid, "com.google.Chrome"), {}, false, {}},
    };
    for (const auto& c : cases) {
        FakeAccessibility fresh;
        WebAccessibility freshWeb{fresh, ownPid,
                                  [&](const std::string& path) { return c.files.contains(path); }};
        auto appElement = fresh.app(c.app.pid);
        if (c.manualFails) {
            appElement->setErrors["AXManualAccessibility"] = AXError::cannotComplete;
        }
        freshWeb.enable(c.app, appElement);
        EXPECT_EQ(fresh.sets(), c.expected) << c.name;
        // The recorded sets add up over both calls, so an unchanged list means the second call set
        // nothing, also after a refusal.
        freshWeb.enable(c.app, appElement);
        EXPECT_EQ(fresh.sets(), c.expected) << c.name << ": tried once, whatever the outcome";
    }
    // The table used its own fakes, so a set recorded on the fixture's could come from this call
    // alone.
    web.enable(std::nullopt, accessibility.app(5));
    EXPECT_THAT(accessibility.sets(), IsEmpty()) << "no application";
}

}  // namespace
}  // namespace tolva::app
