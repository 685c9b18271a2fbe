#include <gtest/gtest.h>

#include "helper/context/ContextPolicy.hpp"

namespace tolva::helper::context {
namespace {

constexpr auto none = std::nullopt;
constexpr std::string_view grinning = "\U0001F600";                // one surrogate pair
constexpr std::string_view thumbsUp = "\U0001F44D\U0001F3FD";      // two surrogate pairs, one character
constexpr std::string_view family = "\U0001F469\u200D\U0001F467";  // pair, ZWJ, pair: one character
constexpr std::string_view eAcute = "e\u0301";                     // base and combining mark
constexpr std::string_view flag = "\U0001F1E9\U0001F1EA";          // two regional indicators

std::string operator+(std::string_view a, std::string_view b) {
    return std::string(a).append(b);
}

TEST(ContextPolicy, SecureAndTextInputRoles) {
    struct Case {
        std::optional<std::string_view> role;
        std::optional<std::string_view> subrole;
        bool secure;
        bool textInput;
    };
    const Case cases[] = {
        {"AXTextField", none, false, true},
        {"AXTextArea", none, false, true},
        {"AXComboBox", none, false, true},
        {"AXSecureTextField", none, true, false},
        {"AXTextField", "AXSecureTextField", true, true},
        {"AXWebArea", "AXSecureTextField", true, false},
        {"AXButton", "AXTextField", false, false},
        {"AXWebArea", none, false, false},
        {"axtextfield", none, false, false},
        {none, none, false, false},
        {none, "AXSecureTextField", true, false},
    };
    for (const auto& c : cases) {
        std::string label =
            std::string(c.role.value_or("none")) + "/" + std::string(c.subrole.value_or("none"));
        EXPECT_EQ(ContextPolicy::isSecure(c.role, c.subrole), c.secure) << label;
        EXPECT_EQ(ContextPolicy::isTextInput(c.role), c.textInput) << label;
        // Reading needs no text-input role, only the absence of anything secure.
        EXPECT_EQ(ContextPolicy::mayReadText(c.role, c.subrole, false), !c.secure) << label;
        EXPECT_FALSE(ContextPolicy::mayReadText(c.role, c.subrole, true)) << label;
    }
}

TEST(ContextPolicy, LastCharactersCountsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::int64_t max;
        std::string expected;
    };
    const Case cases[] = {
        {"hello", 3, "llo"},
        {"hello", 5, "hello"},
        {"hello", 9, "hello"},
        {"hello", 0, ""},
        {"hello", -4, ""},
        {"", 3, ""},
        {"a" + thumbsUp + "b", 2, thumbsUp + "b"},
        {"x" + family, 1, std::string(family)},
        {"a" + eAcute, 1, std::string(eAcute)},
        {flag + flag, 1, std::string(flag)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContextPolicy::lastCharacters(c.text, c.max), c.expected) << c.text << " " << c.max;
    }
}

TEST(ContextPolicy, TextBeforeSnapsBackToTheStartOfTheCharacter) {
    struct Case {
        std::string value;
        std::int64_t location;
        std::string expected;
    };
    const Case cases[] = {
        {"hello", 3, "hel"},
        {"hello", 99, "hello"},
        {"hello", -5, ""},
        {"hello", 0, ""},
        {"", 4, ""},
        // Between the halves of a surrogate pair.
        {grinning + "x", 1, ""},
        {grinning + "x", 2, std::string(grinning)},
        {grinning + "x", 3, grinning + "x"},
        // Inside an emoji with a skin-tone modifier: four UTF-16 units, one character.
        {"a" + thumbsUp, 2, "a"},
        {"a" + thumbsUp, 3, "a"},  // between the emoji and its modifier
        {"a" + thumbsUp, 4, "a"},
        {"a" + thumbsUp, 5, "a" + thumbsUp},
        // Inside a ZWJ sequence: units 0-1 woman, 2 joiner, 3-4 girl.
        {family + "!", 3, ""},
        {family + "!", 5, std::string(family)},
        // Between a base letter and its combining mark; the decomposed form keeps two units.
        {"caf" + eAcute, 4, "caf"},
        {"caf" + eAcute, 5, "caf" + eAcute},
        {"caf\u00e9", 4, "caf\u00e9"},
        {"ab\r\nc", 3, "ab"},  // CR LF is one character
        {flag + "x", 2, ""},   // one regional indicator of a flag
        {"\xff"
         "ab",
         1, "\xff"},  // an invalid byte counts as one unit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContextPolicy::textBefore(c.value, c.location, 500), c.expected)
            << c.value << " @" << c.location;
    }
}

TEST(ContextPolicy, TextBeforeKeepsTheLastMaxCharactersOfThePrefix) {
    std::string value;
    for (int i = 0; i < 700; ++i) {
        value.push_back(static_cast<char>('a' + i % 26));
    }
    EXPECT_EQ(ContextPolicy::textBefore(value, 700, ContextPolicy::maxTextBefore), value.substr(200));
    EXPECT_EQ(ContextPolicy::textBefore(value, 600, 500), value.substr(100, 500));
    EXPECT_EQ(ContextPolicy::textBefore(value, 300, 500), value.substr(0, 300));
    EXPECT_EQ(ContextPolicy::textBefore(value, 700, -1), "");

    // The cut counts characters, not units: 30 emoji with modifiers are 120 UTF-16 units.
    std::string emoji;
    for (int i = 0; i < 30; ++i) {
        emoji += thumbsUp;
    }
    EXPECT_EQ(ContextPolicy::textBefore(emoji + "tail", 120, 25), emoji.substr(5 * thumbsUp.size()));
}

}  // namespace
}  // namespace tolva::helper::context
