/*
 * Checks how a running stream of samples is cut into numbered 16-bit chunks that end on multiples
 * of the chunk length. The position advances with every pushed sample, but chunks and sequence
 * numbers are produced only while the chunker is enabled. push() and pushSilence() return the
 * chunks they complete, flush() returns the partial one, and disabling throws the partial one
 * away. Most checks compare sequence number, start and length, leaving the audio itself to a few
 * tests.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "helper/meeting/LiveChunker.hpp"

namespace tolva::helper::meeting {
namespace {

struct Span {
    std::int64_t seq;
    std::int64_t startSample;
    std::size_t length;
    bool operator==(const Span&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Span. Without it a failure would print raw bytes.
void PrintTo(const Span& span, std::ostream* os) {
    *os << "{seq " << span.seq << ", start " << span.startSample << ", length " << span.length << "}";
}

std::vector<Span> spans(const std::vector<Chunk>& chunks) {
    std::vector<Span> result;
    for (const Chunk& chunk : chunks) {
        result.push_back({chunk.seq, chunk.startSample, chunk.samples.size()});
    }
    return result;
}

std::vector<float> ramp(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(i % 100) / 100.0f;
    }
    return samples;
}

TEST(LiveChunker, FirstChunkAfterEnablingStartsOnAWholeMillisecond) {
    struct Case {
        std::int64_t positionAtEnable;
        std::int64_t firstStart;
    };
    // The start is rounded up to a multiple of 16 samples, one millisecond here: 5 becomes 16 and
    // 33 becomes 48, while 16 stays. From 3999 the start is 4000, itself a boundary, so the first
    // chunk is a full one ending at 8000.
    const Case cases[] = {{0, 0}, {5, 16}, {16, 16}, {32, 32}, {33, 48}, {3999, 4000}, {4001, 4016}};
    for (const Case& c : cases) {
        LiveChunker chunker(false);
        EXPECT_TRUE(chunker.pushSilence(c.positionAtEnable).empty());
        chunker.setEnabled(true);
        // Enough to complete a chunk in each case: the latest start, 4016, needs the position to
        // reach 8000, and it ends at 12001.
        std::vector<Chunk> chunks = chunker.pushSilence(8000);
        ASSERT_FALSE(chunks.empty()) << c.positionAtEnable;
        EXPECT_EQ(chunks[0].startSample, c.firstStart) << c.positionAtEnable;
        EXPECT_EQ(chunks[0].startSample + static_cast<std::int64_t>(chunks[0].samples.size()),
                  (c.firstStart / 4000 + 1) * 4000)
            << "the first chunk ends on a chunk boundary, enabled at " << c.positionAtEnable;
    }
}

TEST(LiveChunker, LaterChunksSpanOneBoundaryToTheNext) {
    LiveChunker chunker(false);
    chunker.push(ramp(5));
    chunker.setEnabled(true);
    std::vector<Chunk> chunks = chunker.push(ramp(12000));
    // Enabled at 5, the chunker skips the samples up to 16, so the first chunk holds 4000 - 16 =
    // 3984. The position ends at 12005, which leaves 5 samples for flush().
    EXPECT_EQ(spans(chunks), (std::vector<Span>{{0, 16, 3984}, {1, 4000, 4000}, {2, 8000, 4000}}));
    EXPECT_EQ(chunks[0].startMs(), 1);
    EXPECT_EQ(chunks[1].startMs(), 250);
    EXPECT_EQ(chunks[2].startMs(), 500);
    EXPECT_EQ(chunker.position(), 12005);
    EXPECT_EQ(spans(chunker.flush()), (std::vector<Span>{{3, 12000, 5}}));
}

TEST(LiveChunker, PiecesOfAnySizeGiveTheSameChunks) {
    const std::vector<float> samples = ramp(10000);
    LiveChunker whole(true, 1000);
    std::vector<Chunk> expected = whole.push(samples);
    LiveChunker pieces(true, 1000);
    std::vector<Chunk> got;
    // 7 does not divide 1000, so chunk boundaries fall inside pieces. The last piece has only 4
    // samples, hence the std::min.
    for (std::size_t at = 0; at < samples.size(); at += 7) {
        auto piece = std::span(samples).subspan(at, std::min<std::size_t>(7, samples.size() - at));
        for (Chunk& chunk : pieces.push(piece)) {
            got.push_back(std::move(chunk));
        }
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(expected.size(), 10u);
}

TEST(LiveChunker, ConvertsSamplesAndSilenceTo16Bit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    LiveChunker chunker(true, 10);
    // Two silent samples and the eight pushed below fill exactly one chunk of 10, so silence and
    // audio must share a chunk.
    EXPECT_TRUE(chunker.pushSilence(2).empty());
    std::vector<Chunk> chunks =
        chunker.push(std::vector<float>{1.0f, 2.0f, -1.0f, -5.0f, nan, 0.5f, -0.5f, 0.25f});
    ASSERT_EQ(chunks.size(), 1u);
    // Input is clamped to -1..1 and scaled by 32767, so -32768 does not occur, and NaN becomes 0.
    // Halves round away from zero: 0.5 * 32767 = 16383.5 gives 16384.
    EXPECT_EQ(chunks[0].samples,
              (std::vector<std::int16_t>{0, 0, 32767, 32767, -32767, -32767, 0, 16384, -16384, 8192}));
}

TEST(LiveChunker, DisabledItOnlyCounts) {
    LiveChunker chunker(false);
    EXPECT_TRUE(chunker.push(ramp(9000)).empty());
    EXPECT_TRUE(chunker.pushSilence(9000).empty());
    EXPECT_TRUE(chunker.flush().empty());
    EXPECT_EQ(chunker.position(), 18000);
    EXPECT_EQ(chunker.nextSeq(), 0);
}

TEST(LiveChunker, EmptyPushesChangeNothing) {
    LiveChunker chunker(true, 100);
    chunker.push(ramp(30));
    // A negative count must not move the position back; it stays at 30 below.
    for (std::int64_t count : {0, -1, -100}) {
        EXPECT_TRUE(chunker.pushSilence(count).empty());
    }
    EXPECT_TRUE(chunker.push({}).empty());
    EXPECT_EQ(chunker.position(), 30);
    EXPECT_EQ(spans(chunker.flush()), (std::vector<Span>{{0, 0, 30}}));
}

TEST(LiveChunker, FlushEmitsThePartialChunkOnce) {
    LiveChunker chunker(true, 100);
    EXPECT_TRUE(chunker.flush().empty());
    chunker.pushSilence(130);
    // The push crossed the boundary at 100 and already returned chunk 0, so flush() has only
    // samples 100 to 130 left, under number 1.
    EXPECT_EQ(spans(chunker.flush()), (std::vector<Span>{{1, 100, 30}}));
    EXPECT_TRUE(chunker.flush().empty());
    // The next chunk starts where the flushed one ended and runs to the next boundary.
    EXPECT_EQ(spans(chunker.pushSilence(100)), (std::vector<Span>{{2, 130, 70}}));
}

TEST(LiveChunker, SequenceNumbersKeepRisingAcrossOffAndOn) {
    LiveChunker chunker(true, 100);
    EXPECT_EQ(spans(chunker.pushSilence(250)), (std::vector<Span>{{0, 0, 100}, {1, 100, 100}}));
    chunker.setEnabled(true);   // no change: the partial chunk stays
    chunker.setEnabled(false);  // drops the partial chunk
    EXPECT_TRUE(chunker.pushSilence(100).empty());
    chunker.setEnabled(true);  // at 350, rounded up to 352
    // The dropped partial chunk, samples 200 to 250, never used up a number, so numbering resumes
    // at 2. The push ends at 350 + 150 = 500, giving 400 - 352 = 48 samples and then a full 100.
    EXPECT_EQ(spans(chunker.pushSilence(150)), (std::vector<Span>{{2, 352, 48}, {3, 400, 100}}));
    EXPECT_EQ(chunker.nextSeq(), 4);
}

}  // namespace
}  // namespace tolva::helper::meeting
