#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "helper/audio/Framer.hpp"

namespace tolva::helper::audio {

// Turns a stream of samples into one level reading per `window` samples: 0 for silence or anything at or
// below -60 dBFS, 1 at full scale, linear in decibels between.
class LevelMeter {
  public:
    static constexpr double floorDb = -60;

    // `window` must be above 0; 0 aborts the process.
    explicit LevelMeter(std::size_t window);

    std::size_t window() const { return windows_.frameSize(); }

    // The readings now complete, oldest first.
    std::vector<double> push(std::span<const std::int16_t> samples);
    // The same, appended to `levels`.
    void push(std::span<const std::int16_t> samples, std::vector<double>& levels);
    // Discards the samples of the window in progress.
    void reset();

  private:
    Framer windows_;  // holds the samples not yet part of a whole window
};

}  // namespace tolva::helper::audio
