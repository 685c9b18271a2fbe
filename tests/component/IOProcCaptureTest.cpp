/*
 * Feeds hand-made audio cycles to IOProcCapture through fake hardware and checks the mono chunks
 * that land in a MeetingInbox. Creating a capture registers an IO proc on one device; cycle() then
 * plays the device's part, and takeAll() empties the inbox for the comparison. Hardware and inbox
 * are shared by every capture of a test, so chunks left untaken would show up in its next check.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeAudioHardware.hpp"
#include "tolva-helper/IOProcCapture.hpp"

namespace tolva::app {
namespace {

using platform::AudioBuffer;
using platform::AudioTimeStamp;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
namespace audio = platform::audio;

constexpr platform::AudioObjectID device = 0x200;
// Differs from the 7 s the fake hardware reports as the current host time, so a chunk's hostTime
// shows which of the two it was taken from.
constexpr AudioTimeStamp stamped{5'000'000'000, audio::timeStampHostTimeValid};

// The result points into `samples` without copying, so the vector must outlive the cycle. The size
// field counts bytes: two floats give 8.
AudioBuffer buffer(const std::vector<float>& samples, std::uint32_t channels) {
    return {channels, static_cast<std::uint32_t>(samples.size() * sizeof(float)), samples.data()};
}

class IOProcCaptureTest : public testing::Test {
  protected:
    IOProcCaptureTest() { hardware.hostTime = 7'000'000'000; }

    // Returns null after a failed expectation because ASSERT needs a void function. With
    // takeLastChannels 0 all channels that have data are mixed.
    std::unique_ptr<IOProcCapture> start(std::int64_t takeLastChannels = 0) {
        auto capture = IOProcCapture::create(hardware, {device, 44100, 3, takeLastChannels}, inbox);
        EXPECT_TRUE(capture.ok());
        return capture.ok() ? std::move(capture).value() : nullptr;
    }

    fakes::FakeAudioHardware hardware;
    MeetingInbox inbox;
};

TEST_F(IOProcCaptureTest, EachCycleBecomesOneMonoChunkStampedWithItsCapture) {
    struct Case {
        const char* what;
        std::int64_t takeLastChannels;
        std::vector<std::vector<float>> buffers;  // an empty one stands for a buffer without data
        std::vector<std::uint32_t> channels;
        AudioTimeStamp time;
        std::vector<float> expected;  // empty: no chunk
        std::uint64_t hostTime;
    };
    // The first case averages across buffers: (0.2 + 0.6) / 2 = 0.4, then (0.4 + 0) / 2 = 0.2. The
    // last has three channels and takes two: (0.2 + 0.4) / 2 = 0.3, where including the 0.9 would
    // give 0.5.
    const Case cases[] = {
        {"two non-interleaved mono buffers are averaged",
         0,
         {{0.2f, 0.4f}, {0.6f, 0.0f}},
         {1, 1},
         stamped,
         {0.4f, 0.2f},
         5'000'000'000},
        {"a stereo buffer is averaged per frame",
         0,
         {{1.0f, 0.0f, 0.5f, 0.5f}},
         {2},
         stamped,
         {0.5f, 0.5f},
         5'000'000'000},
        {"without the host-time flag the chunk carries the current host time",
         0,
         {{0.25f}},
         {1},
         {123, 0},
         {0.25f},
         7'000'000'000},
        {"the only buffer has no data", 0, {{}}, {1}, stamped, {}, 0},
        {"a buffer of 0 channels is left out", 0, {{0.5f}, {0.9f}}, {1, 0}, stamped, {0.5f}, 5'000'000'000},
        {"the tap's channels are the last buffers",
         2,
         {{0.9f}, {0.2f, 0.4f}},
         {1, 2},
         stamped,
         {0.3f},
         5'000'000'000},
    };
    auto capture = start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one iteration, so its destructor takes the proc off 0x300 before the next case
        // registers there; otherwise two captures would answer one cycle.
        auto run = IOProcCapture::create(hardware, {0x300, 44100, 3, c.takeLastChannels}, inbox);
        ASSERT_TRUE(run.ok());
        std::vector<AudioBuffer> input;
        for (std::size_t i = 0; i < c.buffers.size(); ++i) {
            // The byte size stays at 64 while the pointer is null, so only the pointer tells that
            // there is no data.
            input.push_back(c.buffers[i].empty() ? AudioBuffer{c.channels[i], 64, nullptr}
                                                 : buffer(c.buffers[i], c.channels[i]));
        }
        hardware.cycle(0x300, input, c.time);
        auto chunks = inbox.takeAll();
        if (c.expected.empty()) {
            EXPECT_THAT(chunks, IsEmpty());
            continue;
        }
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].hostTime, c.hostTime);
        EXPECT_EQ(chunks[0].rate, 44100);
        EXPECT_EQ(chunks[0].generation, 3);
        ASSERT_EQ(chunks[0].samples.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_FLOAT_EQ(chunks[0].samples[i], c.expected[i]) << i;
        }
    }
}

TEST_F(IOProcCaptureTest, ChunksAccumulateUntilTakenAndStopEndsThemForGood) {
    auto capture = start();
    std::vector<float> first{0.1f}, second{0.2f};
    hardware.cycle(device, std::vector{buffer(first, 1)}, stamped);
    hardware.cycle(device, std::vector{buffer(second, 1)}, {6'000'000'000, audio::timeStampHostTimeValid});
    auto chunks = inbox.takeAll();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_THAT(chunks[1].samples, ElementsAre(0.2f));
    EXPECT_THAT(inbox.takeAll(), IsEmpty()) << "taking empties the inbox";

    capture->stop();
    EXPECT_TRUE(hardware.ioProcs().empty()) << "stopped and destroyed";
    capture->stop();
    hardware.cycle(device, std::vector{buffer(first, 1)}, stamped);
    EXPECT_THAT(inbox.takeAll(), IsEmpty());

    auto another = start();
    another.reset();
    EXPECT_TRUE(hardware.ioProcs().empty()) << "destroying the capture stops it";
}

TEST_F(IOProcCaptureTest, CreationFailuresNameTheStepAndLeaveNothingRegistered) {
    hardware.statusTexts[audio::permissionsError] = "Access denied";
    // This status has no text and is printed as a plain number; the permissions error below prints
    // as its four characters plus the text set above.
    hardware.createIOProcStatus = -50;
    auto refused = IOProcCapture::create(hardware, {device, 48000, 1, 0}, inbox);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().description(), "AudioDeviceCreateIOProcIDWithBlock failed (-50)");

    hardware.createIOProcStatus = 0;
    // The proc already exists when the start fails, so create() has to destroy it before returning
    // the error.
    hardware.startIOProcStatus = audio::permissionsError;
    auto unstarted = IOProcCapture::create(hardware, {device, 48000, 1, 0}, inbox);
    ASSERT_FALSE(unstarted.ok());
    EXPECT_EQ(unstarted.error().status, audio::permissionsError);
    EXPECT_EQ(unstarted.error().description(), "AudioDeviceStart failed ('!hog': Access denied)");
    EXPECT_TRUE(hardware.ioProcs().empty());
}

}  // namespace
}  // namespace tolva::app
