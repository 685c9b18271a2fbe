#include <gtest/gtest.h>

#include <vector>

#include "Samples.hpp"
#include "helper/audio/CapturePipeline.hpp"

namespace tolva::helper::audio {
namespace {

using testing::floatRamp;
using testing::framesOf;
using testing::ramp;
using Output = CapturePipeline::Output;

// At 16 kHz the resampler passes samples through one sample late, so pushing floatRamp(0, n) in any pieces
// converts to ramp(0, n - 1): every converted sample tells where it came from.
class CapturePipelineAt16kHz : public ::testing::Test {
  protected:
    Output push(int count) {
        const Output output = pipeline.push(floatRamp(next, count));
        next += count;
        return output;
    }

    CapturePipeline pipeline{16000};
    int next = 0;  // the value of the next input sample
};

TEST_F(CapturePipelineAt16kHz, WarmPushesReturnNothingAndTheStartReturnsThePreRoll) {
    EXPECT_EQ(push(4000), Output{});
    EXPECT_FALSE(pipeline.isCapturing());

    // 3999 samples have come out of the resampler: two frames, and 799 wait in the framer.
    EXPECT_EQ(pipeline.startCapturing(), framesOf({ramp(0, 1600), ramp(1600, 1600)}));
    EXPECT_TRUE(pipeline.isCapturing());
    EXPECT_TRUE(push(800).frames.empty());
    EXPECT_EQ(push(1).frames, framesOf({ramp(3200, 1600)}));
}

TEST_F(CapturePipelineAt16kHz, PreRollHoldsTheNewest300Milliseconds) {
    for (int i = 0; i < 10; ++i) {
        push(1000);
    }
    // 9999 converted samples; the newest 4800 come back as exactly three frames.
    EXPECT_EQ(pipeline.startCapturing(), framesOf({ramp(5199, 1600), ramp(6799, 1600), ramp(8399, 1600)}));
    EXPECT_EQ(pipeline.stopCapturing(), std::vector<std::int16_t>{});
}

TEST_F(CapturePipelineAt16kHz, StartRightAfterCreationReturnsNoFrames) {
    EXPECT_EQ(pipeline.startCapturing(), FrameList{});
}

TEST_F(CapturePipelineAt16kHz, FramesAndLevelsCompleteTogether) {
    pipeline.startCapturing();
    const Output first = push(1600);  // 1599 converted
    EXPECT_EQ(first.frames.size(), 0u);
    EXPECT_EQ(first.levels.size(), 1u);
    const Output second = push(1);  // the 1600th
    EXPECT_EQ(second.frames, framesOf({ramp(0, 1600)}));
    EXPECT_EQ(second.levels.size(), 1u);
    const Output third = push(1600);
    EXPECT_EQ(third.frames.size(), 1u);
    EXPECT_EQ(third.levels.size(), 2u);
}

TEST_F(CapturePipelineAt16kHz, StopReturnsThePartialFrameOnce) {
    pipeline.startCapturing();
    EXPECT_EQ(push(2001).frames.size(), 1u);  // 2000 converted
    EXPECT_EQ(pipeline.stopCapturing(), ramp(1600, 400));
    EXPECT_FALSE(pipeline.isCapturing());
    EXPECT_EQ(pipeline.stopCapturing(), std::vector<std::int16_t>{});
}

TEST_F(CapturePipelineAt16kHz, NextStartReturnsOnlyPreRollCollectedSinceTheStop) {
    push(6000);
    pipeline.startCapturing();
    push(1000);
    pipeline.stopCapturing();
    // The sample the resampler held back at the stop is the first one collected after it.
    push(2000);
    EXPECT_EQ(pipeline.startCapturing(), framesOf({ramp(6999, 1600)}));
    EXPECT_EQ(pipeline.stopCapturing(), ramp(8599, 400));
}

TEST_F(CapturePipelineAt16kHz, LevelsStartAfreshWithEachCapture) {
    pipeline.startCapturing();
    push(700);  // 699 converted wait for a level
    pipeline.stopCapturing();
    pipeline.startCapturing();
    EXPECT_TRUE(push(200).levels.empty());
}

TEST(CapturePipeline, ReusedOutputHoldsOnlyTheLatestPush) {
    CapturePipeline pipeline(48000);
    pipeline.startCapturing();
    const std::vector<float> halfScale(4800, 0.5f);
    Output output;
    pipeline.push(halfScale, output);  // 1600 converted
    ASSERT_EQ(output.frames.size(), 1u);
    EXPECT_EQ(output.levels.size(), 2u);
    for (std::int16_t sample : output.frames[0]) {
        ASSERT_EQ(sample, 16384);
    }
    pipeline.push(std::vector<float>(3, 0.5f), output);
    EXPECT_EQ(output, Output{});
}

}  // namespace
}  // namespace tolva::helper::audio
