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

}  // namespace
}  // namespace tolva::helper::text
