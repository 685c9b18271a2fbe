#include <gtest/gtest.h>

#include "helper/text/Normalization.hpp"

namespace tolva::helper::text {
namespace {

TEST(Normalization, NFCComposes) {
    EXPECT_EQ(toNFC("e\u0301"), "\u00e9");
    EXPECT_EQ(toNFC("\u212b"), "\u00c5");  // angstrom sign
    EXPECT_EQ(toNFC("\u1112\u1161\u11ab"), "\ud55c");
    EXPECT_EQ(toNFC("a\u0301\u0323"), "\u1ea1\u0301");  // dot below (class 220) composes first
    EXPECT_EQ(toNFC("\ufb01"), "\ufb01");               // compatibility ligature stays
    EXPECT_EQ(toNFC("e\u0301\xff"), "\u00e9\xff");      // invalid bytes are kept
}

TEST(Normalization, CanonicalEquivalence) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equivalent;
    };
    const Case cases[] = {
        {"", "", true},
        {"caf\u00e9", "cafe\u0301", true},  // precomposed and decomposed
        {"\u00c5", "\u212b", true},         // singleton decomposition
        {"A\u030a", "\u212b", true},
        {"a\u0323\u0301", "a\u0301\u0323", true},   // combining marks of different classes reorder
        {"a\u0301\u0300", "a\u0300\u0301", false},  // marks of the same class keep their order
        {"\ud55c", "\u1112\u1161\u11ab", true},     // Hangul syllable and its jamo
        {"\ufb01", "fi", false},                    // only a compatibility mapping
        {"e", "e\u0301", false},
        {"hello", "Hello", false},
        {"\xff", "\xfe", false},  // distinct invalid bytes stay distinct
        {"e\u0301\xff", "\u00e9\xff", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isCanonicallyEquivalent(c.a, c.b), c.equivalent) << c.a << " / " << c.b;
        EXPECT_EQ(isCanonicallyEquivalent(c.b, c.a), c.equivalent) << c.b << " / " << c.a;
    }
}

}  // namespace
}  // namespace tolva::helper::text
