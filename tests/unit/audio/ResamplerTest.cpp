/*
 * Checks a streaming resampler that smooths its input with a box average and then interpolates
 * linearly between smoothed samples. An output needs the smoothed sample after its position, so
 * the end of a push can wait for the next one. Several tests feed one stream whole and in pieces
 * to show that the state carried between calls makes the split invisible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "helper/audio/Resampler.hpp"

namespace tolva::helper::audio {
namespace {

std::vector<float> noise(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> amplitude(-1.0f, 1.0f);
    std::vector<float> samples(count);
    for (float& sample : samples) {
        sample = amplitude(generator);
    }
    return samples;
}

// Comparing the bytes is stricter than ==, which takes 0 and -0 as equal.
bool bitIdentical(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Resampler, DerivesStepAndBoxWidthFromTheRates) {
    struct Case {
        double inputRate;
        double outputRate;
        double step;
        std::int64_t boxWidth;
    };
    // The step is input rate over output rate, and the box width is the step rounded with halves
    // going up: 2.5 gives 3 and 1.5 gives 2.
    const Case cases[] =
        {
            {48000, 16000, 3.0, 3}, {44100, 16000, 2.75625, 3}, {16000, 16000, 1.0, 1},
            {24000, 16000, 1.5, 2}, {40000, 16000, 2.5, 3},     {8000, 16000, 0.5, 1},
            {4000, 16000, 0.25, 1},  // below a half rounds to 0, raised to 1
        };
    for (const auto& c : cases) {
        Resampler resampler(c.inputRate, c.outputRate);
        EXPECT_DOUBLE_EQ(resampler.step(), c.step) << c.inputRate;
        EXPECT_EQ(resampler.boxWidth(), c.boxWidth) << c.inputRate;
    }
}

TEST(Resampler, AveragesThreeInputsPerOutputFrom48kHz) {
    Resampler resampler(48000, 16000);
    std::vector<float> ramp(12);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = 3.0f * static_cast<float>(i);
    }
    // Outputs at inputs 0, 3, 6, 9; the first is averaged over the one sample seen, not against zeros.
    EXPECT_EQ(resampler.process(ramp), (std::vector<float>{0, 6, 15, 24}));
}

TEST(Resampler, ConstantInputAt48kHzStaysConstantFromTheFirstSample) {
    const std::vector<float> ones(300, 1.0f);
    Resampler whole(48000, 16000);
    EXPECT_EQ(whole.process(ones), std::vector<float>(100, 1.0f));

    Resampler pieces(48000, 16000);
    std::vector<float> output;
    // Pieces of 7 are no multiple of the step of 3, so the output positions fall differently in
    // each piece; the last piece has 6 samples.
    for (std::size_t i = 0; i < ones.size(); i += 7) {
        pieces.process(std::span(ones).subspan(i, std::min<std::size_t>(7, ones.size() - i)), output);
    }
    EXPECT_EQ(output, std::vector<float>(100, 1.0f));
}

TEST(Resampler, EqualRatesDelayByOneSample) {
    Resampler resampler(16000, 16000);
    const std::vector<float> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The tenth sample stays back because its output needs the one after it; the next push
    // releases it.
    EXPECT_EQ(resampler.process(ten), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(resampler.process(std::vector<float>{11}), std::vector<float>{10});
    EXPECT_EQ(resampler.process({}), std::vector<float>{});
}

TEST(Resampler, InterpolatesLinearlyBetweenSmoothedSamplesAt44kHz) {
    Resampler resampler(44100, 16000);
    std::vector<float> ramp(400);
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<float>(i);
    }
    const auto output = resampler.process(ramp);
    // From the third input on, the box of three centres the ramp one sample late: smoothed(n) = n - 1.
    // Output m is read at input m * 2.75625, and the last one needs the smoothed sample after it.
    ASSERT_EQ(output.size(), 145u);
    // Output 0 is left out, as its box is not yet full. Output 1 is read at 2.75625, between
    // smoothed values 1 and 2, and gives 1.75625.
    for (std::size_t m = 1; m < output.size(); ++m) {
        EXPECT_NEAR(output[m], static_cast<double>(m) * 2.75625 - 1.0, 1e-4) << m;
    }
}

TEST(Resampler, PiecesOfAnySizeGiveBitIdenticalOutput) {
    // The rates cover whole and fractional steps as well as upsampling, and the long input gives a
    // drift in position or sum time to show.
    const double rates[] = {48000, 44100, 16000, 22050, 8000, 96000, 11025, 32000, 44056};
    for (double rate : rates) {
        const auto input = noise(200000, 7);
        Resampler whole(rate, 16000);
        const auto expected = whole.process(input);

        Resampler pieces(rate, 16000);
        std::mt19937 generator(static_cast<unsigned>(rate));
        // Empty pieces are included and must leave the state unchanged.
        std::uniform_int_distribution<std::size_t> pieceSize(0, 2500);
        std::vector<float> output;
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t size = std::min(pieceSize(generator), input.size() - at);
            pieces.process(std::span(input).subspan(at, size), output);
            at += size;
        }
        EXPECT_TRUE(bitIdentical(output, expected)) << rate << " Hz";
    }
}

TEST(Resampler, SampleBySampleMatchesWholeStream) {
    const auto input = noise(20000, 3);
    Resampler whole(44100, 16000);
    const auto expected = whole.process(input);
    Resampler single(44100, 16000);
    std::vector<float> output;
    for (float sample : input) {
        // At 2.75625 inputs per output, many of these calls return nothing, so the position has to
        // survive them.
        single.process(std::span(&sample, 1), output);
    }
    EXPECT_TRUE(bitIdentical(output, expected));
}

TEST(Resampler, NonFiniteSampleDoesNotSilenceTheRestOfTheStream) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Resampler resampler(48000, 16000);
        std::vector<float> input(300, 0.5f);
        input[30] = bad;
        const auto output = resampler.process(input);
        ASSERT_EQ(output.size(), 100u);
        // A plain running sum would stay NaN for good, since subtracting the bad value again gives
        // NaN for infinity too. Output 12 is read at input 36, whose box covers 34 to 36, well
        // past the bad sample at 30.
        for (std::size_t m = 12; m < output.size(); ++m) {
            EXPECT_EQ(output[m], 0.5f) << bad << " at output " << m;
        }
    }
}

TEST(ResamplerDeathTest, RatesNotAboveZeroAbort) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // NaN fails every comparison, so a test for `rate <= 0` alone would let it through. Infinity
    // is refused although it is above zero.
    const double rates[][2] = {{0, 16000}, {48000, 0}, {-48000, 16000}, {nan, 16000}, {infinity, 16000}};
    for (const auto& rate : rates) {
        EXPECT_DEATH(Resampler(rate[0], rate[1]), "Resampler rates") << rate[0] << " -> " << rate[1];
    }
}

}  // namespace
}  // namespace tolva::helper::audio
