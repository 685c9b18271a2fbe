/*
 * Routes converted samples by a single flag, which only start and stop change: to the framer and
 * meter while it is set, to the pre-roll ring otherwise. Resampling and conversion come first
 * either way, so pre-roll and live audio join without a seam.
 */
#include "helper/audio/CapturePipeline.hpp"

#include "helper/audio/AudioFormat.hpp"
#include "helper/audio/PCM.hpp"

namespace tolva::helper::audio {

CapturePipeline::CapturePipeline(double inputRate)
    : resampler_(inputRate, AudioFormat::sampleRate),
      framer_(AudioFormat::frameSamples),
      meter_(AudioFormat::levelWindowSamples),
      preRoll_(AudioFormat::preRollSamples) {}

CapturePipeline::Output CapturePipeline::push(std::span<const float> samples) {
    Output output;
    push(samples, output);
    return output;
}

void CapturePipeline::push(std::span<const float> samples, Output& output) {
    output.frames.clear();
    output.levels.clear();
    resampled_.clear();
    converted_.clear();
    resampler_.process(samples, resampled_);
    PCM::toInt16(resampled_, converted_);
    if (isCapturing_) {
        framer_.push(converted_, output.frames);
        meter_.push(converted_, output.levels);
    } else {
        preRoll_.append(converted_);
    }
}

FrameList CapturePipeline::startCapturing() {
    isCapturing_ = true;
    meter_.reset();
    // A full pre-roll of 4800 samples gives three frames of 1600; 2000 samples give one and leave
    // 400 pending.
    return framer_.push(preRoll_.drain());
}

std::vector<std::int16_t> CapturePipeline::stopCapturing() {
    isCapturing_ = false;
    meter_.reset();
    // Matters only when called while warm, since capturing adds nothing to the ring.
    preRoll_.drain();
    return framer_.flush();
}

}  // namespace tolva::helper::audio
