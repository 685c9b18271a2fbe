#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "helper/audio/FrameList.hpp"
#include "helper/audio/Framer.hpp"
#include "helper/audio/LevelMeter.hpp"
#include "helper/audio/PreRollBuffer.hpp"
#include "helper/audio/Resampler.hpp"

namespace tolva::helper::audio {

// Microphone audio from the platform's buffers to the host's frames and levels. Mono float samples at the
// microphone's rate become 16 kHz signed 16-bit samples; while warm the newest 300 ms are kept as pre-roll,
// while capturing they are cut into 100 ms frames and 50 ms level readings, and the pre-roll becomes the
// first frames when capture starts.
//
// The resampler is never reset, so its state runs on across both modes. Not synchronised: the owner calls
// every operation under its own lock.
class CapturePipeline {
  public:
    struct Output {
        FrameList frames;            // whole frames completed by the push, oldest first
        std::vector<double> levels;  // level readings completed by the push, oldest first, 0 to 1

        bool operator==(const Output& other) const = default;
    };

    // `inputRate` must be finite and above 0; anything else aborts the process.
    explicit CapturePipeline(double inputRate);

    bool isCapturing() const { return isCapturing_; }

    Output push(std::span<const float> samples);
    // The same, written into `output` (its previous contents are replaced): with a reused `output`,
    // steady-state pushes allocate nothing.
    void push(std::span<const float> samples, Output& output);

    // Enters capturing and returns the frames made from the pre-roll; a remainder of less than a frame
    // stays pending and is completed by the next pushes.
    FrameList startCapturing();
    // Returns to warm, forgets the pre-roll and returns the last, partial frame (possibly empty).
    std::vector<std::int16_t> stopCapturing();

  private:
    Resampler resampler_;
    Framer framer_;
    LevelMeter meter_;
    PreRollBuffer preRoll_;
    bool isCapturing_ = false;
    // Scratch for one push, kept only so that its storage is reused; it holds nothing between pushes.
    std::vector<float> resampled_;
    std::vector<std::int16_t> converted_;
};

}  // namespace tolva::helper::audio
