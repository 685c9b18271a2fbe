#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "helper/hotkeys/ModifierDecoder.hpp"

namespace tolva::helper::hotkeys {

void PrintTo(const ModifierDecoder::Transition& transition, std::ostream* out) {
    *out << transition.key << (transition.isDown ? " down" : " up");
}

namespace {

using Transition = ModifierDecoder::Transition;

// Positional key codes of an ANSI keyboard, written out in alphabetical order of the keys.
const std::map<std::int64_t, std::string> ansiKeys = {
    {0, "a"},  {11, "b"}, {8, "c"},  {2, "d"},  {14, "e"},     {3, "f"},    {5, "g"},  {4, "h"},
    {34, "i"}, {38, "j"}, {40, "k"}, {37, "l"}, {46, "m"},     {45, "n"},   {31, "o"}, {35, "p"},
    {12, "q"}, {15, "r"}, {1, "s"},  {17, "t"}, {32, "u"},     {9, "v"},    {13, "w"}, {7, "x"},
    {16, "y"}, {6, "z"},  {29, "0"}, {18, "1"}, {19, "2"},     {20, "3"},   {21, "4"}, {23, "5"},
    {22, "6"}, {26, "7"}, {28, "8"}, {25, "9"}, {49, "space"}, {53, "esc"},
};

TEST(ModifierDecoder, NamesEveryANSIKey) {
    std::map<std::int64_t, std::string> table;
    for (const auto& [code, name] : ModifierDecoder::ansi) {
        EXPECT_TRUE(table.emplace(code, name).second) << "code " << code << " twice";
    }
    EXPECT_EQ(table, ansiKeys);
    for (const auto& [code, name] : ansiKeys) {
        EXPECT_EQ(ModifierDecoder::key(code), KeyId{name}) << code;
    }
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
