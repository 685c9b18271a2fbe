#include <gtest/gtest.h>

#include "helper/text/WhiteSpace.hpp"

namespace tolva::helper::text {
namespace {

TEST(WhiteSpace, TrimsTheUnicodeWhiteSpaceSetAtBothEnds) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", ""},
        {" \t \t ", ""},
        {"  {\"a\":1}\t", "{\"a\":1}"},
        {"\r\n{}\r", "{}"},
        {"\u00a0\u2028x y\u3000\u0085", "x y"},  // NBSP, line separator, ideographic space, NEL
        {"\u200bx", "\u200bx"},                  // zero-width space is not White_Space
        {" \xff ", "\xff"},                      // invalid bytes stay for the caller to reject
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimWhiteSpace(c.input), c.expected) << c.input;
    }
}

TEST(WhiteSpace, TrimsSpaceSeparatorsAndTabsButNotLineBreaks) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", ""},
        {" \t \t ", ""},
        {"\u00a0\u2003\u3000fn\u202f\u205f", "fn"},  // NBSP, em space, ideographic, narrow NBSP, math
        {" a b ", "a b"},
        {"\nfn\r", "\nfn\r"},
        {" \u2028fn\u0085 ", "\u2028fn\u0085"},  // line separator and NEL are line breaks
        {"\vfn\f", "\vfn\f"},
        {"\u200bx", "\u200bx"},  // zero-width space is a format character
        {"\t\xff ", "\xff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimSpacesAndTabs(c.input), c.expected) << c.input;
    }
}

TEST(WhiteSpace, CollapseJoinsTheNonEmptyPiecesWithOneSpace) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", ""},
        {" \n\t\u3000", ""},
        {"a \n\t b", "a b"},
        {"  Hello  world\n", "Hello world"},
        {"a\u00a0b\u2028c\u0085d", "a b c d"},  // NBSP, line separator, NEL
        {"a\u200bb", "a\u200bb"},               // zero-width space is not White_Space
        {"\U0001F44D\U0001F3FD  \u00e9", "\U0001F44D\U0001F3FD \u00e9"},
        {"a \xff b", "a \xff b"},  // invalid bytes are content
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collapseWhiteSpace(c.input), c.expected) << c.input;
    }
}

}  // namespace
}  // namespace tolva::helper::text
