#include "helper/audio/Resampler.hpp"

#include <algorithm>
#include <cmath>

#include "helper/audio/Precondition.hpp"

namespace tolva::helper::audio {
namespace {

double checkedRate(double rate) {
    precondition(std::isfinite(rate) && rate > 0, "Resampler rates must be finite and greater than 0");
    return rate;
}

}  // namespace

Resampler::Resampler(double inputRate, double outputRate)
    : inputRate_(checkedRate(inputRate)),
      outputRate_(checkedRate(outputRate)),
      step_(inputRate / outputRate),
      boxWidth_(std::max<std::int64_t>(1, std::llround(step_))),
      box_(static_cast<std::size_t>(boxWidth_), 0.0f) {}

std::vector<float> Resampler::process(std::span<const float> input) {
    std::vector<float> output;
    process(input, output);
    return output;
}

void Resampler::process(std::span<const float> input, std::vector<float>& output) {
    output.reserve(output.size() + static_cast<std::size_t>(static_cast<double>(input.size()) / step_) + 1);
    smooth(input);
    interpolate(output);
    consume();
}

void Resampler::smooth(std::span<const float> input) {
    if (boxWidth_ == 1) {
        buffer_.insert(buffer_.end(), input.begin(), input.end());
        return;
    }
    const auto width = static_cast<std::size_t>(boxWidth_);
    for (float x : input) {
        // NOTE: the running sum is never recomputed, so one NaN or infinity would stay in it for the rest
        // of the stream and silence everything after it. Such a sample enters the box as silence instead.
        if (!std::isfinite(x)) {
            x = 0.0f;
        }
        boxSum_ = (x - box_[boxIndex_]) + boxSum_;
        box_[boxIndex_] = x;
        boxIndex_ = (boxIndex_ + 1) % width;
        boxFilled_ = std::min(boxFilled_ + 1, boxWidth_);
        buffer_.push_back(boxSum_ / static_cast<float>(boxFilled_));
    }
}

void Resampler::interpolate(std::vector<float>& output) {
    // The read position is positionIndex_ + positionFraction_ with the fraction below 1, so "the buffer holds
    // more than position + 1 samples" is exactly "the sample after positionIndex_ exists".
    while (positionIndex_ + 1 < buffer_.size()) {
        const float a = buffer_[positionIndex_];
        const float b = buffer_[positionIndex_ + 1];
        const auto f = static_cast<float>(positionFraction_);
        output.push_back(b * f + (1.0f - f) * a);
        const double advanced = step_ + positionFraction_;
        const double whole = std::floor(advanced);
        positionIndex_ += static_cast<std::size_t>(whole);
        positionFraction_ = advanced - whole;  // exact: a double minus its whole part
    }
}

void Resampler::consume() {
    const std::size_t keepFrom = std::min(buffer_.empty() ? 0 : buffer_.size() - 1, positionIndex_);
    if (keepFrom > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(keepFrom));
        positionIndex_ -= keepFrom;
    }
}

}  // namespace tolva::helper::audio
