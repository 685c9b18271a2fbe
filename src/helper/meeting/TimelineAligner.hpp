#pragma once

#include <cstdint>

#include "helper/meeting/Placement.hpp"

namespace tolva::helper::meeting {

// The write position of one channel on the meeting timeline. Chunks whose timestamps stray from the write
// position by no more than the tolerance are written back to back, so clock jitter never causes clicks;
// a chunk further ahead gets the hole filled with silence, one further behind loses its overlapping part.
// Times are seconds since the timeline's start; every time becomes a sample index by rounding
// time × rate to the nearest integer, halves away from zero.
class TimelineAligner {
  public:
    TimelineAligner(double sampleRate, double toleranceSeconds);

    double sampleRate() const { return sampleRate_; }
    // Tolerance in samples.
    std::int64_t tolerance() const { return tolerance_; }
    // Samples written to the channel so far.
    std::int64_t written() const { return written_; }

    // Places `count` samples captured at `seconds` and advances the write position past what is written.
    Placement place(std::int64_t count, double seconds);

    // The silent samples that bring the write position up to `seconds` (0 when it is there already), and
    // advances it by as many.
    std::int64_t pad(double seconds);

    // The timeline sample for `seconds`.
    std::int64_t position(double seconds) const;

    bool operator==(const TimelineAligner&) const = default;

  private:
    double sampleRate_;
    std::int64_t tolerance_;
    std::int64_t written_ = 0;
};

}  // namespace tolva::helper::meeting
