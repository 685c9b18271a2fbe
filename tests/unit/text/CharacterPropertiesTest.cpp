/*
 * Checks two Unicode properties of single code points and the decoding of the first code point of
 * a UTF-8 string. The properties are independent, so the table covers characters with both, one or
 * neither.
 */
#include <gtest/gtest.h>

#include "helper/text/CharacterProperties.hpp"

namespace tolva::helper::text {
namespace {

TEST(CharacterProperties, AlphabeticAndNumericType) {
    struct Case {
        char32_t codePoint;
        bool alphabetic;
        bool numeric;
    };
    const Case cases[] = {
        {U'a', true, false},
        {U'Z', true, false},
        {U'\u0416', true, false},  // Cyrillic Zhe
        {U'\u4E2D', true, false},
        {U'\u4E09', true, true},  // CJK ideographs; "three" has a numeric value
        {U'\u00DF', true, false},
        {U'7', false, true},
        {U'\u0663', false, true},  // Arabic-Indic three
        {U'\u00BD', false, true},  // vulgar fraction one half
        {U'\u216B', true, true},   // Roman numeral twelve
        {U'+', false, false},
        {U' ', false, false},
        {U'\u0301', false, false},  // combining acute
        {U'\U0001F600', false, false},
    };
    for (const auto& c : cases) {
        // The cast makes a failure print the code point's number; since C++20 a char32_t cannot be
        // streamed to a narrow stream.
        EXPECT_EQ(isAlphabetic(c.codePoint), c.alphabetic) << static_cast<std::uint32_t>(c.codePoint);
        EXPECT_EQ(hasNumericType(c.codePoint), c.numeric) << static_cast<std::uint32_t>(c.codePoint);
    }
}

TEST(CharacterProperties, FirstCodePoint) {
    struct Case {
        std::string_view input;
        std::optional<char32_t> expected;
    };
    // Malformed input at the start gives no value instead of skipping ahead to the "a". The
    // literal is split because a hex escape would otherwise swallow that "a" as another digit. In
    // the last case, 0xE2 announces three bytes but only two are there.
    const Case cases[] = {
        {"", std::nullopt},
        {"a", U'a'},
        {"\u00e9t\u00e9", U'\u00e9'},
        {"\U0001F44D\U0001F3FD", U'\U0001F44D'},
        {"\xff"
         "a",
         std::nullopt},
        {"\xe2\x82", std::nullopt},  // truncated
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstCodePoint(c.input), c.expected) << c.input;
    }
}

}  // namespace
}  // namespace tolva::helper::text
