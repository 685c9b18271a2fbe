/*
 * Checks the meter that turns 16-bit samples into one level per 800-sample window, from 0 at -60
 * dBFS or below to 1 at full scale. A window may be filled over several pushes, and reset drops an
 * unfinished one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "helper/audio/AudioFormat.hpp"
#include "helper/audio/LevelMeter.hpp"

namespace tolva::helper::audio {
namespace {

using Samples = std::vector<std::int16_t>;

TEST(LevelMeter, ReadsOneLevelPerWindowOnTheDecibelScale) {
    struct Case {
        std::int16_t value;
        double expected;
    };
    // Half scale is about -6.02 dB, so its level is (60 - 6.02) / 60, about 0.9.
    const Case cases[] = {
        {0, 0.0},
        {32, 0.0},                                  // about -60 dBFS
        {16384, (20 * std::log10(0.5) + 60) / 60},  // -6 dBFS
        {-32768, 1.0},
        {32767, (20 * std::log10(32767.0 / 32768.0) + 60) / 60},  // just under 1
    };
    for (const auto& c : cases) {
        LevelMeter meter(AudioFormat::levelWindowSamples);
        const auto levels = meter.push(Samples(800, c.value));
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_NEAR(levels[0], c.expected, 1e-12) << c.value;
    }
    LevelMeter meter(AudioFormat::levelWindowSamples);
    EXPECT_LT(meter.push(Samples(800, 32767))[0], 1.0);
}

TEST(LevelMeter, CompletesWindowsAcrossPushesAndResetDiscardsTheOpenOne) {
    LevelMeter meter(AudioFormat::levelWindowSamples);
    // 1599 samples complete one window and leave 799 open, so a single further sample completes
    // the next.
    EXPECT_EQ(meter.push(Samples(1599, 0)).size(), 1u);
    EXPECT_EQ(meter.push(Samples(1, 0)).size(), 1u);
    EXPECT_EQ(meter.push(Samples(799, 0)).size(), 0u);
    meter.reset();
    // Without the reset this sample would be the 800th of the open window and return a level.
    EXPECT_EQ(meter.push(Samples(1, 0)).size(), 0u);
    EXPECT_EQ(meter.push(Samples(799, 0)).size(), 1u);
}

}  // namespace
}  // namespace tolva::helper::audio
