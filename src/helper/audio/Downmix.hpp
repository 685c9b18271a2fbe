#pragma once

#include <span>
#include <vector>

// Mixing several channels of 32-bit float samples down to one.
namespace tolva::helper::audio::Downmix {

// The mean of the channels, sample by sample, as long as the first channel: a shorter channel adds only
// where it has samples, a longer one is cut. No channels give nothing; one channel is returned as it is.
std::vector<float> mono(std::span<const std::span<const float>> channels);
// The same, appended to `output`.
void mono(std::span<const std::span<const float>> channels, std::vector<float>& output);

}  // namespace tolva::helper::audio::Downmix
