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
    const std::size_t start = buffer_.size();
    buffer_.resize(start + input.size());
    // Locals, so that the stores into the buffer do not make the compiler reload the running state.
    float* smoothed = buffer_.data() + start;
    float* box = box_.data();
    const auto width = static_cast<std::size_t>(boxWidth_);
    std::size_t index = boxIndex_;
    float sum = boxSum_;
    std::int64_t filled = boxFilled_;
    for (float x : input) {
        // NOTE: the running sum is never recomputed, so one NaN or infinity would stay in it for the rest
        // of the stream and silence everything after it. Such a sample enters the box as silence instead.
        if (!std::isfinite(x)) {
            x = 0.0f;
        }
        sum = (x - box[index]) + sum;
        box[index] = x;
        if (++index == width) {
            index = 0;
        }
        if (filled < boxWidth_) {
            ++filled;
        }
        *smoothed++ = sum / static_cast<float>(filled);
    }
    boxIndex_ = index;
    boxSum_ = sum;
    boxFilled_ = filled;
}

void Resampler::interpolate(std::vector<float>& output) {
    const float* smoothed = buffer_.data();
    const std::size_t count = buffer_.size();
    std::size_t index = positionIndex_;
    double fraction = positionFraction_;
    // The read position is index + fraction with the fraction below 1, so "the buffer holds more than
    // position + 1 samples" is exactly "the sample after `index` exists".
    while (index + 1 < count) {
        const float a = smoothed[index];
        const float b = smoothed[index + 1];
        const auto f = static_cast<float>(fraction);
        output.push_back(b * f + (1.0f - f) * a);
        const double advanced = step_ + fraction;
        const auto whole = static_cast<std::size_t>(advanced);  // truncation is floor: never negative
        index += whole;
        fraction = advanced - static_cast<double>(whole);  // exact: a double minus its whole part
    }
    positionIndex_ = index;
    positionFraction_ = fraction;
}

void Resampler::consume() {
    const std::size_t keepFrom = std::min(buffer_.empty() ? 0 : buffer_.size() - 1, positionIndex_);
    if (keepFrom > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(keepFrom));
        positionIndex_ -= keepFrom;
    }
}

}  // namespace tolva::helper::audio
