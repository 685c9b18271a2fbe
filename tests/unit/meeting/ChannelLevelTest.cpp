/*
 * Checks a level meter that maps the RMS of the pushed samples onto a reading from 0 to 1, linear
 * in decibels between -60 dBFS and full scale. Each test pushes buffers into a ChannelLevel and
 * reads it with take(), which also ends the reading, so the order of the two calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "helper/meeting/ChannelLevel.hpp"

namespace tolva::helper::meeting {
namespace {

std::vector<float> constant(float value, std::size_t count = 800) {
    return std::vector<float>(count, value);
}

// Alternating the sign keeps the magnitude constant, so the RMS equals the amplitude just as it
// does for constant().
std::vector<float> square(float amplitude, std::size_t count = 800) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = i % 2 == 0 ? amplitude : -amplitude;
    }
    return samples;
}

TEST(ChannelLevel, MapsRmsToDecibelsAboveMinusSixty) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> samples;
        double expected;
    };
    const Case cases[] = {
        {"nothing pushed", {}, 0},
        {"only zeros", constant(0), 0},
        {"only NaN", constant(nan), 0},
        {"full-scale square wave", square(1), 1},
        {"over full scale is clamped", square(2), 1},
        {"below -60 dBFS", constant(0.0005f), 0},
        {"-20 dBFS", constant(0.1f), (20 * std::log10(double{0.1f}) + 60) / 60},
        {"NaN samples count but add nothing", {1, nan}, (20 * std::log10(std::sqrt(0.5)) + 60) / 60},
    };
    for (const Case& c : cases) {
        ChannelLevel level;
        level.push(c.samples);
        // For {1, nan} the mean square is 1/2, which is about -3.01 dB and a level near 0.95.
        EXPECT_NEAR(level.take(), c.expected, 1e-12) << c.what;
    }
}

TEST(ChannelLevel, MinusSixtyDecibelsIsTheFloor) {
    // 0.001 is not exact in single precision; the level is a few billionths above 0.
    ChannelLevel level;
    level.push(constant(0.001f));
    EXPECT_NEAR(level.take(), 0, 1e-7);
}

TEST(ChannelLevel, TakeStartsANewReading) {
    ChannelLevel level;
    level.push(square(1));
    level.push(constant(0));
    // Both pushes pool their energy: 800 ones and 800 zeros give a mean square of 0.5, not the
    // mean of two levels.
    EXPECT_DOUBLE_EQ(level.take(), (20 * std::log10(std::sqrt(0.5)) + 60) / 60);
    EXPECT_EQ(level.take(), 0);
    level.push(constant(0.1f, 10));
    EXPECT_NEAR(level.take(), (20 * std::log10(double{0.1f}) + 60) / 60, 1e-12);
}

}  // namespace
}  // namespace tolva::helper::meeting
