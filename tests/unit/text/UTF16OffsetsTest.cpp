#include <gtest/gtest.h>

#include "helper/text/UTF16Offsets.hpp"

namespace tolva::helper::text {
namespace {

// "a", U+1F600 (two UTF-16 units, four bytes), "é" (one unit, two bytes), "b".
constexpr std::string_view mixed = "a\U0001F600\u00e9b";

TEST(UTF16Offsets, LengthCountsSurrogatePairsTwice) {
    struct Case {
        std::string_view input;
        std::size_t units;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\u00e9", 1},
        {"\u20ac", 1},
        {"\U0001F600", 2},
        {mixed, 5},
        {"\xff", 1},          // an invalid byte stands for one U+FFFD
        {"\xf0\x9f\x98", 1},  // so does a truncated four-byte sequence
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16Length(c.input), c.units) << c.input;
    }
}

TEST(UTF16Offsets, ByteOffsetOfAUnitInsideASurrogatePairIsThePairsStart) {
    const std::pair<std::size_t, std::size_t> unitToByte[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 5}, {4, 7}, {5, 8}, {6, 8}, {1000, 8},
    };
    for (auto [unit, byte] : unitToByte) {
        EXPECT_EQ(byteOffsetFromUTF16(mixed, unit), byte) << unit;
    }
}

TEST(UTF16Offsets, UnitOffsetOfAByteCountsOnlyWholeCodePointsBeforeIt) {
    const std::pair<std::size_t, std::size_t> byteToUnit[] = {
        {0, 0}, {1, 1}, {2, 1}, {4, 1}, {5, 3}, {6, 3}, {7, 4}, {8, 5}, {1000, 5},
    };
    for (auto [byte, unit] : byteToUnit) {
        EXPECT_EQ(utf16OffsetFromByte(mixed, byte), unit) << byte;
    }
}

}  // namespace
}  // namespace tolva::helper::text
