/*
 * Checks a buffer of limited capacity that keeps the newest samples and returns them oldest first.
 * Draining also empties it, so each case reads the count before and after.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Samples.hpp"
#include "helper/audio/AudioFormat.hpp"
#include "helper/audio/PreRollBuffer.hpp"

namespace tolva::helper::audio {
namespace {

using testing::ramp;
using Samples = std::vector<std::int16_t>;

TEST(PreRollBuffer, KeepsTheNewestSamplesOldestFirst) {
    struct Case {
        std::size_t capacity;
        std::vector<Samples> appends;
        Samples expected;
    };
    // Appending 3 samples and then 6 to a capacity of 4 leaves 6 to 9, also when a single append
    // exceeds the capacity. In the last case 7000 samples meet room for 4800, so the first 2200
    // are dropped.
    const Case cases[] = {
        {4, {}, {}},
        {4, {{1}, {2}, {3}, {4, 5, 6}}, {3, 4, 5, 6}},
        {4, {ramp(1, 10)}, {7, 8, 9, 10}},
        {4, {{1, 2, 3}, {4}}, {1, 2, 3, 4}},
        {4, {{1, 2, 3}, {4, 5, 6, 7, 8, 9}}, {6, 7, 8, 9}},
        {0, {{1, 2, 3}}, {}},
        {AudioFormat::preRollSamples, {ramp(0, 3000), ramp(3000, 3000), ramp(6000, 1000)}, ramp(2200, 4800)},
    };
    for (const auto& c : cases) {
        PreRollBuffer preRoll(c.capacity);
        for (const auto& samples : c.appends) {
            preRoll.append(samples);
        }
        EXPECT_EQ(preRoll.count(), c.expected.size());
        EXPECT_EQ(preRoll.drain(), c.expected) << c.capacity << ", " << c.appends.size() << " appends";
        EXPECT_EQ(preRoll.count(), 0u);
    }
}

TEST(PreRollBuffer, DrainStartsAfresh) {
    PreRollBuffer preRoll(4);
    preRoll.append(Samples{1, 2, 3});
    preRoll.drain();
    EXPECT_EQ(preRoll.drain(), Samples{});
    // Five samples after the drain push out only their own oldest, 4; nothing from before comes
    // back.
    preRoll.append(Samples{4, 5, 6, 7, 8});
    EXPECT_EQ(preRoll.drain(), (Samples{5, 6, 7, 8}));
}

}  // namespace
}  // namespace tolva::helper::audio
