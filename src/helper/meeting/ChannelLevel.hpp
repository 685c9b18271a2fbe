#pragma once

#include <cstdint>
#include <span>

namespace tolva::helper::meeting {

// Accumulates the samples of one channel between two level readings. The level maps −60 dBFS RMS and
// below to 0 and full scale to 1, linear in decibels.
class ChannelLevel {
  public:
    // Adds samples to the reading. NaN samples add nothing but still count, so they lower the level.
    void push(std::span<const float> samples);

    // The level since the last reading, between 0 and 1, and starts a new reading.
    double take();

  private:
    double sumSquares_ = 0;
    std::int64_t count_ = 0;
};

}  // namespace tolva::helper::meeting
