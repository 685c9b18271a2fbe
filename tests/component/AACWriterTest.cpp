/*
 * Checks how AACWriter drives an audio file encoder, against a fake that records what it receives
 * and answers with scripted statuses, sizes and texts. A test scripts `encoder`, gets a writer
 * from `created` and looks at the result through `file`. Writes return an optional error, so
 * EXPECT_FALSE on a write means that it succeeded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "fakes/FakeAudioFileEncoder.hpp"
#include "fakes/LoggedLines.hpp"
#include "platform/AudioHardware.hpp"
#include "tolva-helper/AACWriter.hpp"
#include "tolva-helper/Log.hpp"
#include "tolva-helper/LogWriter.hpp"

namespace tolva::app {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

using fakes::LoggedLines;

class AACWriterTest : public testing::Test {
  protected:
    // The writer's file is the newest in `encoder`, so `file` refers to it until the next
    // creation.
    AACWriter created(const std::string& name = "mic.aac") {
        auto writer = AACWriter::create(encoder, "/meeting/" + name);
        EXPECT_TRUE(writer.ok()) << (writer.ok() ? "" : writer.error().description());
        return std::move(writer).value();
    }
    // Needs at least one created file, because back() on an empty vector is undefined.
    fakes::FakeAudioFileEncoder::File& file() { return *encoder.files.back(); }

    fakes::FakeAudioFileEncoder encoder;
};

// The rate and channel count are checked twice, for the file itself and for the client format in
// which samples are handed over. The empty log shows that an accepted bit rate is not reported.
TEST_F(AACWriterTest, CreatesA16kMonoFileFedWithMonoFloatsAndAsksFor32kbps) {
    LoggedLines log;
    auto writer = created();
    ASSERT_EQ(encoder.files.size(), 1u);
    EXPECT_EQ(file().path, "/meeting/mic.aac");
    EXPECT_EQ(file().sampleRate, 16000.0);
    EXPECT_EQ(file().channelCount, 1u);
    ASSERT_TRUE(file().clientFormat);
    EXPECT_EQ(file().clientFormat->sampleRate, 16000.0);
    EXPECT_EQ(file().clientFormat->channelCount, 1u);
    EXPECT_EQ(file().bitRate, 32000u);
    EXPECT_TRUE(writer.isOpen());
    EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(AACWriterTest, CreationFailuresNameTheStepAndTheStatus) {
    // A status made of four printable characters appears in the description as quoted text, while
    // one such as -1 appears as a number.
    const auto nope = static_cast<platform::AudioFileStatus>(platform::fourCharCode("nope"));
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*arrange)(fakes::FakeAudioFileEncoder&, platform::AudioFileStatus);
        const char* description;
        platform::AudioFileStatus status;
        bool fileMade;
    };
    // The cases follow the order of creation, and only the last gets far enough to have a file.
    // The descriptions name the file without its directory.
    const Case cases[] = {
        {"create refused", [](auto& e, auto s) { e.createStatus = s; }, "creating mic.aac failed ('nope')",
         nope, false},
        {"create without a file", [](auto& e, auto) { e.createWithoutFile = true; },
         "creating mic.aac failed (-1)", -1, false},
        {"client format refused", [](auto& e, auto s) { e.clientFormatStatus = s; },
         "setting the client format failed ('nope')", nope, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh encoder for each case keeps one scripted refusal from reaching the next.
        fakes::FakeAudioFileEncoder arranged;
        c.arrange(arranged, nope);
        auto writer = AACWriter::create(arranged, "/meeting/mic.aac");
        ASSERT_FALSE(writer.ok());
        EXPECT_EQ(writer.error().description(), c.description);
        EXPECT_EQ(writer.error().status, c.status);
        ASSERT_EQ(arranged.files.size(), c.fileMade ? 1u : 0u);
        // A file that was made before the failure must be closed exactly once and released, with
        // no bit rate requested.
        if (c.fileMade) {
            EXPECT_EQ(arranged.files[0]->closes, 1) << "the half-made file is closed";
            EXPECT_TRUE(arranged.files[0]->destroyed);
            EXPECT_FALSE(arranged.files[0]->bitRate) << "creation stops at the refused format";
        }
    }
}

TEST_F(AACWriterTest, TheServiceWordsForAStatusFollowTheCode) {
    encoder.createStatus = -13;
    // The text is looked up by status; without an entry the parentheses would hold the number
    // alone, as in the "(-5)" expected for failed silence.
    encoder.texts[-13] = "Permission denied";
    auto writer = AACWriter::create(encoder, "/meeting/system.aac");
    ASSERT_FALSE(writer.ok());
    EXPECT_EQ(writer.error().description(), "creating system.aac failed (-13: Permission denied)");
}

TEST_F(AACWriterTest, ARefusedBitRateIsLoggedAndTheWriterStillWorks) {
    LoggedLines log;
    // Set before `created`, because the bit rate is requested during creation.
    encoder.bitRateStatus = -22;
    auto writer = created();
    EXPECT_THAT(log.lines(),
                ElementsAre("[tolva-helper] error: AAC encoder rejected 32000 bps; using its default\n"));
    const float samples[] = {0.5f, -0.5f};
    // The refusal costs only a log line: creation succeeded and samples still arrive unchanged.
    EXPECT_FALSE(writer.write(samples));
    EXPECT_THAT(file().samples, ElementsAre(0.5f, -0.5f));
}

TEST_F(AACWriterTest, WritesHandAllSamplesOverInOneCallAndAnEmptySliceMakesNone) {
    auto writer = created();
    std::vector<float> samples(5000);
    // Every sample has a different value, so a lost, repeated or reordered one would show in the
    // comparison.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(i) / 5000.0f;
    }
    EXPECT_FALSE(writer.write({}));
    EXPECT_FALSE(writer.write(samples));
    // A single entry proves both halves: the 5000 samples were not split, and the empty slice did
    // not reach the encoder as a write of 0.
    EXPECT_THAT(file().writes, ElementsAre(5000u));
    EXPECT_THAT(file().samples, ElementsAreArray(samples));
}

TEST_F(AACWriterTest, AFailedWriteNamesTheFileAndLeavesTheWriterOpen) {
    encoder.texts[-28] = "No space left on device";
    auto writer = created("system.aac");
    const float samples[] = {0.25f};
    // Scripted after creation, so that only the write fails.
    encoder.writeStatus = -28;
    auto error = writer.write(samples);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->what, "writing system.aac");
    EXPECT_EQ(error->description(), "writing system.aac failed (-28: No space left on device)");
    EXPECT_TRUE(writer.isOpen());
    // Once the encoder accepts data again, the same writer goes on. The file then holds one
    // sample, so the failed attempt left none behind.
    encoder.writeStatus = 0;
    EXPECT_FALSE(writer.write(samples));
    EXPECT_THAT(file().samples, ElementsAre(0.25f));
}

TEST_F(AACWriterTest, SilenceGoesInPiecesOfAtMostOneSecond) {
    struct Case {
        std::int64_t count;
        std::vector<std::size_t> writes;
    };
    // One second is 16000 samples at the file's rate, so 40000 splits into 16000, 16000 and 8000,
    // and 16001 leaves a piece of 1. Zero and negative counts write nothing and are no error.
    const Case cases[] = {
        {16000, {16000}}, {16001, {16000, 1}}, {40000, {16000, 16000, 8000}}, {1, {1}}, {0, {}}, {-3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        auto writer = created();
        EXPECT_FALSE(writer.writeSilence(c.count));
        EXPECT_THAT(file().writes, ElementsAreArray(c.writes));
        EXPECT_THAT(file().samples, Each(0.0f));
        // `Each` also passes on an empty list, so the total is checked too. The count is clamped
        // first, because -3 cast to an unsigned size would become a huge number.
        EXPECT_EQ(file().samples.size(), static_cast<std::size_t>(std::max<std::int64_t>(c.count, 0)));
    }
}

TEST_F(AACWriterTest, TheFirstFailingPieceOfSilenceEndsIt) {
    auto writer = created();
    encoder.writeStatus = -5;
    auto error = writer.writeSilence(40000);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), "writing mic.aac failed (-5)");
    // 40000 samples would take three pieces; the one recorded attempt shows that the other two
    // were not tried.
    EXPECT_THAT(file().writes, ElementsAre(16000u));
}

TEST_F(AACWriterTest, CloseFinishesOnceAndReportsTheSizeEachTime) {
    encoder.sizes["/meeting/mic.aac"] = 4321;
    auto writer = created();
    EXPECT_EQ(writer.close(), 4321u);
    EXPECT_EQ(file().closes, 1);
    EXPECT_TRUE(file().destroyed);
    EXPECT_FALSE(writer.isOpen());
    // A different size tells a fresh reading from a remembered one, while the close count stays at
    // 1.
    encoder.sizes["/meeting/mic.aac"] = 4400;
    EXPECT_EQ(writer.close(), 4400u) << "a second close reads the size again";
    EXPECT_EQ(file().closes, 1);
}

TEST_F(AACWriterTest, AfterCloseWritesDoNothing) {
    auto writer = created();
    (void)writer.close();
    const float samples[] = {1.0f};
    // If a write still reached the encoder it would now return an error, so the two successes
    // below show that it is not called.
    encoder.writeStatus = -5;
    EXPECT_FALSE(writer.write(samples));
    EXPECT_FALSE(writer.writeSilence(10));
    EXPECT_THAT(file().writes, IsEmpty());
}

TEST_F(AACWriterTest, AnUnreadableSizeIsZero) {
    // No size is scripted for this path.
    auto writer = created();
    EXPECT_EQ(writer.close(), 0u);
}

TEST_F(AACWriterTest, DestroyingAWriterClosesItsFileOnce) {
    {
        auto writer = created();
        // Both objects are destroyed at the end of the scope, but the file belongs to `moved`
        // alone; the single close shows that the emptied writer does not close it again.
        auto moved = std::move(writer);
        EXPECT_TRUE(moved.isOpen());
    }
    EXPECT_EQ(file().closes, 1);
    EXPECT_TRUE(file().destroyed);
}

}  // namespace
}  // namespace tolva::app
