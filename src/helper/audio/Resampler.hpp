#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tolva::helper::audio {

// Streaming sample-rate converter: a box filter of about one output period smooths the input, then linear
// interpolation reads it at `step` input samples per output sample.
//
// State runs on from call to call, and a stream gives bit-identical output whether it is pushed whole or in
// pieces of any size. The newest smoothed sample is always held back until the next call, because an
// output sample needs the smoothed sample after its read position; so at equal rates the output is the
// input delayed by one sample.
class Resampler {
  public:
    // Both rates must be finite and above 0; anything else aborts the process, so callers check first.
    Resampler(double inputRate, double outputRate);

    double inputRate() const { return inputRate_; }
    double outputRate() const { return outputRate_; }
    double step() const { return step_; }
    std::int64_t boxWidth() const { return boxWidth_; }

    // The output samples that the input seen so far allows.
    std::vector<float> process(std::span<const float> input);
    // The same, appended to `output`; with a reused `output` nothing is allocated once it is large enough.
    void process(std::span<const float> input, std::vector<float>& output);

  private:
    void smooth(std::span<const float> input);
    void interpolate(std::vector<float>& output);
    void consume();

    double inputRate_;
    double outputRate_;
    double step_;
    std::int64_t boxWidth_;
    std::vector<float> box_;
    std::size_t boxIndex_ = 0;
    float boxSum_ = 0;
    std::int64_t boxFilled_ = 0;
    std::vector<float> buffer_;
    // The read position into `buffer_`, kept as a whole index and a fraction in [0, 1). Only the fraction
    // takes part in the floating-point advance by `step_`, so its rounding never depends on how many samples
    // the buffer held when it was taken, that is on how the stream was cut into calls.
    std::size_t positionIndex_ = 0;
    double positionFraction_ = 0;
};

}  // namespace tolva::helper::audio
