#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "helper/hotkeys/Hotkey.hpp"

namespace tolva::helper::hotkeys {
namespace {

std::set<KeyId> keys(std::initializer_list<std::string_view> names) {
    std::set<KeyId> set;
    for (std::string_view name : names) {
        set.insert(KeyId{std::string(name)});
    }
    return set;
}

TEST(Hotkey, ParsesKeyNames) {
    struct Case {
        std::string_view text;
        std::set<KeyId> expected;
    };
    const Case cases[] = {
        {"fn", keys({"fn"})},
        {" Fn + CTRL ", keys({"fn", "ctrl"})},
        {"\u3000fn\t+\u00a0shift\u2003", keys({"fn", "shift"})},  // ideographic space, tab, NBSP, em space
        {"fn+fn", keys({"fn"})},
        {"Globe+function+FN", keys({"fn"})},
        {"control", keys({"ctrl"})},
        {"ALT", keys({"option"})},
        {"opt+option", keys({"option"})},
        {"cmd+Command+meta", keys({"cmd"})},
        {"RightCmd", keys({"rightCommand"})},
        {"rightcommand", keys({"rightCommand"})},
        {"rightOption+ralt+RightAlt", keys({"rightOption"})},
        {"space", keys({"space"})},
        {"ctrl+shift+option+cmd+fn", keys({"ctrl", "shift", "option", "cmd", "fn"})},
        // A single letter or number names its own key, lowercased.
        {"A", keys({"a"})},
        {"7", keys({"7"})},
        {"alt+K", keys({"option", "k"})},
        {"\u00c9", keys({"\u00e9"})},    // É
        {"e\u0301", keys({"e\u0301"})},  // e and a combining acute: one character
        {"\u00bd", keys({"\u00bd"})},    // ½ has a numeric type
        {"\u0130", keys({"i\u0307"})},   // İ lowercases to i and a combining dot, still one character
        {"\u212a", keys({"k"})},         // the Kelvin sign lowercases to k
        // "key" and a signed 64-bit code, kept as written.
        {"key122", keys({"key122"})},
        {"KEY007", keys({"key007"})},
        {"key-5", keys({"key-5"})},
        {"key9223372036854775807", keys({"key9223372036854775807"})},
    };
    for (const auto& c : cases) {
        auto parsed = Hotkey::parse(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed->keys, c.expected) << c.text;
    }
}

TEST(Hotkey, RefusesWithTheExactMessage) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {"", "empty hotkey ''"},
        {"   ", "empty hotkey '   '"},
        {"\u00a0\t", "empty hotkey '\u00a0\t'"},
        {"fn+", "empty hotkey 'fn+'"},
        {"+fn", "empty hotkey '+fn'"},
        {"fn++ctrl", "empty hotkey 'fn++ctrl'"},
        {"fn+ +ctrl", "empty hotkey 'fn+ +ctrl'"},
        {"+", "empty hotkey '+'"},
        // Emptiness is checked before any piece is resolved.
        {"foo+", "empty hotkey 'foo+'"},
        {"f1", "unknown key 'f1' in 'f1'"},
        {"Key", "unknown key 'key' in 'Key'"},
        {"key12x", "unknown key 'key12x' in 'key12x'"},
        {"key-", "unknown key 'key-' in 'key-'"},
        {"key 12", "unknown key 'key 12' in 'key 12'"},
        {"key9223372036854775808", "unknown key 'key9223372036854775808' in 'key9223372036854775808'"},
        {"key\u0661", "unknown key 'key\u0661' in 'key\u0661'"},  // an Arabic-Indic digit is no key code
        {"ab", "unknown key 'ab' in 'ab'"},
        {"12", "unknown key '12' in '12'"},
        {"!", "unknown key '!' in '!'"},
        {"\xff", "unknown key '\xff' in '\xff'"},
        {"rightctrl", "unknown key 'rightctrl' in 'rightctrl'"},
        {"rightshift", "unknown key 'rightshift' in 'rightshift'"},
        // Line breaks are not trimmed.
        {"fn\n", "unknown key 'fn\n' in 'fn\n'"},
        // The piece is reported trimmed and lowercased, the text as given; the first bad piece wins.
        {" Foo + fn", "unknown key 'foo' in ' Foo + fn'"},
        {"fn+FOO+bar", "unknown key 'foo' in 'fn+FOO+bar'"},
        {"escape", "esc is reserved for cancel"},
        {"Esc", "esc is reserved for cancel"},
        {"ctrl+esc", "esc is reserved for cancel"},
        // Keys are resolved before Escape is refused.
        {"esc+foo", "unknown key 'foo' in 'esc+foo'"},
    };
    for (const auto& c : cases) {
        auto parsed = Hotkey::parse(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text << " parsed as " << *parsed;
        EXPECT_EQ(parsed.error().description, c.message) << c.text;
    }
}

TEST(Hotkey, EqualityIsBySetOfKeys) {
    EXPECT_EQ(*Hotkey::parse("ctrl+fn"), *Hotkey::parse("fn+ctrl"));
    EXPECT_EQ(*Hotkey::parse("fn+ctrl"), (Hotkey{{KeyId::ctrl, KeyId::fn}}));
    EXPECT_NE(*Hotkey::parse("fn"), *Hotkey::parse("fn+ctrl"));
}

}  // namespace
}  // namespace tolva::helper::hotkeys
