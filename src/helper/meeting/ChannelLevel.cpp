/*
 * Keeps a running sum of squares and a sample count, which take turns into a level and resets.
 */
#include "helper/meeting/ChannelLevel.hpp"

#include <algorithm>
#include <cmath>

namespace tolva::helper::meeting {

void ChannelLevel::push(std::span<const float> samples) {
    for (float sample : samples) {
        if (!std::isnan(sample)) {
            const double clamped = std::clamp(sample, -1.0f, 1.0f);
            sumSquares_ += clamped * clamped;
        }
    }
    count_ += static_cast<std::int64_t>(samples.size());
}

double ChannelLevel::take() {
    double level = 0;
    // Silence and an empty reading skip the logarithm, which has no finite value at zero.
    if (count_ > 0 && sumSquares_ / static_cast<double>(count_) > 0) {
        const double rms = std::sqrt(sumSquares_ / static_cast<double>(count_));
        // An RMS of 0.1 is -20 dB, giving (-20 + 60) / 60, about 0.67.
        level = std::min((20 * std::log10(rms) + 60) / 60, 1.0);
        if (!(level >= 0)) {
            level = 0;  // below −60 dBFS, or NaN
        }
    }
    sumSquares_ = 0;
    count_ = 0;
    return level;
}

}  // namespace tolva::helper::meeting
