#pragma once

#include <cstdint>
#include <span>

// Loudness of signed 16-bit samples.
namespace tolva::helper::audio::Level {

// Root mean square on the scale where 32768 is 1; 0 for no samples.
double rms(std::span<const std::int16_t> samples);

// `rms` in decibels mapped linearly onto 0 (at or below `floorDb`) to 1 (0 dB and above). An `rms` not
// above 0, or anything that comes out as NaN, gives 0.
double normalized(double rms, double floorDb);

}  // namespace tolva::helper::audio::Level
