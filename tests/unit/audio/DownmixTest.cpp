/*
 * Checks that channels are averaged sample by sample into one, with the first channel setting the
 * length, and that the result is appended to the caller's output. Values are compared exactly, so
 * the order of float operations matters too.
 */
#include <gtest/gtest.h>

#include <vector>

#include "helper/audio/Downmix.hpp"

namespace tolva::helper::audio {
namespace {

// The spans only refer to the samples in `channels`, which must outlive the call.
std::vector<float> mix(const std::vector<std::vector<float>>& channels) {
    const std::vector<std::span<const float>> views(channels.begin(), channels.end());
    return Downmix::mono(views);
}

TEST(Downmix, AveragesChannelsOverTheFirstChannelsLength) {
    struct Case {
        std::vector<std::vector<float>> channels;
        std::vector<float> expected;
    };
    const float third = 1.0f / 3.0f;
    // The divisor is the number of channels even where one has run out: {1, 2, 3, 4} with {3, 4}
    // gives 3 / 2 = 1.5 at the third sample.
    const Case cases[] = {
        {{}, {}},
        {{{0.1f, -0.7f, 3.0f}}, {0.1f, -0.7f, 3.0f}},        // one channel, unchanged
        {{{1, 2, 3, 4}, {3, 4}}, {2, 3, 1.5f, 2}},           // a shorter channel adds where it has samples
        {{{1, 2}, {3, 4, 5, 6}}, {2, 3}},                    // a longer one is cut
        {{{1, 2}, {2, 2}, {2, 3}}, {5 * third, 7 * third}},  // by the float reciprocal, not 5 / 3
        {{{}, {1, 2}}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mix(c.channels), c.expected);
    }
}

TEST(Downmix, AppendsAfterWhatTheOutputHolds) {
    const std::vector<float> left = {1, 2}, right = {3, 4};
    const std::vector<std::span<const float>> channels = {left, right};
    std::vector<float> output = {9};
    Downmix::mono(channels, output);
    EXPECT_EQ(output, (std::vector<float>{9, 2, 3}));
}

}  // namespace
}  // namespace tolva::helper::audio
