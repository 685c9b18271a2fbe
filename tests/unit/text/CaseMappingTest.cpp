#include <gtest/gtest.h>

#include "helper/text/CaseMapping.hpp"

namespace tolva::helper::text {
namespace {

TEST(CaseMapping, FullLowerCaseMappingWithoutLocale) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", ""},
        {"Cmd+SHIFT+F1", "cmd+shift+f1"},
        {"\u00c0\u00c9\u00d6", "\u00e0\u00e9\u00f6"},
        {"\u0130", "i\u0307"},  // capital I with dot: one code point becomes two (no Turkish tailoring)
        {"\u039f\u0394\u039f\u03a3",
         "\u03bf\u03b4\u03bf\u03c2"},      // a final capital sigma becomes final sigma
        {"\u03a3\u0391", "\u03c3\u03b1"},  // elsewhere the ordinary small sigma
        {"Stra\u00dfe", "stra\u00dfe"},
        {"\U0001F44D\U0001F3FD", "\U0001F44D\U0001F3FD"},
        {"A\xff"
         "B",
         "a\xff"
         "b"},  // invalid bytes are kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toLowerCase(c.input), c.expected) << c.input;
    }
}

}  // namespace
}  // namespace tolva::helper::text
