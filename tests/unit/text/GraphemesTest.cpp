#include <gtest/gtest.h>

#include "helper/text/Graphemes.hpp"

namespace tolva::helper::text {
namespace {

// Clusters whose code points, UTF-8 bytes and UTF-16 units all outnumber the one character a person sees.
constexpr std::string_view thumbsUpMediumSkin = "\U0001F44D\U0001F3FD";  // thumbs up + skin-tone modifier
constexpr std::string_view family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // ZWJ
constexpr std::string_view flagDE = "\U0001F1E9\U0001F1EA";  // regional indicators D, E
constexpr std::string_view eAcuteNFD = "e\u0301";

TEST(Graphemes, CountsAndBoundariesAreUserPerceivedCharacters) {
    struct Case {
        std::string input;
        std::vector<std::size_t> boundaries;
    };
    const Case cases[] = {
        {"", {0}},
        {"abc", {0, 1, 2, 3}},
        {std::string(eAcuteNFD) + "x", {0, 3, 4}},
        {"a\u0323\u0301", {0, 5}},  // two combining marks stay with their base
        {std::string(thumbsUpMediumSkin), {0, 8}},
        {std::string(family) + "!", {0, 25, 26}},
        {std::string(flagDE) + std::string(flagDE), {0, 8, 16}},  // indicators pair up two by two
        {"\r\n", {0, 2}},
        {"\u1100\u1161\u11A8", {0, 9}},  // conjoining Hangul jamo form one syllable
        {"\xff\xfe", {0, 1, 2}},         // each invalid byte is one U+FFFD
        {"\xe0\x80x", {0, 1, 2, 3}},     // an ill-formed lead and a stray continuation byte
        {"a\xf0\x9f\x91", {0, 1, 4}},    // a truncated four-byte sequence is one U+FFFD
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeBoundaries(c.input), c.boundaries) << c.input;
        EXPECT_EQ(graphemeCount(c.input), c.boundaries.size() - 1) << c.input;
    }
}

TEST(Graphemes, StartAtOrBeforeMovesBackToTheClusterThatHoldsTheOffset) {
    const std::string text = "a" + std::string(thumbsUpMediumSkin) + std::string(eAcuteNFD) + "b";
    // Bytes: a 0, thumbs up 1..4, modifier 5..8, e 9, accent 10..11, b 12.
    struct Case {
        std::size_t offset;
        std::size_t expected;
    };
    const Case cases[] = {
        {0, 0}, {1, 1}, {2, 1},  // inside the thumbs up's bytes
        {5, 1},                  // between the emoji and its modifier
        {8, 1}, {9, 9}, {10, 9}, {11, 9}, {12, 12}, {13, 13}, {99, 13},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(graphemeStartAtOrBefore(text, c.offset), c.expected) << c.offset;
    }
}

TEST(Graphemes, LastGraphemesTakesWholeClustersFromTheEnd) {
    const std::string text =
        "x" + std::string(family) + std::string(thumbsUpMediumSkin) + std::string(eAcuteNFD);
    struct Case {
        std::size_t count;
        std::string expected;
    };
    const Case cases[] = {
        {0, ""},
        {1, std::string(eAcuteNFD)},
        {2, std::string(thumbsUpMediumSkin) + std::string(eAcuteNFD)},
        {3, text.substr(1)},
        {4, text},
        {100, text},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lastGraphemes(text, c.count), c.expected) << c.count;
    }
    EXPECT_EQ(lastGraphemes("", 3), "");
}

}  // namespace
}  // namespace tolva::helper::text
