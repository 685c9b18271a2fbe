/*
 * Checks the averaging of several interleaved buffers into one mono signal, frame by frame. A
 * Buffer pairs samples with a channel count, and the second argument of mono() limits the mix to
 * the last buffers that together carry that many channels, with 0 meaning all of them. Buffers are
 * taken whole: asking for 2 channels of {stereo, mono} reaches back to the stereo buffer and so
 * averages all 3.
 */
#include <gtest/gtest.h>

#include <vector>

#include "helper/meeting/InterleavedMix.hpp"

namespace tolva::helper::meeting {
namespace {

using Buffer = InterleavedMix::Buffer;

const std::vector<float> stereo{1, 3, -2, 4, 0.5f, 0.25f, 8, -8};  // 4 frames
const std::vector<float> mono{6, 9, -3};
const std::vector<float> unused{100, 100, 100, 100};
const std::vector<float> surround{1, 2, 6, -3, 0, 0, 0.5f};  // 2 frames of 3 channels and a stray sample

// The frames of stereo are (1, 3), (-2, 4), (0.5, 0.25) and (8, -8).
std::vector<float> pairMeans() {
    return {2, 1, 0.375f, 0};
}

// Only three frames, because the mono buffer ends there. The vectors are compared exactly, so a
// change in how the mix rounds its thirds can show up here.
std::vector<float> threeWay() {
    const float third = 1.0f / 3.0f;
    return {(1.0f + 3 + 6) * third, (-2.0f + 4 + 9) * third, (0.5f + 0.25f - 3) * third};
}

TEST(InterleavedMix, AveragesTheChosenChannels) {
    struct Case {
        const char* what;
        std::vector<Buffer> buffers;
        std::int64_t takeLastChannels;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"one stereo buffer", {{stereo, 2}}, 0, pairMeans()},
        {"every buffer, as long as the shortest", {{stereo, 2}, {mono, 1}}, 0, threeWay()},
        {"the last channel only", {{stereo, 2}, {mono, 1}}, 1, mono},
        {"the last buffers carrying at least two channels", {{stereo, 2}, {mono, 1}}, 2, threeWay()},
        {"a last buffer with enough channels", {{unused, 1}, {stereo, 2}}, 2, pairMeans()},
        {"more channels asked for than there are", {{stereo, 2}, {mono, 1}}, 5, threeWay()},
        {"buffers without channels are left out", {{stereo, 2}, {unused, 0}}, 1, pairMeans()},
        {"a trailing partial frame is ignored", {{std::span(stereo).first(7), 2}}, 0, {2, 1, 0.375f}},
        {"three channels in one buffer", {{surround, 3}}, 0, {(1.0f + 2 + 6) / 3, (-3.0f + 0 + 0) / 3}},
        {"no buffers", {}, 0, {}},
        {"only buffers without channels", {{unused, 0}}, 0, {}},
        {"less than one frame", {{std::span(stereo).first(1), 2}}, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InterleavedMix::mono(c.buffers, c.takeLastChannels), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace tolva::helper::meeting
