/*
 * Runs a Paster against a simulated application, clipboard, keyboard and accessibility tree. A
 * queued paste puts its text on the clipboard and posts the paste chord; the poster lets the
 * application append the clipboard's text to the focused field, and the Paster then reads that
 * field to judge the result. Tests look at the outcome, the log line, the field and what the
 * clipboard holds afterwards. Clock and loop are moved by hand, so the moment of each result and
 * of the clipboard's restore can be checked to the millisecond.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakes/FakeAccessibility.hpp"
#include "fakes/FakeEventTaps.hpp"
#include "fakes/FakeKeyboard.hpp"
#include "fakes/FakePasteboard.hpp"
#include "fakes/FakePermissionServices.hpp"
#include "fakes/FakeWorkspace.hpp"
#include "fakes/ManualLoop.hpp"
#include "fakes/RecordingOutput.hpp"
#include "tolva-helper/HotkeyMonitor.hpp"
#include "tolva-helper/Paster.hpp"

namespace tolva::app {
namespace {

using namespace std::chrono_literals;
using fakes::FakeAccessibility;
using fakes::FakePasteboard;
using helper::ipc::PasteOutcome;
using platform::AXElementRef;
using platform::AXValue;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr std::int32_t appPid = 100;
constexpr std::int64_t vKey = 9;

// What the focused application does with a paste chord that reaches it.
enum class App {
    pastes,  // inserts the clipboard's plain text at the end of the field's value
    ignores,
};

// Posts through the fake poster and, on the chord's V key-down, lets the application act on it.
class PastingPoster final : public platform::KeyPoster {
  public:
    PastingPoster(fakes::FakeKeyPoster& inner, std::function<void()> onPaste)
        : inner_(inner), onPaste_(std::move(onPaste)) {}
    PasteModifier pasteModifier() const override { return inner_.pasteModifier(); }
    bool post(Stream stream, std::int64_t keycode, bool down, std::uint64_t flags,
              std::int64_t marker) override {
        // The inner poster gets the key first, then the application reacts within the same call,
        // so the field already has its new value when the key-down returns. The reaction does not
        // depend on whether the inner post succeeded.
        const bool posted = inner_.post(stream, keycode, down, flags, marker);
        if (keycode == vKey && down) {
            onPaste_();
        }
        return posted;
    }

  private:
    fakes::FakeKeyPoster& inner_;
    std::function<void()> onPaste_;
};

// What one paste reported. `at` counts from the moment the paste was queued, not from when it
// began, so for a queued paste it includes the wait for the one before.
struct Finished {
    PasteOutcome outcome;
    bool verified;
    std::chrono::milliseconds at;
};

// A front application whose focused element is `field`, a text field; the keyboard monitor runs, so the
// chord is seen at once; accessibility is granted.
class PasterTest : public testing::Test {
  protected:
    PasterTest() {
        workspace.bringToFront({appPid, "org.example.editor", "Editor", std::nullopt, false});
        accessibility.attribute(accessibility.app(appPid), "AXFocusedUIElement",
                                AXValue{AXElementRef(field)});
        layout.keys = {{vKey, u"v"}};
        permissions.trusted = true;
        // EXPECT and not ASSERT, because ASSERT returns from the function in a way a constructor
        // does not allow.
        EXPECT_TRUE(monitor.start());
        pasteboard.content = {userItem};
    }

    void fieldValue(const std::string& value) { accessibility.attribute(field, "AXValue", AXValue{value}); }
    // Gives the field the attribute through which the Paster can insert text without the keyboard.
    // Without this call that fallback is not open to it.
    void settableSelection() { accessibility.attribute(field, "AXSelectedText", AXValue{std::string()}); }

    // Queues a paste; its result lands in `finished`, in order.
    void enqueue(const std::string& text) {
        const auto start = clock.monotonic();
        paster->enqueue(text, [this, start](PasteOutcome outcome, bool verified) {
            finished.push_back(
                {outcome, verified,
                 std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic() - start)});
        });
    }

    // One paste to its end and the restore after it; the log line it wrote.
    std::string pasteAndLog(const std::string& text) {
        testing::internal::CaptureStderr();
        enqueue(text);
        // Long enough for the slowest course in these tests: a result after 1109 ms and a restore
        // 500 ms later.
        loop.advance(3s);
        const auto log = testing::internal::GetCapturedStderr();
        // Counts all results so far, so a test that pastes in a loop has to clear `finished`
        // before each call.
        EXPECT_EQ(finished.size(), 1u) << "the paste did not finish within 3 s";
        return log;
    }

    std::optional<std::string> plainText() {
        std::optional<std::string> text;
        // Relies on the fake calling back before readPlainText returns; the callback writes to a
        // local variable.
        pasteboard.readPlainText([&](std::optional<std::string> plain) { text = std::move(plain); });
        return text;
    }

    bool carriesTransientMarker() const {
        // Taking the front of an empty list would be undefined. Only the first item is examined.
        if (pasteboard.content.empty()) {
            return false;
        }
        for (const auto& representation : pasteboard.content.front()) {
            if (representation.type == pasteboard.transientType()) {
                return true;
            }
        }
        return false;
    }

    // Two representations, so that a restore of the plain text alone would be noticed. The
    // explicit length of 10 keeps the zero byte and the one after it, where a plain C string would
    // end.
    const platform::Pasteboard::Item userItem = {
        {"fake/plain-text", FakePasteboard::bytes("the user's copy")},
        {"image/png", FakePasteboard::bytes(std::string("\x89PNG\r\n\x1a\n\0\1", 10))}};

    fakes::ManualClock clock;
    fakes::ManualLoop loop{clock};
    fakes::RecordingOutput recording;
    FakeAccessibility accessibility;
    fakes::FakeWorkspace workspace;
    FakePasteboard pasteboard{clock};
    fakes::FakeEventTaps taps;
    fakes::FakeKeyPoster keys{clock, taps};
    fakes::FakeKeyLayout layout;
    fakes::FakePermissionServices permissions;
    // The monitor, the keystrokes and the Paster share this one probe, which links the chord that
    // is posted with the chord that is seen.
    PasteProbe probe;
    // Read at each chord, so a test may change it at any time before the paste.
    App app = App::pastes;
    FakeAccessibility::NodeRef field = accessibility.node("field", "AXTextField");
    PastingPoster poster{keys, [this] {
                             if (app != App::pastes) {
                                 return;
                             }
                             auto current = accessibility.copyAttributeValue(field, "AXValue");
                             std::string value;
                             // A value that cannot be read counts as empty, so the pasted text
                             // then becomes the whole value.
                             if (current.value) {
                                 value = std::get<std::string>(current.value->data);
                             }
                             fieldValue(value + plainText().value_or(""));
                         }};
    HotkeyMonitor monitor{recording.output, taps, poster.pasteModifier().keycode, probe, [](auto) {}};
    AX ax{accessibility, workspace};
    WebAccessibility web{accessibility, 1, [](const std::string&) { return false; }};
    Keystrokes keystrokes{poster, layout, probe, loop};
    // Built after the parts it refers to, and held by pointer so that a test can destroy it while
    // the loop and the fakes live on.
    std::unique_ptr<Paster> paster = std::make_unique<Paster>(
        Paster::Parts{ax, web, pasteboard, keystrokes, probe, permissions, poster, clock, loop});
    std::vector<Finished> finished;
};

TEST_F(PasterTest, AFieldThatShowsTheTextAtTheFirstCheckIsPastedVerifiedAndTheClipboardComesBack) {
    fieldValue("");
    testing::internal::CaptureStderr();
    enqueue("Hello world");
    // Past the result at 309 ms but well before the restore, so both states of the clipboard can
    // be seen.
    loop.advance(400ms);
    ASSERT_EQ(finished.size(), 1u);
    const auto log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(finished[0].outcome, PasteOutcome::pasted);
    EXPECT_TRUE(finished[0].verified);
    // 75 ms of settling, 24 ms of chord, 60 ms for the probe, 150 ms before the check.
    EXPECT_EQ(finished[0].at, 309ms);
    EXPECT_EQ(log,
              "[tolva-helper] info: paste: app=org.example.editor role=AXTextField trusted=true post=true "
              "pb=stable posted=hid checkable=true before=0 check=verified → pasted (verified)\n");
    EXPECT_EQ(plainText(), "Hello world") << "the text stays until the restore is due";

    loop.advance(408ms);  // 1 ms before the restore is due
    EXPECT_EQ(plainText(), "Hello world");
    // Now at 400 + 408 + 1 = 809 ms, which is 500 ms after the result at 309 ms.
    loop.advance(1ms);
    EXPECT_THAT(pasteboard.content, ElementsAre(userItem)) << "the user's clipboard, byte for byte";
    EXPECT_EQ(paster->readLastTarget(), "Hello world");
}

TEST_F(PasterTest, AFieldThatStaysUnchangedIsRecheckedThenGetsTheAccessibilityInsertWhereItCan) {
    // How the field responds to the accessibility insert, the last resort after three checks
    // without the text.
    enum class Insert { notSettable, fails, shows, unreadable, doesNotShow };
    struct Case {
        Insert insert;
        PasteOutcome outcome;
        bool verified;
        bool restored;
        std::string_view tail;
    };
    // The clipboard is restored only where the text counts as typed. An insert that is accepted
    // but cannot be read back is typed without being verified; one whose text is visibly absent
    // falls back to the clipboard. Without a settable selection no insert is tried, so the log has
    // no axInsert entry.
    const Case cases[] = {
        {Insert::notSettable, PasteOutcome::clipboardOnly, false, false, "→ clipboardOnly"},
        {Insert::fails, PasteOutcome::clipboardOnly, false, false, "axInsert=false → clipboardOnly"},
        {Insert::shows, PasteOutcome::typed, true, true, "axInsert=true → typed (verified)"},
        {Insert::unreadable, PasteOutcome::typed, false, true, "axInsert=true → typed"},
        {Insert::doesNotShow, PasteOutcome::clipboardOnly, false, false, "axInsert=true → clipboardOnly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << static_cast<int>(c.insert));
        // All cases share one fixture, so each round first undoes the previous one. Setting the
        // value again also replaces the read error that the unreadable case leaves on it.
        finished.clear();
        pasteboard.content = {userItem};
        app = App::ignores;
        fieldValue("existing text");
        field->attributes.erase("AXSelectedText");
        field->setErrors.clear();
        if (c.insert != Insert::notSettable) {
            settableSelection();
        }
        if (c.insert == Insert::fails) {
            field->setErrors["AXSelectedText"] = platform::AXError::cannotComplete;
        }
        // Plays the application's side of the insert. It refers to the current case, so it has to
        // be set anew in each round. The cases not named here leave the value as it was.
        accessibility.onSet = [&](const FakeAccessibility::NodeRef& node, std::string_view, const AXValue&) {
            if (c.insert == Insert::shows) {
                accessibility.attribute(node, "AXValue", AXValue{std::string("existing text inserted")});
            } else if (c.insert == Insert::unreadable) {
                accessibility.fail(node, "AXValue", platform::AXError::cannotComplete);
            }
        };

        const auto log = pasteAndLog("inserted");

        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].outcome, c.outcome);
        EXPECT_EQ(finished[0].verified, c.verified);
        // The 13 is the length of "existing text", noted before the chord.
        EXPECT_THAT(log, HasSubstr("before=13 check=notVerified check=notVerified check=notVerified " +
                                   std::string(c.tail) + "\n"));
        // The first check 150 ms after the chord, then 250 ms and 500 ms more, and 50 ms after an insert.
        const auto inserted = c.insert != Insert::notSettable;
        // The three checks fall at 309, 559 and 1059 ms; with an insert the result comes at 1109
        // ms.
        EXPECT_EQ(finished[0].at, 309ms + 250ms + 500ms + (inserted ? 50ms : 0ms));
        if (c.restored) {
            EXPECT_THAT(pasteboard.content, ElementsAre(userItem));
        } else {
            EXPECT_EQ(plainText(), "inserted") << "left on the clipboard for the user";
            EXPECT_FALSE(carriesTransientMarker()) << "as an ordinary copy";
        }
    }
}

TEST_F(PasterTest, AFieldThatStaysEmptyAlthoughTheChordWasSeenCountsAsPastedAndKeepsTheText) {
    app = App::ignores;
    fieldValue("");
    // The insert would be possible here, so its absence below shows a decision and not a missing
    // ability. An empty field that stays empty proves less than one with text that stays
    // unchanged, and inserting could paste the text twice.
    settableSelection();
    const auto log = pasteAndLog("dictated words");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].outcome, PasteOutcome::pasted);
    EXPECT_FALSE(finished[0].verified);
    EXPECT_THAT(log, HasSubstr("before=0 check=notVerified check=notVerified check=notVerified → pasted\n"));
    EXPECT_THAT(accessibility.sets(), testing::IsEmpty()) << "no accessibility insert";
    EXPECT_EQ(plainText(), "dictated words");
    EXPECT_TRUE(carriesTransientMarker()) << "no restore, and the transient text stays";
}

TEST_F(PasterTest, WithoutAFocusedElementThePasteIsStillMadeAndCountsAsPasted) {
    // No element means no field to compare with: the check ends as unknown at once, and there is
    // nothing for readLastTarget to read later.
    accessibility.fail(accessibility.app(appPid), "AXFocusedUIElement", platform::AXError::noValue);
    const auto log = pasteAndLog("text");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].outcome, PasteOutcome::pasted);
    EXPECT_FALSE(finished[0].verified);
    EXPECT_EQ(log,
              "[tolva-helper] info: paste: app=org.example.editor role=none trusted=true post=true pb=stable "
              "posted=hid checkable=false before=nil check=unknown → pasted\n");
    EXPECT_THAT(pasteboard.content, ElementsAre(userItem));
    EXPECT_EQ(paster->readLastTarget(), std::nullopt);
}

TEST_F(PasterTest, SecureFieldsAndAMissingPermissionLeaveThePlainTextOnTheClipboardWithoutAKeystroke) {
    struct Case {
        std::string_view name;
        std::function<void()> arrange;
        PasteOutcome outcome;
        std::string_view trace;
    };
    // The three secure cases end as blocked, while a missing permission ends as clipboardOnly.
    // Either way the trace stops before any clipboard or chord entry.
    const Case cases[] = {
        {"secure field",
         [&] { accessibility.attribute(field, "AXRole", AXValue{std::string("AXSecureTextField")}); },
         PasteOutcome::blocked, "role=AXSecureTextField trusted=true post=true → blocked"},
        {"secure subrole",
         [&] { accessibility.attribute(field, "AXSubrole", AXValue{std::string("AXSecureTextField")}); },
         PasteOutcome::blocked, "role=AXTextField/AXSecureTextField trusted=true post=true → blocked"},
        {"secure input", [&] { workspace.secureInput = true; }, PasteOutcome::blocked,
         "role=AXTextField trusted=true post=true → blocked"},
        {"no accessibility", [&] { permissions.trusted = false; }, PasteOutcome::clipboardOnly,
         "role=AXTextField trusted=false post=true → clipboardOnly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        finished.clear();
        keys.posts.clear();
        // Brings role, subrole, secure input and permission back to normal, so that `arrange`
        // brings in a single obstacle per case.
        accessibility.attribute(field, "AXRole", AXValue{std::string("AXTextField")});
        accessibility.fail(field, "AXSubrole", platform::AXError::noValue);
        workspace.secureInput = false;
        permissions.trusted = true;
        pasteboard.content = {userItem};
        c.arrange();

        const auto log = pasteAndLog("secret");

        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].outcome, c.outcome);
        EXPECT_FALSE(finished[0].verified);
        // Decided without any waiting: even the 75 ms of settling are skipped.
        EXPECT_EQ(finished[0].at, 0ms);
        EXPECT_THAT(log, HasSubstr(std::string(c.trace) + "\n"));
        EXPECT_THAT(keys.posts, testing::IsEmpty());
        EXPECT_EQ(plainText(), "secret");
        // The text is meant for the user to paste by hand, so it must look like an ordinary copy.
        EXPECT_FALSE(carriesTransientMarker());
    }
}

TEST_F(PasterTest, TwoQuickPastesRunInTurnAndTheSecondRestoresWhatTheFirstFound) {
    fieldValue("");
    enqueue("first");
    enqueue("second");
    loop.advance(309ms);
    ASSERT_EQ(finished.size(), 1u) << "the second waits for the first";
    // The second paste begins when the first ends, so it is done at 618 ms. The first restore
    // would be due at 809 ms, the second is due at 1118 ms.
    loop.advance(309ms);
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_TRUE(finished[1].verified);

    // The first restore was due while the second paste owned the clipboard: it is skipped, and the second
    // snapshot held the first paste's text, which its restore puts back.
    loop.advance(1s);
    EXPECT_EQ(plainText(), "first");
    EXPECT_EQ(paster->readLastTarget(), "firstsecond");
}

TEST_F(PasterTest, WhatTheUserCopiesBeforeTheRestoreIsDueStays) {
    fieldValue("");
    enqueue("pasted");
    loop.advance(400ms);
    ASSERT_EQ(finished.size(), 1u);
    // Someone else writes at 400 ms, before the restore at 809 ms, which must then leave the newer
    // content alone.
    pasteboard.act(FakePasteboard::Writer::otherText);
    loop.advance(1s);
    EXPECT_EQ(plainText(), "other 1");
}

TEST_F(PasterTest, RestoreNowPutsBackAClipboardWhoseRestoreIsNotYetDue) {
    fieldValue("");
    enqueue("pasted");
    loop.advance(400ms);
    paster->restoreNow();
    EXPECT_THAT(pasteboard.content, ElementsAre(userItem));
    // The timed restore is still to come at 809 ms; an unchanged count of writes shows that it
    // does nothing after restoreNow.
    const auto writes = pasteboard.writes.size();
    loop.advance(1s);
    EXPECT_EQ(pasteboard.writes.size(), writes) << "and not a second time";
}

TEST_F(PasterTest, ReadLastTargetReadsTheFieldForTenMinutesWhileItMayBeRead) {
    fieldValue("");
    pasteAndLog("hello");
    ASSERT_EQ(finished.size(), 1u);

    // The paste ended at 309 ms and pasteAndLog ran on to 3 s, so 2691 ms of the 599 s have
    // already passed. Only the clock moves here; the loop is not run.
    clock.advance(599s - (3s - finished[0].at));  // 599 s after the paste ended
    EXPECT_EQ(paster->readLastTarget(), "hello");
    fieldValue("edited by the user");
    EXPECT_EQ(paster->readLastTarget(), "edited by the user");

    // Exactly 20000 characters are still returned, and one more gives nothing at all, not a
    // shortened text.
    std::string longest(20000, 'x');
    fieldValue(longest);
    EXPECT_EQ(paster->readLastTarget(), longest);
    fieldValue(longest + "y");
    EXPECT_EQ(paster->readLastTarget(), std::nullopt);
    // An e with a combining accent replaces one x. That makes 20002 bytes and 20001 code points
    // but still 20000 characters as a reader counts them, so the limit must not count bytes or
    // code points.
    fieldValue(
        std::string(20000, 'x').replace(0, 1, "e\xcc\x81"));  // 20000 characters, one of two code points
    EXPECT_TRUE(paster->readLastTarget());

    fieldValue("short");
    // The field is judged anew at each reading: a secure subrole hides it, and once the subrole is
    // gone it can be read again.
    accessibility.attribute(field, "AXSubrole", AXValue{std::string("AXSecureTextField")});
    EXPECT_EQ(paster->readLastTarget(), std::nullopt) << "a field that has become secure";
    accessibility.fail(field, "AXSubrole", platform::AXError::noValue);
    EXPECT_EQ(paster->readLastTarget(), "short");

    // Now exactly 600 s after the end of the paste, so the limit itself is already outside the
    // allowed time.
    clock.advance(1s);
    EXPECT_EQ(paster->readLastTarget(), std::nullopt) << "600 s is too old";
}

TEST_F(PasterTest, APasterThatGoesEndsItsPasteAndDropsTheQueuedOnesWithoutAnswering) {
    fieldValue("");
    enqueue("first");
    enqueue("second");
    // The first paste has a result due only at 309 ms, so at 100 ms it is under way and the second
    // still waits.
    loop.advance(100ms);
    paster.reset();
    // Runs what is left on the loop after the Paster is gone; neither callback may be called.
    loop.advance(3s);
    EXPECT_TRUE(finished.empty());
}

TEST_F(PasterTest, TextOfOnlyWhiteSpaceIsVerifiedAsSoonAsTheFieldCanBeRead) {
    // The application ignores the chord, so the field keeps "unchanged". Text without visible
    // characters gives the check nothing to look for, and a readable field is enough.
    app = App::ignores;
    fieldValue("unchanged");
    pasteAndLog(" \n ");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].outcome, PasteOutcome::pasted);
    EXPECT_TRUE(finished[0].verified);
}

TEST_F(PasterTest, ATerminalGetsTheChordWithShift) {
    accessibility.attribute(field, "AXRole", AXValue{std::string("AXTerminal")});
    pasteAndLog("ls -l");
    ASSERT_EQ(finished.size(), 1u);
    using Key = std::pair<std::int64_t, bool>;  // key code, down
    std::vector<Key> keysPosted;
    for (const auto& post : keys.posts) {
        keysPosted.emplace_back(post.keycode, post.down);
    }
    const std::int64_t control = 59;
    // Keys are released in the reverse order of pressing, so V goes down and up while control and
    // shift are both held. Comparing the full list also shows that no other key is posted.
    EXPECT_THAT(keysPosted,
                ElementsAre(Key{control, true}, Key{Keystrokes::shiftKeycode, true}, Key{vKey, true},
                            Key{vKey, false}, Key{Keystrokes::shiftKeycode, false}, Key{control, false}));
}

}  // namespace
}  // namespace tolva::app
