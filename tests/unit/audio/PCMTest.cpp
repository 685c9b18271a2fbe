/*
 * Checks the conversion of float samples to 16-bit integers and of those to little-endian bytes
 * and Base64 text. Exact tables fix the edge cases, while sweeps and seeded random data cover the
 * values between. The Base64 round trip relies on `bytes` for its expected result, which has a
 * table of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "helper/audio/PCM.hpp"

namespace tolva::helper::audio {
namespace {

TEST(PCM, ToInt16ScalesClampsAndRoundsHalvesAwayFromZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        float input;
        std::int16_t expected;
    };
    // The factor is 32767 on both sides, so -1 gives -32767. Infinities clamp like other values
    // out of range, and NaN becomes 0.
    const Case cases[] = {
        {0.0f, 0},
        {1.0f, 32767},
        {2.0f, 32767},
        {infinity, 32767},
        {std::nextafter(1.0f, 0.0f), 32767},
        {-1.0f, -32767},
        {-5.0f, -32767},
        {-infinity, -32767},
        {-std::numeric_limits<float>::max(), -32767},
        {std::nextafter(-1.0f, 0.0f), -32767},
        {nan, 0},
        {0.5f, 16384},    // 16383.5
        {-0.5f, -16384},  // -16383.5
        {0.25f, 8192},    // 8191.75
        {-0.25f, -8192},
        {1.0f / 32767.0f, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PCM::toInt16(std::vector<float>{c.input}), std::vector<std::int16_t>{c.expected})
            << c.input;
    }
}

TEST(PCM, ToInt16RoundsLikeLroundOfTheFloatProduct) {
    std::vector<float> inputs;
    for (int k = -32767; k < 32767; k += 7) {
        // The float nearest to (k + 0.5) / 32767 and its neighbours sit right at the rounding boundary.
        const float half = (static_cast<float>(k) + 0.5f) / 32767.0f;
        inputs.insert(inputs.end(), {std::nextafter(half, -2.0f), half, std::nextafter(half, 2.0f)});
    }
    const auto converted = PCM::toInt16(inputs);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The expected value multiplies in float as well: right at a half, a double product could
        // round to the other neighbour.
        ASSERT_EQ(converted[i], std::lround(std::max(inputs[i], -1.0f) * 32767.0f)) << inputs[i];
    }
}

TEST(PCM, ToInt16NeverProducesMinus32768) {
    std::vector<float> sweep;
    // Stepping with nextafter visits every float in the range on both sides of -1, where a fixed
    // increment would skip some.
    for (float x = -1.01f; x < -0.99f; x = std::nextafter(x, 0.0f)) {
        sweep.push_back(x);
    }
    for (std::int16_t sample : PCM::toInt16(sweep)) {
        ASSERT_GE(sample, -32767);
    }
}

TEST(PCM, BytesAreLittleEndianTwosComplement) {
    struct Case {
        std::vector<std::int16_t> samples;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{1, -2}, {0x01, 0x00, 0xfe, 0xff}},
        {{32767, -32768, 0x1234}, {0xff, 0x7f, 0x00, 0x80, 0x34, 0x12}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PCM::bytes(c.samples), c.expected);
    }
}

// Builds the sample whose little-endian bytes are the two characters, so the Base64 cases can be
// read as text. The casts to unsigned keep a negative char from spreading its sign bits over the
// other byte.
std::int16_t sampleOf(char low, char high) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(low) | static_cast<std::uint8_t>(high) << 8);
}

TEST(PCM, Base64OfTheBytesWithPadding) {
    struct Case {
        std::vector<std::int16_t> samples;
        std::string expected;
    };
    // Samples are two bytes each, so one leaves two bytes in the last group of three and needs one
    // '=', two samples need two, and three fill their groups without padding.
    const Case cases[] = {
        {{}, ""},
        {{sampleOf('f', 'o')}, "Zm8="},
        {{sampleOf('f', 'o'), sampleOf('o', 'b')}, "Zm9vYg=="},
        {{sampleOf('f', 'o'), sampleOf('o', 'b'), sampleOf('a', 'r')}, "Zm9vYmFy"},
        {{sampleOf('f', 'o'), sampleOf('o', 'b'), sampleOf('a', 'r'), sampleOf('f', 'o')}, "Zm9vYmFyZm8="},
        {{-5}, "+/8="},  // bytes FB FF: the last two letters of the alphabet
        {{1, -2}, "AQD+/w=="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PCM::base64(c.samples), c.expected);
    }
}

// An independent decoder, to check the encoding of arbitrary data against `bytes`.
std::vector<std::uint8_t> decodeBase64(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (char c : text) {
        if (c == '=') {
            break;
        }
        // Each letter adds six bits at the low end, and bits already used drop off the top. The
        // text may hold only letters of the alphabet and '='.
        bits = (bits << 6) | static_cast<std::uint32_t>(alphabet.find(c));
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            // The cast keeps the eight bits just above those still waiting. Two letters give 12
            // bits: one byte leaves and 4 bits stay.
            out.push_back(static_cast<std::uint8_t>(bits >> bitCount));
        }
    }
    return out;
}

TEST(PCM, Base64RoundTripsEveryLengthAndAppends) {
    std::mt19937 generator(11);
    std::uniform_int_distribution<int> value(-32768, 32767);
    // Lengths from 0 to 39 meet each padding case many times.
    for (std::size_t length = 0; length < 40; ++length) {
        std::vector<std::int16_t> samples(length);
        for (auto& sample : samples) {
            sample = static_cast<std::int16_t>(value(generator));
        }
        const std::string text = PCM::base64(samples);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(decodeBase64(text), PCM::bytes(samples)) << length;

        std::string appended = "prefix";
        PCM::appendBase64(samples, appended);
        EXPECT_EQ(appended, "prefix" + text);
    }
}

}  // namespace
}  // namespace tolva::helper::audio
