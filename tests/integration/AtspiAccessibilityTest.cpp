// The accessibility backend on the test desktop's accessibility bus, driving GTK windows directly:
// roles, text and ranges in UTF-16, the walk through the tree, focus across windows, an application that
// does not answer, and setting the selected text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/AccessibilityBus.hpp"
#include "platform/linux/AtspiAccessibility.hpp"
#include "platform/linux/AtspiElement.hpp"
#include "platform/linux/AtspiRoles.hpp"
#include "support/Eventually.hpp"
#include "support/HelperProcess.hpp"

namespace tolva::integration {
namespace {

using namespace std::chrono_literals;
using platform::AXElementRef;
using platform::AXError;
using platform::AXRange;
using platform::AXResult;
using platform::AXValue;
using platform::linuxdesktop::AccessibilityBus;
using platform::linuxdesktop::AtspiAccessibility;
using platform::linuxdesktop::AtspiElement;
using platform::linuxdesktop::AtspiRoles;

// The fixtures below call this first and skip when it is false: the GTK windows need the display,
// and the accessibility bus is found through the session bus. A variable that is set but empty
// still counts as present.
bool onDesktop() {
    return std::getenv("DISPLAY") != nullptr && std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
}

// One GTK test window (tests/integration/apps/text_window.py), ready once its field has focus.
class TextWindow {
  public:
    // The arguments follow the script path on the command line. The constructor blocks for up to
    // ten seconds for the first line of output, so a test starts with a window that already has
    // its focus.
    explicit TextWindow(std::vector<std::string> arguments) {
        HelperProcess::Options options;
        options.command = {"/usr/bin/python3", TOLVA_SOURCE_DIR "/tests/integration/apps/text_window.py"};
        options.command.insert(options.command.end(), arguments.begin(), arguments.end());
        process_ = std::make_unique<HelperProcess>(options);
        auto line = process_->readLine(10s);
        // No line in time, or a first line other than "ready", leaves this false instead of
        // throwing. Tests therefore assert ready() before they look for elements.
        ready_ = line && *line == "ready";
    }
    // SIGCONT goes first because a process halted by stop() would keep SIGTERM pending and not act
    // on it until continued. Waiting for the exit means that code after the window's scope can
    // count on the application having been told to end and given up to five seconds to do so.
    ~TextWindow() {
        kill(process_->pid(), SIGCONT);
        kill(process_->pid(), SIGTERM);
        process_->waitForExit(5s);
    }

    bool ready() const { return ready_; }
    pid_t pid() const { return process_->pid(); }
    // The text the window reports after its next change.
    std::optional<std::string> nextText() { return process_->readLine(5s); }
    // SIGSTOP can't be caught or ignored, so the process stays alive with its connections open but
    // handles nothing. That makes it an application that is present and silent, unlike one that
    // has ended.
    void stop() { kill(pid(), SIGSTOP); }

  private:
    std::unique_ptr<HelperProcess> process_;
    bool ready_ = false;
};

// A failed call, a missing value and a value of another type all become nullopt. Comparing with
// nullopt therefore says only that no string came back; tests that care about the reason read the
// error field directly.
std::optional<std::string> stringOf(const AXResult& result) {
    if (result.error != AXError::success || !result.value) {
        return std::nullopt;
    }
    const auto* text = std::get_if<std::string>(&result.value->data);
    return text ? std::optional(*text) : std::nullopt;
}

// Null stands for an error, a missing value or a value that isn't an element, which lets callers
// chain lookups and test only the pointer.
AXElementRef elementOf(const AXResult& result) {
    if (result.error != AXError::success || !result.value) {
        return nullptr;
    }
    const auto* element = std::get_if<AXElementRef>(&result.value->data);
    return element ? *element : nullptr;
}

std::optional<AXRange> rangeOf(const AXResult& result) {
    if (result.error != AXError::success || !result.value) {
        return std::nullopt;
    }
    const auto* range = std::get_if<AXRange>(&result.value->data);
    return range ? std::optional(*range) : std::nullopt;
}

// Where an element points on the bus, to compare elements reached by different ways.
std::string addressOf(const AXElementRef& element) {
    // The cast of a null element also gives null, so absent elements all read as "none" and
    // compare equal. Assert that at least one side is non-null before trusting a match.
    auto atspi = std::dynamic_pointer_cast<const AtspiElement>(element);
    // An object path is unique only within one bus connection, so the bus name is joined to it;
    // otherwise elements of two applications could look the same.
    return atspi ? atspi->busName(0) + atspi->path() : std::string("none");
}

// Each test gets its own bus connection and backend, built in SetUp, so no state of the backend
// carries over from one test to the next.
class AtspiBackend : public testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the body never
        // meets the null bus_ and ax_ left behind here.
        if (!onDesktop()) {
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop-session)";
        }
        bus_ = std::make_unique<AccessibilityBus>();
        ax_ = std::make_unique<AtspiAccessibility>(*bus_);
        ax_->waitForFirstAnswer(std::chrono::steady_clock::now() + 5s);
    }

    // The focused element of a window's application, once the application has registered.
    AXElementRef focusedIn(const TextWindow& window) {
        // A window that is ready on screen may not be known on the accessibility bus yet, so the
        // lookup is repeated. If it never succeeds the result is null, which callers must assert
        // against.
        auto application = ax_->application(window.pid());
        AXElementRef focused;
        eventually([&] {
            focused = elementOf(ax_->copyAttributeValue(application, "AXFocusedUIElement"));
            return focused != nullptr;
        });
        return focused;
    }

    std::optional<std::string> role(const AXElementRef& element) {
        return stringOf(ax_->copyAttributeValue(element, "AXRole"));
    }

    // ax_ is built from *bus_, and members are destroyed in reverse order, so declaring the bus
    // first makes it outlive the backend.
    std::unique_ptr<AccessibilityBus> bus_;
    std::unique_ptr<AtspiAccessibility> ax_;
};

// The kind is both the script's first argument and the test's name suffix. A subrole of nullopt
// expects that reading AXSubrole yields no string.
struct FieldRole {
    const char* kind;
    const char* role;
    std::optional<std::string> subrole;
};

void PrintTo(const FieldRole& field, std::ostream* out) {
    *out << field.kind;
}

class FieldRoles : public AtspiBackend, public testing::WithParamInterface<FieldRole> {};

TEST_P(FieldRoles, TheFocusedFieldHasItsRoleAndWalksUpToItsWindowAndApplication) {
    TextWindow window({GetParam().kind, "--title", std::string("roles ") + GetParam().kind});
    ASSERT_TRUE(window.ready());
    auto field = focusedIn(window);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(role(field), GetParam().role);
    EXPECT_EQ(stringOf(ax_->copyAttributeValue(field, "AXSubrole")), GetParam().subrole);
    std::int32_t pid = 0;
    ASSERT_EQ(ax_->pid(field, pid), AXError::success);
    EXPECT_EQ(pid, window.pid());

    // Up through the parents: the window, then the application, which has no parent.
    std::vector<std::string> roles;
    AXElementRef windowElement;
    AXElementRef at = field;
    // The walk ends at the first element without a parent; the limit of 40 steps also ends it if
    // the parents ever formed a loop.
    for (int step = 0; step < 40 && at; ++step) {
        auto parent = elementOf(ax_->copyAttributeValue(at, "AXParent"));
        // A later match overwrites an earlier one, so with nested windows the outermost is kept.
        if (parent && role(parent) == "AXWindow") {
            windowElement = parent;
        }
        // The final null parent isn't recorded, which leaves the topmost element at the back of
        // the list. A parent whose role can't be read is kept as "?" so that it shows up there.
        if (parent) {
            roles.push_back(role(parent).value_or("?"));
        }
        at = parent;
    }
    // Calling back() on an empty vector is undefined, so this has to be a fatal check.
    ASSERT_FALSE(roles.empty());
    EXPECT_EQ(roles.back(), "AXApplication");
    ASSERT_NE(windowElement, nullptr);

    auto application = ax_->application(window.pid());
    auto focusedWindow = elementOf(ax_->copyAttributeValue(application, "AXFocusedWindow"));
    EXPECT_EQ(addressOf(focusedWindow), addressOf(windowElement));
    EXPECT_EQ(addressOf(elementOf(ax_->copyAttributeValue(application, "AXMainWindow"))),
              addressOf(windowElement));
    auto windows = ax_->copyAttributeValue(application, "AXWindows");
    // The value is dereferenced next, so an error must stop the test here.
    ASSERT_EQ(windows.error, AXError::success);
    const auto& list = std::get<platform::AXArray>(windows.value->data);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(addressOf(std::get<AXElementRef>(list[0].data)), addressOf(windowElement));

    // And down again: the window's children lead to the field.
    std::vector<AXElementRef> queue{windowElement};
    bool reached = false;
    // This is a breadth-first search in which the queue grows while it is read. Indexing stays
    // valid when push_back reallocates, where an iterator would not. At most 200 elements are
    // expanded, which bounds the number of bus calls.
    for (std::size_t i = 0; i < queue.size() && i < 200 && !reached; ++i) {
        auto children = ax_->copyAttributeValue(queue[i], "AXChildren");
        ASSERT_EQ(children.error, AXError::success);
        for (const auto& child : std::get<platform::AXArray>(children.value->data)) {
            auto element = std::get<AXElementRef>(child.data);
            reached = reached || addressOf(element) == addressOf(field);
            queue.push_back(element);
        }
    }
    EXPECT_TRUE(reached);
}

INSTANTIATE_TEST_SUITE_P(Fields, FieldRoles,
                         testing::Values(FieldRole{"entry", "AXTextField", std::nullopt},
                                         FieldRole{"password", "AXSecureTextField", "AXSecureTextField"},
                                         FieldRole{"textview", "AXTextArea", std::nullopt}),
                         [](const auto& field) { return std::string(field.param.kind); });

// Text whose code points and UTF-16 units differ: an emoji (two units) and a combining acute accent.
constexpr const char* sample =
    "a\xF0\x9F\x98\x80"
    "e\xCC\x81"
    "bc";  // a 😀 e ◌́ b c

// The script selects by code point while the backend answers in UTF-16. The sample has 6 code
// points but 7 units, because the emoji at code point 1 takes units 1 and 2. Each later offset is
// thus one higher: a caret at code point 5 is at unit 6, and code points 2 to 6 become location 3,
// length 4.
struct TextCase {
    const char* label;
    int selectStart;  // code points
    int selectEnd;
    AXRange range;  // UTF-16
    const char* selected;
};

// Literals are split after some hex escapes because an escape takes every hex digit that follows:
// "\x81" directly followed by "bc" would be read as one oversized escape.
const TextCase textCases[] = {
    {"caretAfterEmojiAndMark", 5, 5, {6, 0}, ""},
    {"caretAtStart", 0, 0, {0, 0}, ""},
    {"emojiSelected", 1, 2, {1, 2}, "\xF0\x9F\x98\x80"},
    {"markedLetterToEnd",
     2,
     6,
     {3, 4},
     "e\xCC\x81"
     "bc"},
};

// One parameter of FieldText: a kind of field paired with a selection to try in it.
struct TextField {
    const char* kind;
    TextCase text;
};

void PrintTo(const TextField& field, std::ostream* out) {
    *out << field.kind << "/" << field.text.label;
}

class FieldText : public AtspiBackend, public testing::WithParamInterface<TextField> {};

TEST_P(FieldText, ValueSelectionAndRangesAreInUTF16) {
    const TextCase& text = GetParam().text;
    // The selection offsets go to the script as decimal code point numbers; the expected range
    // stays in the test.
    TextWindow window({GetParam().kind, "--text", sample, "--select", std::to_string(text.selectStart),
                       std::to_string(text.selectEnd)});
    ASSERT_TRUE(window.ready());
    auto field = focusedIn(window);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(stringOf(ax_->copyAttributeValue(field, "AXValue")), sample);
    EXPECT_EQ(rangeOf(ax_->copyAttributeValue(field, "AXSelectedTextRange")), text.range);
    EXPECT_EQ(stringOf(ax_->copyAttributeValue(field, "AXSelectedText")), text.selected);
}

// Pairs both kinds of field with each selection, giving 2 × 4 = 8 parameters, so the single-line
// and the multi-line widget have to agree on the same expected ranges.
std::vector<TextField> textFields() {
    std::vector<TextField> fields;
    for (const char* kind : {"entry", "textview"}) {
        for (const auto& text : textCases) {
            fields.push_back({kind, text});
        }
    }
    return fields;
}

// Produces names such as entry_caretAtStart. Test names must be unique and hold only letters,
// digits and underscores, so new labels have to keep to that.
INSTANTIATE_TEST_SUITE_P(Fields, FieldText, testing::ValuesIn(textFields()), [](const auto& field) {
    return std::string(field.param.kind) + "_" + field.param.text.label;
});

TEST_F(AtspiBackend, StringForRangeTakesUTF16RangesAndCutsAtTheEnd) {
    TextWindow window({"textview", "--text", sample, "--select", "0", "0"});
    ASSERT_TRUE(window.ready());
    auto field = focusedIn(window);
    ASSERT_NE(field, nullptr);
    struct Case {
        AXRange range;
        std::optional<std::string> text;
    };
    // With 7 units in the sample, {1, 4} covers the emoji's two units, the e and its accent. {4,
    // 100} starts at the accent and is cut to the 3 units left. Location 7 is the end and still
    // gives an empty string, while 8 lies beyond it and gives no string at all.
    const Case cases[] = {
        {{0, 3}, "a\xF0\x9F\x98\x80"},
        {{1, 4},
         "\xF0\x9F\x98\x80"
         "e\xCC\x81"},
        {{6, 0}, ""},
        {{4, 100},
         "\xCC\x81"
         "bc"},
        {{7, 0}, ""},
        {{8, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto result = ax_->copyParameterizedAttributeValue(field, "AXStringForRange", AXValue{c.range});
        EXPECT_EQ(stringOf(result), c.text) << c.range.location << "+" << c.range.length;
    }
    // The parameter has to be a range; a value of another type is refused as an illegal argument
    // rather than treated as an empty range.
    EXPECT_EQ(
        ax_->copyParameterizedAttributeValue(field, "AXStringForRange", AXValue{std::string("x")}).error,
        AXError::illegalArgument);
}

TEST_F(AtspiBackend, TheSelectedTextIsReplacedThroughEditableText) {
    // Offsets 6 to 11 select "world", so a correct replacement leaves "hello " in front of the new
    // text.
    TextWindow window({"entry", "--text", "hello world", "--select", "6", "11"});
    ASSERT_TRUE(window.ready());
    auto field = focusedIn(window);
    ASSERT_NE(field, nullptr);
    bool settable = false;
    ASSERT_EQ(ax_->isAttributeSettable(field, "AXSelectedText", settable), AXError::success);
    EXPECT_TRUE(settable);
    ASSERT_EQ(ax_->setAttributeValue(field, "AXSelectedText",
                                     AXValue{std::string("th\xC3\xA9re \xF0\x9F\x98\x80")}),
              AXError::success);
    std::optional<std::string> last;
    // Replacing a selection may be reported in more than one change, so intermediate texts are
    // read past until the expected one arrives. The loop also ends when no line comes, and last
    // then holds the latest report for the failure message.
    while (auto line = window.nextText()) {
        last = line;
        if (*line == "text \"hello th\\u00e9re \\ud83d\\ude00\"") {
            break;
        }
    }
    EXPECT_EQ(last, "text \"hello th\\u00e9re \\ud83d\\ude00\"");

    auto application = ax_->application(window.pid());
    auto frame = elementOf(ax_->copyAttributeValue(application, "AXFocusedWindow"));
    // Asking whether the attribute is settable succeeds on a window and answers false, whereas
    // trying to set it is an error.
    ASSERT_EQ(ax_->isAttributeSettable(frame, "AXSelectedText", settable), AXError::success);
    EXPECT_FALSE(settable) << "a window offers no editable text";
    EXPECT_EQ(ax_->setAttributeValue(frame, "AXSelectedText", AXValue{std::string("x")}),
              AXError::attributeUnsupported);
    // Web content has one switch here, the bus status, which the desktop has on.
    EXPECT_EQ(ax_->setAttributeValue(application, "AXManualAccessibility", AXValue{true}), AXError::success);
    EXPECT_EQ(ax_->isAttributeSettable(application, "AXManualAccessibility", settable), AXError::success);
    EXPECT_TRUE(settable);
    // Unlike AXManualAccessibility, this attribute is unknown to the backend for an application,
    // so both setting it and asking about it report unsupported.
    EXPECT_EQ(ax_->setAttributeValue(application, "AXEnhancedUserInterface", AXValue{true}),
              AXError::attributeUnsupported);
    EXPECT_EQ(ax_->isAttributeSettable(application, "AXEnhancedUserInterface", settable),
              AXError::attributeUnsupported);
}

TEST_F(AtspiBackend, FocusFollowsTheWindowThatHasIt) {
    auto system = ax_->systemWide();
    // Gives -1 when no application has focus or its pid can't be read. No process has that pid, so
    // the polls below simply try again.
    auto focusedPid = [&] {
        std::int32_t pid = 0;
        auto application = elementOf(ax_->copyAttributeValue(system, "AXFocusedApplication"));
        return application && ax_->pid(application, pid) == AXError::success ? pid : -1;
    };
    // The two titles must differ, since the window search further down picks this window by its
    // name.
    TextWindow first({"entry", "--title", "tolva first"});
    ASSERT_TRUE(first.ready());
    ASSERT_TRUE(eventually([&] { return focusedPid() == first.pid(); })) << focusedPid();

    TextWindow second({"textview", "--title", "tolva second"});
    ASSERT_TRUE(second.ready());
    EXPECT_TRUE(eventually([&] { return focusedPid() == second.pid(); })) << focusedPid();
    EXPECT_EQ(role(elementOf(ax_->copyAttributeValue(system, "AXFocusedUIElement"))), "AXTextArea");
    // The first application is still running, so the call reaches it; noValue says that it has no
    // focused window, not that it failed.
    EXPECT_EQ(ax_->copyAttributeValue(ax_->application(first.pid()), "AXFocusedWindow").error,
              AXError::noValue)
        << "the first window is no longer active";

    // Back to the first window, as a click would do it.
    ASSERT_EQ(std::system("xdotool search --name 'tolva first' windowfocus --sync"), 0);
    // The window system can move the focus before the accessibility side reports it, so this is
    // polled as well.
    EXPECT_TRUE(eventually([&] { return focusedPid() == first.pid(); })) << focusedPid();
    EXPECT_EQ(role(elementOf(ax_->copyAttributeValue(system, "AXFocusedUIElement"))), "AXTextField");
    EXPECT_EQ(ax_->copyAttributeValue(ax_->application(second.pid()), "AXFocusedUIElement").error,
              AXError::noValue);
}

TEST_F(AtspiBackend, AnApplicationThatDoesNotAnswerFailsTheCallInsteadOfHoldingItUp) {
    TextWindow window({"entry"});
    ASSERT_TRUE(window.ready());
    auto field = focusedIn(window);
    ASSERT_NE(field, nullptr);
    auto application = ax_->application(window.pid());
    // The elements are fetched before the stop because finding them needs answers from the
    // application. The window's destructor continues the process again.
    window.stop();
    EXPECT_EQ(ax_->copyAttributeValue(field, "AXRole").error, AXError::cannotComplete);
    EXPECT_EQ(ax_->copyAttributeValue(application, "AXFocusedUIElement").error, AXError::cannotComplete);
    // A timeout set on the element bounds its calls.
    ASSERT_EQ(ax_->setMessagingTimeout(field, 0.05), AXError::success);
    EXPECT_EQ(ax_->copyAttributeValue(field, "AXValue").error, AXError::cannotComplete);
}

TEST_F(AtspiBackend, ElementsOfNoApplicationOrOfAnEndedOneAreInvalid) {
    // The test process itself exists but is no accessible application, so its pid gives an element
    // that can be created but not used.
    EXPECT_EQ(ax_->copyAttributeValue(ax_->application(getpid()), "AXRole").error, AXError::invalidElement);
    AXElementRef field;
    {
        // The inner scope ends the application before the next call. The field outlives it as a
        // non-null reference to something that is gone.
        TextWindow window({"entry"});
        ASSERT_TRUE(window.ready());
        field = focusedIn(window);
        ASSERT_NE(field, nullptr);
    }
    EXPECT_EQ(ax_->copyAttributeValue(field, "AXRole").error, AXError::invalidElement);
    // An attribute the backend doesn't know is reported as unsupported, which is distinct from
    // noValue for a known one that is currently empty.
    EXPECT_EQ(ax_->copyAttributeValue(ax_->systemWide(), "AXNoSuchThing").error,
              AXError::attributeUnsupported);
}

// A session bus and accessibility bus of the test's own, so that the accessibility bus can go away and
// come back: the backend follows it to the new bus.
class AtspiReconnection : public testing::Test {
  protected:
    void SetUp() override {
        if (!onDesktop()) {
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop-session)";
        }
        // The daemon creates its socket inside this directory, so the directory has to exist
        // before the daemon starts.
        std::filesystem::create_directories(directory_);
        HelperProcess::Options options;
        // With --nofork the daemon stays in the process that was started, so the helper object
        // holds the daemon itself and not a parent that has already exited.
        options.command = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_};
        session_ = std::make_unique<HelperProcess>(options);
        // The start is asynchronous; the socket file appearing is the sign that the daemon has
        // bound its address.
        ASSERT_TRUE(eventually([this] { return std::filesystem::exists(directory_ / "bus"); }));
    }
    // The launcher uses the session bus, so it is stopped first, and the directory goes last
    // because the socket lies in it. This also runs after a skipped SetUp, where each step finds
    // nothing to do.
    void TearDown() override {
        stopLauncher();
        session_.reset();
        std::filesystem::remove_all(directory_);
    }

    // Returns without waiting for the accessibility bus to come up, so the caller polls for it. It
    // can be called again after stopLauncher(), since creating the existing directory does
    // nothing.
    void startLauncher() {
        HelperProcess::Options options;
        options.command = {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"};
        options.environment = {{"DBUS_SESSION_BUS_ADDRESS", address_},
                               {"XDG_RUNTIME_DIR", (directory_ / "runtime").string()}};
        // Without a display it leaves the desktop's own accessibility bus address where it is.
        options.unset = {"DISPLAY"};
        std::filesystem::create_directories(directory_ / "runtime");
        // A runtime directory is expected to be accessible to its owner alone.
        std::filesystem::permissions(directory_ / "runtime", std::filesystem::perms::owner_all);
        launcher_ = std::make_unique<HelperProcess>(options);
    }
    // Does nothing without a launcher, so TearDown can call it whether or not the test has already
    // done so.
    void stopLauncher() {
        if (launcher_) {
            kill(launcher_->pid(), SIGTERM);
            launcher_->waitForExit(5s);
            launcher_.reset();
        }
    }

    // The pid keeps test processes that run at the same time apart. This member must stay above
    // address_, whose initializer reads it.
    std::filesystem::path directory_ =
        std::filesystem::temp_directory_path() / ("tolva-atspi-" + std::to_string(getpid()));
    std::string address_ = "unix:path=" + (directory_ / "bus").string();
    std::unique_ptr<HelperProcess> session_;
    std::unique_ptr<HelperProcess> launcher_;
};

TEST_F(AtspiReconnection, FollowsTheAccessibilityBusWhenItIsReplaced) {
    // The backend is given the private session bus by address, so stopping the launcher here
    // leaves the desktop's bus alone.
    AccessibilityBus bus(address_);
    AtspiAccessibility ax(bus);
    ax.waitForFirstAnswer(std::chrono::steady_clock::now() + 2s);
    auto system = ax.systemWide();
    // Only the error matters here: apiDisabled means there is no accessibility bus, and noValue
    // means it answers but no application is active.
    auto focusedApplication = [&] { return ax.copyAttributeValue(system, "AXFocusedApplication").error; };
    EXPECT_EQ(focusedApplication(), AXError::apiDisabled) << "no accessibility bus yet";

    // The registry answers: no application has an active window.
    startLauncher();
    EXPECT_TRUE(eventually([&] { return focusedApplication() == AXError::noValue; }))
        << static_cast<int>(focusedApplication());

    stopLauncher();
    // The loss has to be seen before the launcher starts again; otherwise the last check could
    // pass on an answer from the old bus. Any result other than noValue is accepted as the loss.
    EXPECT_TRUE(eventually([&] { return focusedApplication() != AXError::noValue; }));
    startLauncher();
    EXPECT_TRUE(eventually([&] { return focusedApplication() == AXError::noValue; }))
        << "reconnected to the new bus";
}

struct RoleCase {
    std::uint32_t role;
    std::vector<AtspiRoles::State> states;
    const char* name;
};

// This needs no desktop, as the mapping depends only on the role number and the states.
TEST(AtspiRolesTest, TextRolesFollowTheirLineAndEditableStates) {
    // The pairs show which input decides. Without a line state, text becomes an area but entry a
    // field, and multiLine turns an entry into an area. A section is a text area only when
    // editable, while web documents stay AXWebArea even then. An unlisted number such as 1000
    // falls back to AXUnknown.
    const RoleCase cases[] = {
        {AtspiRoles::text, {AtspiRoles::singleLine}, "AXTextField"},
        {AtspiRoles::text, {AtspiRoles::multiLine}, "AXTextArea"},
        {AtspiRoles::text, {}, "AXTextArea"},
        {AtspiRoles::entry, {}, "AXTextField"},
        {AtspiRoles::entry, {AtspiRoles::multiLine, AtspiRoles::editable}, "AXTextArea"},
        {AtspiRoles::passwordText, {AtspiRoles::singleLine}, "AXSecureTextField"},
        {AtspiRoles::section, {AtspiRoles::editable}, "AXTextArea"},
        {AtspiRoles::section, {}, "AXGroup"},
        {AtspiRoles::comboBox, {}, "AXComboBox"},
        {AtspiRoles::documentWeb, {AtspiRoles::editable}, "AXWebArea"},
        {AtspiRoles::toolBar, {}, "AXToolbar"},
        {AtspiRoles::dialog, {AtspiRoles::active}, "AXWindow"},
        {AtspiRoles::application, {}, "AXApplication"},
        {1000, {}, "AXUnknown"},
    };
    for (const auto& c : cases) {
        AtspiRoles::States states;
        for (auto state : c.states) {
            // The states are a bit set in 32-bit words: a state numbered 40, for example, would be
            // bit 8 of word 1. The unsigned literal keeps a shift by 31 well defined.
            states.words[state / 32] |= 1u << (state % 32);
        }
        EXPECT_EQ(AtspiRoles::axRole(c.role, states), c.name) << c.role;
    }
}

}  // namespace
}  // namespace tolva::integration
