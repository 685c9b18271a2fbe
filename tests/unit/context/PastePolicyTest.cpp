/*
 * Checks the decisions taken around a paste: whether the text arrived, and which step comes next.
 * A verification compares the field before and after; its result feeds the decision after
 * Command-V, which may finish, ask for a recheck or try an accessibility insert, and the insert
 * has its own follow-up decision. The functions under test are static and take all they need as
 * arguments, so rows can be added or reordered freely. The printers at the top make GoogleTest
 * show steps and verifications as text.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "helper/context/PastePolicy.hpp"

namespace tolva::helper::context {

// Readable failure messages for steps.
void PrintTo(const PastePolicy::Step& step, std::ostream* out) {
    // The payload is printed only for finish, the one kind for which it takes part in equality.
    // Printing it for the others would suggest differences that the comparison ignores.
    switch (step.kind) {
        case PastePolicy::Step::Case::finish:
            *out << "finish(" << ipc::toString(step.outcome) << ", verified: " << step.verified
                 << ", restoreClipboard: " << step.restoreClipboard << ")";
            return;
        case PastePolicy::Step::Case::recheck:
            *out << "recheck";
            return;
        case PastePolicy::Step::Case::tryAXInsert:
            *out << "tryAXInsert";
            return;
    }
}

// GoogleTest finds these printers by argument-dependent lookup, so they stay in the namespace of
// the printed types, outside the unnamed one below.
void PrintTo(PasteVerification verification, std::ostream* out) {
    *out << toString(verification);
}

namespace {

using ipc::PasteOutcome;
using Step = PastePolicy::Step;
using enum PasteVerification;

// Stands for an unreadable field in the verification table and for "no step yet" in the test of
// the initial decision.
constexpr auto absent = std::nullopt;
constexpr std::string_view thumbsUp = "\U0001F44D\U0001F3FD";  // one character: emoji + skin-tone modifier
constexpr std::string_view family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character (ZWJ)

// A count of zero or less gives an empty string.
std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// The rows fix the order of the tests. An unreadable field afterwards gives unknown even for blank
// text; blank text is then verified even if nothing changed; an unchanged field is notVerified
// even if it already held the text. Only after that do containment and growth count.
TEST(PastePolicy, Verify) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::optional<std::string> after;
        std::string inserted;
        PasteVerification expected;
    };
    // The growth rows agree with a threshold of four fifths of the inserted length, rounded down
    // but at least 1: ten characters need 8, five need 4, two need 1 and one needs 1. Growth needs
    // a readable field before: with absent, "xyz" and "abc" the result is notVerified, although
    // counting absent as empty would give a growth of 3 and pass.
    const Case cases[] = {
        {"unreadable after", "x", absent, "x", unknown},
        {"unreadable before and after", absent, absent, "x", unknown},
        {"unreadable after, blank text", absent, absent, "  \n", unknown},
        {"blank text, empty after", absent, "", "  \n ", verified},
        {"blank text, unchanged field", "abc", "abc", "\t", verified},
        {"unchanged field that already held the text", "hello world", "hello world", "world", notVerified},
        {"unchanged up to canonical equivalence", "caf\u00e9", "cafe\u0301", "caf\u00e9", notVerified},
        {"contains the trimmed text", "", "say Hello there", "  Hello\n", verified},
        {"containment is case-sensitive", absent, "hello", "Hello", notVerified},
        {"contains after collapsing white space", "", "Hello  world", "Hello world\n", verified},
        {"collapse also applies to the text", "", "a b", "a\n\t b", verified},
        {"no before, no sign of the text", absent, "xyz", "abc", notVerified},
        {"ten characters, grew by 8", "", "12345678", "abcdefghij", verified},
        {"ten characters, grew by 7", "", "1234567", "abcdefghij", notVerified},
        {"one character, grew by 1", "ab", "abc", "x", verified},
        {"one character, grew by 0", "ab", "ac", "x", notVerified},
        {"one character, shrank", "ab", "c", "x", notVerified},
        {"two characters (threshold 1), grew by 1", "ab", "abc", "xy", verified},
        {"two characters (threshold 1), grew by 0", "ab", "ac", "xy", notVerified},
        {"five characters (threshold 4), shrank by 1", "abcdef", "abcde", "vwxyz", notVerified},
        // Lengths are user-perceived characters: five emoji with modifiers are five, not ten code points or
        // twenty UTF-16 units, so four new letters are enough...
        {"emoji text, grew by 4 letters", "", "wxyz", repeat(thumbsUp, 5), verified},
        // ...and three ZWJ sequences are three characters, short of the 8 that ten letters need.
        {"ten letters, grew by 3 ZWJ sequences", "", repeat(family, 3), "abcdefghij", notVerified},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PastePolicy::verify(c.before, c.after, c.inserted), c.expected) << c.name;
    }
}

// An empty result means the paste may go ahead. Either flag alone blocks it, and a blocked paste
// does not ask for the clipboard to be restored.
TEST(PastePolicy, Initial) {
    EXPECT_EQ(PastePolicy::initial(false, false), absent);
    EXPECT_EQ(PastePolicy::initial(true, false), Step::finish(PasteOutcome::blocked, false, false));
    EXPECT_EQ(PastePolicy::initial(false, true), Step::finish(PasteOutcome::blocked, false, false));
    EXPECT_EQ(PastePolicy::initial(true, true), Step::finish(PasteOutcome::blocked, false, false));
}

// Verified and unknown finish at once, whatever the attempt number. Only notVerified looks at the
// other arguments, in the order attempt, stayedEmpty, axSettable, with clipboardOnly as what
// remains.
TEST(PastePolicy, AfterCommandV) {
    struct Case {
        PasteVerification verification;
        int attempt;
        bool axSettable;
        bool stayedEmpty;
        Step expected;
    };
    // The two flags are verified and restoreClipboard, in that order. The clipboard is left alone
    // where the user may still need the text from it: in pastedKeepText and clipboardOnly.
    const Step pastedVerified = Step::finish(PasteOutcome::pasted, true, true);
    const Step pastedUnverified = Step::finish(PasteOutcome::pasted, false, true);
    const Step pastedKeepText = Step::finish(PasteOutcome::pasted, false, false);
    const Step clipboardOnly = Step::finish(PasteOutcome::clipboardOnly, false, false);
    const Case cases[] = {
        {verified, 0, false, false, pastedVerified},
        {verified, 2, true, true, pastedVerified},
        // An unreadable field never rechecks.
        {unknown, 0, false, false, pastedUnverified},
        {unknown, 1, true, true, pastedUnverified},
        {unknown, 2, true, false, pastedUnverified},
        // The attempt test comes first.
        {notVerified, 0, false, false, Step::recheck()},
        {notVerified, 1, true, true, Step::recheck()},
        {notVerified, -1, true, true, Step::recheck()},
        // Stayed-empty precedes the accessibility insert.
        {notVerified, 2, true, true, pastedKeepText},
        {notVerified, 2, false, true, pastedKeepText},
        {notVerified, 2, true, false, Step::tryAXInsert()},
        {notVerified, 2, false, false, clipboardOnly},
        {notVerified, 3, true, false, Step::tryAXInsert()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PastePolicy::afterCommandV(c.verification, c.attempt, c.axSettable, c.stayedEmpty),
                  c.expected)
            << toString(c.verification) << " attempt " << c.attempt << " axSettable " << c.axSettable
            << " stayedEmpty " << c.stayedEmpty;
    }
}

// A failed insert ignores the verification. After a successful one, unknown still counts as typed,
// though unverified, while notVerified falls back to clipboardOnly.
TEST(PastePolicy, AfterAXInsert) {
    struct Case {
        bool succeeded;
        PasteVerification verification;
        Step expected;
    };
    const Step clipboardOnly = Step::finish(PasteOutcome::clipboardOnly, false, false);
    const Case cases[] = {
        {false, verified, clipboardOnly},   {false, notVerified, clipboardOnly},
        {false, unknown, clipboardOnly},    {true, verified, Step::finish(PasteOutcome::typed, true, true)},
        {true, notVerified, clipboardOnly}, {true, unknown, Step::finish(PasteOutcome::typed, false, true)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PastePolicy::afterAXInsert(c.succeeded, c.verification), c.expected)
            << c.succeeded << " " << toString(c.verification);
    }
}

// Attempts count from 0, so two delays permit rechecks at attempts 0 and 1 and none at 2. Changing
// the number of delays also affects the rows for attempt 2 in the AfterCommandV table.
TEST(PastePolicy, RecheckDelaysAllowOneEntryPerRecheck) {
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
    EXPECT_EQ(PastePolicy::recheckDelaysMs, (std::array<int, 2>{250, 500}));
    EXPECT_EQ(PastePolicy::afterCommandV(
                  notVerified, static_cast<int>(PastePolicy::recheckDelaysMs.size()) - 1, false, false),
              Step::recheck());
    EXPECT_NE(PastePolicy::afterCommandV(notVerified, static_cast<int>(PastePolicy::recheckDelaysMs.size()),
                                         false, false),
              Step::recheck());
}

// Equality has to skip stale payload on recheck and tryAXInsert, yet notice each of the three
// finish fields, which are varied one at a time below.
TEST(PastePolicy, StepsCompareTheirPayloadOnlyForFinish) {
    EXPECT_EQ(Step::recheck(), Step::recheck());
    EXPECT_NE(Step::recheck(), Step::tryAXInsert());
    EXPECT_EQ((Step{Step::Case::recheck, PasteOutcome::typed, true, true}), Step::recheck());
    const Step finish = Step::finish(PasteOutcome::pasted, true, true);
    EXPECT_EQ(finish, Step::finish(PasteOutcome::pasted, true, true));
    EXPECT_NE(finish, Step::finish(PasteOutcome::typed, true, true));
    EXPECT_NE(finish, Step::finish(PasteOutcome::pasted, false, true));
    EXPECT_NE(finish, Step::finish(PasteOutcome::pasted, true, false));
    EXPECT_NE(finish, Step::recheck());
}

// The step and verification printers and the row labels above depend on these names being
// readable.
TEST(PasteVerification, TextualFormIsTheCaseName) {
    EXPECT_EQ(toString(verified), "verified");
    EXPECT_EQ(toString(notVerified), "notVerified");
    EXPECT_EQ(toString(unknown), "unknown");
}

}  // namespace
}  // namespace tolva::helper::context
