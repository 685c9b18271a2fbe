/*
 * Checks the picture ContextReader takes of the front application: its names, the focused field's
 * role and text, whether input is secure, and the page URL. Fakes for the workspace and the
 * accessibility tree supply the raw values, and reader.capture() combines them through AX,
 * WebAccessibility and BrowserURL. Each capture has to reflect what the fakes hold at that moment,
 * so many tests loop over cases with one reader and swap attributes in between. Two rules stand
 * above the rest: text of a secure field is not read, and a missing value differs from an empty
 * one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeAccessibility.hpp"
#include "fakes/FakeWorkspace.hpp"
#include "fakes/ManualClock.hpp"
#include "tolva-helper/ContextReader.hpp"

namespace tolva::app {
namespace {

using fakes::FakeAccessibility;
using platform::AXElementRef;
using platform::AXRange;
using platform::AXValue;

constexpr std::int32_t appPid = 100;

std::string repeated(std::string_view pattern, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += pattern;
    }
    return text;
}

// A front application whose focused element is `field`, a text field.
class ContextReaderTest : public testing::Test {
  protected:
    // Member initialisers run before this body, so `field` already exists although it is declared
    // last in the class.
    ContextReaderTest() {
        front("org.example.editor", "Editor");
        accessibility.attribute(accessibility.app(appPid), "AXFocusedUIElement",
                                AXValue{AXElementRef(field)});
    }

    void front(std::optional<std::string> bundleId, std::optional<std::string> name) {
        // The pid stays the same whatever the names are, so attributes set on the application
        // element, such as the focused field, still apply after another application is brought to
        // the front.
        workspace.bringToFront({appPid, std::move(bundleId), std::move(name), std::nullopt, false});
    }

    // The field sits in a web area of the focused window: a URL to find.
    void inPage(std::string url) {
        auto window = accessibility.node("window", "AXWindow");
        auto page = accessibility.node("page", "AXWebArea");
        accessibility.attribute(page, "AXURL", AXValue{platform::AXURL{std::move(url)}});
        accessibility.adopt(window, page);
        // With the page as its parent, the field leads to the URL by the walk up from the focus,
        // without a search of the window.
        accessibility.adopt(page, field);
        accessibility.attribute(accessibility.app(appPid), "AXFocusedWindow", AXValue{AXElementRef(window)});
    }

    fakes::ManualClock clock;
    FakeAccessibility accessibility;
    fakes::FakeWorkspace workspace;
    AX ax{accessibility, workspace};
    WebAccessibility web{accessibility, 1, [](const std::string&) { return false; }};
    BrowserURL browserURL{ax, clock, 1};
    ContextReader reader{ax, web, browserURL};
    FakeAccessibility::NodeRef field = accessibility.node("field", "AXTextField");
};

TEST_F(ContextReaderTest, TextBeforeTheCaretComesFromTheRangeTextElseTheValue) {
    struct Case {
        const char* name;
        std::optional<AXRange> selection;
        std::optional<std::string> value;
        std::map<std::pair<std::int64_t, std::int64_t>, std::string> rangeTexts;
        std::optional<std::string> expected;
    };
    const std::string thousand = repeated("0123456789", 100);
    // A caret at offset 0 has nothing before it, so the result is an empty string even without any
    // text to read, while a caret at 5 without a source gives no value. Range text wins over the
    // value, which is otherwise cut at the caret: offset 3 in "hello" gives "hel". For offset 1500
    // the 1000 characters from 500 on are requested, and the last 500 of those are kept. Without a
    // range the whole value counts as before the caret, again limited to 500, so 700 characters
    // shrink to 500.
    const Case cases[] = {
        {"caret at the start, range but no value", AXRange{0, 0}, std::nullopt, {}, ""},
        {"caret at the start of a field with text", AXRange{0, 2}, "hello", {}, ""},
        {"caret further in, neither range text nor value", AXRange{5, 0}, std::nullopt, {}, std::nullopt},
        {"caret further in, range text", AXRange{3, 0}, "ignored", {{{0, 3}, "abc"}}, "abc"},
        {"caret further in, value only", AXRange{3, 1}, "hello", {}, "hel"},
        {"caret at offset 1500 fetches 500..1500",
         AXRange{1500, 0},
         std::nullopt,
         {{{500, 1000}, thousand}},
         thousand.substr(500)},
        {"no range, value", std::nullopt, "hello", {}, "hello"},
        {"no range, long value", std::nullopt, repeated("x", 700), {}, repeated("x", 500)},
        {"no range, no value", std::nullopt, std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The field is shared by the cases, so an attribute left from the previous one would act
        // as a source that this case says is absent.
        field->attributes.erase("AXSelectedTextRange");
        field->attributes.erase("AXValue");
        if (c.selection) {
            accessibility.attribute(field, "AXSelectedTextRange", AXValue{*c.selection});
        }
        if (c.value) {
            accessibility.attribute(field, "AXValue", AXValue{*c.value});
        }
        field->stringsForRange = c.rangeTexts;
        EXPECT_EQ(reader.capture().textBefore, c.expected) << c.name;
    }
    // The result alone would not show how much was requested; this pins the bounded range instead
    // of a fetch from the start.
    EXPECT_THAT(accessibility.rangesAsked(), testing::Contains(AXRange{500, 1000}));
}

TEST_F(ContextReaderTest, SelectedTextIsKeptOnlyWhenNotEmpty) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"picked words", "picked words"},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [selected, expected] : cases) {
        // The attribute is removed first so that the last case really has none, which differs from
        // the empty selection before it though both give nothing.
        field->attributes.erase("AXSelectedText");
        if (selected) {
            accessibility.attribute(field, "AXSelectedText", AXValue{*selected});
        }
        EXPECT_EQ(reader.capture().selectedText, expected) << selected.value_or("(none)");
    }
}

TEST_F(ContextReaderTest, ASecureFieldKeepsItsTextButTheUrlIsStillRead) {
    front("com.google.Chrome", "Chrome");
    // Replaces the text field role that the fixture gave this node.
    accessibility.attribute(field, "AXRole", AXValue{std::string("AXSecureTextField")});
    accessibility.attribute(field, "AXValue", AXValue{std::string("hunter2")});
    accessibility.attribute(field, "AXSelectedText", AXValue{std::string("hunter2")});
    inPage("https://bank.example/login");

    auto context = reader.capture();
    EXPECT_TRUE(context.isSecureField);
    EXPECT_EQ(context.elementRole, "AXSecureTextField");
    EXPECT_EQ(context.textBefore, std::nullopt);
    EXPECT_EQ(context.selectedText, std::nullopt);
    EXPECT_EQ(context.url, "https://bank.example/login");
    // An absent result could also come from reading the text and dropping it. The zero counts
    // require that it was never requested.
    EXPECT_EQ(accessibility.reads("AXValue"), 0);
    EXPECT_EQ(accessibility.reads("AXSelectedText"), 0);
}

TEST_F(ContextReaderTest, ASecureSubroleMakesTheFieldSecure) {
    // The subrole alone is enough to hold back the text, while the reported role stays the plain
    // AXTextField.
    accessibility.attribute(field, "AXSubrole", AXValue{std::string("AXSecureTextField")});
    accessibility.attribute(field, "AXValue", AXValue{std::string("hunter2")});
    auto context = reader.capture();
    EXPECT_TRUE(context.isSecureField);
    EXPECT_EQ(context.elementRole, "AXTextField");
    EXPECT_EQ(context.textBefore, std::nullopt);
}

TEST_F(ContextReaderTest, SecureInputKeepsTheTextOfEveryFieldAndIsReported) {
    // This state comes from the workspace and not from the field. It holds back the text of an
    // ordinary field too, yet must not make that field count as secure, so the two flags are
    // reported separately.
    workspace.secureInput = true;
    accessibility.attribute(field, "AXValue", AXValue{std::string("hello")});
    accessibility.attribute(field, "AXSelectedText", AXValue{std::string("ell")});
    auto context = reader.capture();
    EXPECT_TRUE(context.secureInputActive);
    EXPECT_FALSE(context.isSecureField);
    EXPECT_EQ(context.elementRole, "AXTextField");
    EXPECT_EQ(context.textBefore, std::nullopt);
    EXPECT_EQ(context.selectedText, std::nullopt);
}

TEST_F(ContextReaderTest, WithoutAFrontApplicationEverythingIsUnknown) {
    // Both are cleared so that the application from the fixture cannot be found as running either.
    workspace.frontmost.reset();
    workspace.running.clear();
    auto context = reader.capture();
    EXPECT_EQ(context, (helper::ipc::AppContext{"unknown", "unknown", std::nullopt, std::nullopt,
                                                std::nullopt, std::nullopt, false, false}));
}

TEST_F(ContextReaderTest, NamesFallBackToTheBundleIdentifier) {
    struct Case {
        std::optional<std::string> bundleId;
        std::optional<std::string> name;
        std::string expectedId;
        std::string expectedName;
    };
    // The fallback goes one way: a missing name takes the identifier, but a missing identifier
    // becomes "unknown" even when a name is there, as the third case shows.
    const Case cases[] = {
        {"org.example.editor", "Editor", "org.example.editor", "Editor"},
        {"org.example.editor", std::nullopt, "org.example.editor", "org.example.editor"},
        {std::nullopt, "Editor", "unknown", "Editor"},
        {std::nullopt, std::nullopt, "unknown", "unknown"},
    };
    for (const auto& c : cases) {
        front(c.bundleId, c.name);
        auto context = reader.capture();
        EXPECT_EQ(context.bundleId, c.expectedId);
        EXPECT_EQ(context.appName, c.expectedName);
    }
}

TEST_F(ContextReaderTest, OnlyChromiumFamilyBrowsersAndSafariGetAUrl) {
    inPage("https://example.com/page");
    // The page and the focus stay the same, so the identifier alone decides. Firefox gets no URL
    // in a capture, whereas BrowserURL's frontTab does search its windows.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"com.google.Chrome", "https://example.com/page"},
        {"com.apple.Safari", "https://example.com/page"},
        {"org.mozilla.firefox", std::nullopt},
        {"org.example.editor", std::nullopt},
    };
    for (const auto& [bundleId, expected] : cases) {
        front(bundleId, std::nullopt);
        EXPECT_EQ(reader.capture().url, expected) << bundleId;
    }
}

TEST_F(ContextReaderTest, TheUrlSearchOfACaptureStopsAfter400Elements) {
    front("com.apple.Safari", "Safari");
    // Breadth-first the window is element 0 and its children 1, 2, ...: a web area as child n is the
    // (n+1)th element visited.
    for (int webAreaAt : {399, 400}) {
        // The field has no parent in this test, so the walk upwards finds no page and the window
        // has to be searched. As child 399 the page is the 400th element and is found; as child
        // 400 it is the 401st and is not. All 450 children exceed the limit in both rounds.
        auto window = accessibility.node("window", "AXWindow");
        for (int i = 1; i <= 450; ++i) {
            auto child =
                i == webAreaAt ? accessibility.node("page", "AXWebArea") : accessibility.node("group");
            if (i == webAreaAt) {
                accessibility.attribute(child, "AXURL", AXValue{std::string("https://deep.example/")});
            }
            accessibility.adopt(window, child);
        }
        accessibility.attribute(accessibility.app(appPid), "AXFocusedWindow", AXValue{AXElementRef(window)});
        EXPECT_EQ(reader.capture().url,
                  webAreaAt < 400 ? std::optional<std::string>("https://deep.example/") : std::nullopt)
            << webAreaAt;
    }
}

}  // namespace
}  // namespace tolva::app
