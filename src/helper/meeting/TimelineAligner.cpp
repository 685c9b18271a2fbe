#include "helper/meeting/TimelineAligner.hpp"

#include <algorithm>
#include <cmath>

namespace tolva::helper::meeting {

TimelineAligner::TimelineAligner(double sampleRate, double toleranceSeconds)
    : sampleRate_(sampleRate), tolerance_(std::llround(sampleRate * toleranceSeconds)) {}

Placement TimelineAligner::place(std::int64_t count, double seconds) {
    const std::int64_t start = position(seconds);
    Placement placement;
    if (start - written_ > tolerance_) {
        placement.silence = start - written_;
    } else {
        // NOTE: a chunk stamped before the timeline's start always loses its early part, even within the
        // tolerance, so that nothing is ever written before sample 0.
        const std::int64_t overlap = written_ - start;
        if (overlap > tolerance_ || start < 0) {
            placement.dropFront = std::min(overlap, count);
        }
    }
    written_ += placement.silence + count - placement.dropFront;
    return placement;
}

std::int64_t TimelineAligner::pad(double seconds) {
    const std::int64_t missing = position(seconds) - written_;
    if (missing <= 0) {
        return 0;
    }
    written_ += missing;
    return missing;
}

std::int64_t TimelineAligner::position(double seconds) const {
    return std::llround(seconds * sampleRate_);
}

}  // namespace tolva::helper::meeting
