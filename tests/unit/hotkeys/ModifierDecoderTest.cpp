#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "helper/hotkeys/ModifierDecoder.hpp"

namespace tolva::helper::hotkeys {

void PrintTo(const ModifierDecoder::Transition& transition, std::ostream* out) {
    *out << transition.key << (transition.isDown ? " down" : " up");
}

namespace {

using Transition = ModifierDecoder::Transition;

// Which code each key has is checked against a real keyboard map (the integration test KeyNames); here:
// every letter, digit, space and Escape has exactly one code, and the name of a code is its key.
TEST(ModifierDecoder, NamesEveryLetterDigitSpaceAndEscapeOnce) {
    std::set<std::string> expected = {"space", "esc"};
    for (char c = 'a'; c <= 'z'; ++c) {
        expected.insert(std::string(1, c));
    }
    for (char c = '0'; c <= '9'; ++c) {
        expected.insert(std::string(1, c));
    }
    std::set<std::int64_t> codes;
    std::set<std::string> names;
    for (const auto& [code, name] : ModifierDecoder::ansi) {
        EXPECT_TRUE(codes.insert(code).second) << "code " << code << " twice";
        EXPECT_TRUE(names.emplace(name).second) << name << " twice";
        EXPECT_EQ(ModifierDecoder::key(code), KeyId{std::string(name)}) << code;
    }
    EXPECT_EQ(names, expected);
}

TEST(ModifierDecoder, NamesOtherKeysByTheirCode) {
    struct Case {
        std::int64_t code;
        std::string_view expected;
    };
    const Case cases[] = {
        {10, "key10"},  // the ISO section key
        {36, "key36"},  // Return
        {57, "key57"},  // Caps Lock
        {63, "key63"},  // Function, should it arrive as a key event
        {122, "key122"}, {-1, "key-1"}, {std::numeric_limits<std::int64_t>::max(), "key9223372036854775807"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModifierDecoder::key(c.code).name, c.expected);
    }
}

TEST(ModifierDecoder, ModifierIsDownExactlyWhileItsOwnBitIsSet) {
    struct Case {
        std::int64_t code;
        KeyId key;
        std::uint64_t bit;
    };
    const Case cases[] = {
        {54, KeyId::rightCommand, 0x10}, {55, KeyId::cmd, 0x08},    {56, KeyId::shift, 0x02},
        {58, KeyId::option, 0x20},       {59, KeyId::ctrl, 0x01},   {60, KeyId::shift, 0x04},
        {61, KeyId::rightOption, 0x40},  {62, KeyId::ctrl, 0x2000}, {63, KeyId::fn, 0x800000},
    };
    constexpr std::uint64_t allBits = ~std::uint64_t{0};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key code " << c.code);
        EXPECT_EQ(ModifierDecoder::transition(c.code, c.bit), (Transition{c.key, true}));
        EXPECT_EQ(ModifierDecoder::transition(c.code, c.bit | 0x100000), (Transition{c.key, true}));
        EXPECT_EQ(ModifierDecoder::transition(c.code, 0), (Transition{c.key, false}));
        // Every other bit, the other key of a pair included, leaves this key up.
        EXPECT_EQ(ModifierDecoder::transition(c.code, allBits & ~c.bit), (Transition{c.key, false}));
    }
}

TEST(ModifierDecoder, OtherKeyCodesAreNoModifier) {
    for (std::int64_t code : {0, 49, 52, 53, 57, 64, -54, 54 + 256}) {
        EXPECT_EQ(ModifierDecoder::transition(code, ~std::uint64_t{0}), std::nullopt) << code;
    }
}

}  // namespace
}  // namespace tolva::helper::hotkeys
