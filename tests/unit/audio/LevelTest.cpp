/*
 * Checks the two steps from samples to a level: the RMS relative to 32768, and its mapping from
 * decibels onto 0 to 1 above a given floor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "helper/audio/Level.hpp"

namespace tolva::helper::audio {
namespace {

TEST(Level, RmsOnTheScaleWhere32768IsOne) {
    struct Case {
        std::vector<std::int16_t> samples;
        double expected;
    };
    // No samples give 0 instead of a division by zero. For {16384, 0} the mean square is (0.25 +
    // 0) / 2 = 0.125.
    const Case cases[] = {
        {{}, 0.0},
        {std::vector<std::int16_t>(800, 0), 0.0},
        {std::vector<std::int16_t>(800, 16384), 0.5},
        {std::vector<std::int16_t>(800, -16384), 0.5},
        {{-32768}, 1.0},
        {{16384, 0}, std::sqrt(0.125)},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Level::rms(c.samples), c.expected) << c.samples.size();
    }
}

TEST(Level, NormalizedIsLinearInDecibelsAboveTheFloor) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double rms;
        double expected;
    };
    // Zero, negative and NaN inputs have no usable logarithm and map to 0. With the floor at -60,
    // -30 dB lies halfway: (-30 + 60) / 60 = 0.5.
    const Case cases[] = {
        {0.0, 0.0},
        {-1.0, 0.0},
        {nan, 0.0},
        {1.0, 1.0},                         // 0 dB
        {2.0, 1.0},                         // capped
        {std::pow(10.0, -30.0 / 20), 0.5},  // -30 dB
        {0.001, 0.0},                       // -60 dB, the floor
        {0.0001, 0.0},                      // below the floor
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(Level::normalized(c.rms, -60), c.expected, 1e-12) << c.rms;
    }
}

}  // namespace
}  // namespace tolva::helper::audio
