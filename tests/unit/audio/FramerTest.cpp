/*
 * Checks that a stream is cut into frames of a fixed size wherever the pushes happen to split it.
 * Pushes append finished frames to a list, an unfinished one waits inside the framer, and flush
 * hands it out once. Ramps serve as input, so a lost, repeated or misplaced sample shows in the
 * values.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Samples.hpp"
#include "helper/audio/AudioFormat.hpp"
#include "helper/audio/Framer.hpp"

namespace tolva::helper::audio {
namespace {

using testing::framesOf;
using testing::ramp;

TEST(Framer, CutsWholeFramesAndHoldsBackTheRest) {
    struct Case {
        std::vector<int> pieceSizes;  // pushed one after another, from one ramp
        FrameList expected;           // all frames returned, in order
        std::vector<std::int16_t> flushed;
    };
    // With frames of 4, the pieces 3, 0, 6, 1 go like this: 3 wait, the empty push changes
    // nothing, 6 more make 9 and release two frames, and the last sample joins the one left over,
    // so flush returns 8 and 9.
    const Case cases[] = {
        {{}, {}, {}},
        {{3}, {}, ramp(0, 3)},
        {{4}, framesOf({ramp(0, 4)}), {}},
        {{3, 0, 6, 1}, framesOf({ramp(0, 4), ramp(4, 4)}), ramp(8, 2)},
        {{1, 1, 1, 1, 1}, framesOf({ramp(0, 4)}), ramp(4, 1)},
        {{13}, framesOf({ramp(0, 4), ramp(4, 4), ramp(8, 4)}), ramp(12, 1)},
    };
    for (const auto& c : cases) {
        Framer framer(4);
        FrameList frames;
        int at = 0;
        for (int size : c.pieceSizes) {
            framer.push(ramp(at, size), frames);
            at += size;
        }
        EXPECT_EQ(frames, c.expected) << c.pieceSizes.size() << " pieces";
        EXPECT_EQ(framer.flush(), c.flushed);
        EXPECT_EQ(framer.flush(), std::vector<std::int16_t>{});
    }
}

TEST(Framer, DictationFramesAreTheSameHoweverTheStreamArrives) {
    const auto stream = ramp(-8000, 16000);
    Framer whole(AudioFormat::frameSamples);
    const FrameList expected = whole.push(stream);
    ASSERT_EQ(expected.size(), 10u);

    Framer pieces(AudioFormat::frameSamples);
    // The fixed seed makes the pieces repeatable; their sizes run from empty to more than a whole
    // frame of 1600.
    std::mt19937 generator(5);
    std::uniform_int_distribution<std::size_t> pieceSize(0, 2000);
    FrameList frames;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t size = std::min(pieceSize(generator), stream.size() - at);
        pieces.push(std::span(stream).subspan(at, size), frames);
        at += size;
    }
    EXPECT_EQ(frames, expected);
    for (const auto frame : frames) {
        EXPECT_EQ(frame.size(), 1600u);
    }
}

TEST(FramerDeathTest, ZeroFrameSizeAborts) {
    EXPECT_DEATH(Framer(0), "frame size");
}

}  // namespace
}  // namespace tolva::helper::audio
