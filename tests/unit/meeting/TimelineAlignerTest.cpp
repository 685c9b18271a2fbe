/*
 * Checks how chunks with start times in seconds are laid onto a gapless timeline counted in
 * samples. place() returns how many samples to pad before a chunk and how many of its samples to
 * drop, and moves the write position on by the padding and the samples kept. Deviations up to the
 * tolerance are ignored, except before time zero. pad() moves the position forward without a
 * chunk.
 */
#include <gtest/gtest.h>

#include "helper/meeting/MeetingFormat.hpp"
#include "helper/meeting/TimelineAligner.hpp"

namespace tolva::helper::meeting {
namespace {

constexpr double rate = MeetingFormat::sampleRate;

// Takes a fractional sample so that tests can probe the rounding between two positions.
double at(double sample) {
    return sample / rate;
}

// An aligner as the recorder makes it, already `written` samples into the timeline.
TimelineAligner alignerAt(std::int64_t written) {
    TimelineAligner aligner(rate, MeetingFormat::alignToleranceSeconds);
    // Padding applies no tolerance, so a fresh aligner lands exactly on `written`, however small
    // it is.
    aligner.pad(at(static_cast<double>(written)));
    return aligner;
}

TEST(TimelineAligner, PlacesChunksWithinAndBeyondTheTolerance) {
    struct Case {
        const char* what;
        std::int64_t written;
        double start;  // in samples
        std::int64_t count;
        Placement expected;
        std::int64_t writtenAfter;
    };
    const Case cases[] = {
        {"exactly at the write position", 16000, 16000, 320, {0, 0}, 16320},
        {"1600 late is jitter", 16000, 17600, 1000, {0, 0}, 17000},
        {"1601 late fills the hole", 16000, 17601, 1000, {1601, 0}, 18601},
        {"1600 early is jitter", 16000, 14400, 1000, {0, 0}, 17000},
        {"1601 early drops the overlap", 16000, 14399, 3000, {0, 1601}, 17399},
        {"2000 early drops the whole chunk", 16000, 14000, 1000, {0, 1000}, 16000},
        {"before the start drops even within the tolerance", 0, -5, 100, {0, 5}, 95},
        {"long before the start drops everything", 0, -5000, 100, {0, 100}, 0},
        {"the first chunk arriving late", 0, 4800, 320, {4800, 0}, 5120},
        {"an empty chunk", 16000, 16000, 0, {0, 0}, 16000},
    };
    for (const Case& c : cases) {
        TimelineAligner aligner = alignerAt(c.written);
        EXPECT_EQ(aligner.place(c.count, at(c.start)), c.expected) << c.what;
        // A hole adds padding and chunk: 16000 + 1601 + 1000 = 18601. An overlap adds only what is
        // kept: 16000 + 3000 - 1601 = 17399. The drop is capped at the chunk's length, so the
        // position never moves back.
        EXPECT_EQ(aligner.written(), c.writtenAfter) << c.what;
    }
}

TEST(TimelineAligner, PadsOnlyForward) {
    TimelineAligner aligner = alignerAt(16000);
    EXPECT_EQ(aligner.pad(1.0), 0);
    EXPECT_EQ(aligner.pad(0.5), 0);
    EXPECT_EQ(aligner.written(), 16000);
    EXPECT_EQ(aligner.pad(at(16000.4)), 0);  // rounds to the write position
    EXPECT_EQ(aligner.pad(at(16000.6)), 1);  // the first sample beyond
    // 1.5 s is sample 24000, and the pad above left the position at 16001.
    EXPECT_EQ(aligner.pad(1.5), 7999);
    EXPECT_EQ(aligner.written(), 24000);
}

TEST(TimelineAligner, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(TimelineAligner(rate, MeetingFormat::alignToleranceSeconds).tolerance(), 1600);
    // At 4 Hz the halves are exact in binary.
    const TimelineAligner aligner(4, 0.125);
    // 0.125 s at 4 Hz is 0.5 samples, which rounds to 1. Likewise 2.5 gives 3 and -2.5 gives -3,
    // while 0.6 s is 2.4 samples and gives 2.
    EXPECT_EQ(aligner.tolerance(), 1);
    EXPECT_EQ(aligner.position(0.625), 3);
    EXPECT_EQ(aligner.position(0.6), 2);
    EXPECT_EQ(aligner.position(-0.625), -3);
    EXPECT_EQ(aligner.written(), 0);
}

}  // namespace
}  // namespace tolva::helper::meeting
