/*
 * Sums the channels into the newly grown tail of the output, then scales that tail by one over the
 * channel count, leaving earlier contents untouched.
 */
#include "helper/audio/Downmix.hpp"

#include <algorithm>

namespace tolva::helper::audio::Downmix {

std::vector<float> mono(std::span<const std::span<const float>> channels) {
    std::vector<float> output;
    mono(channels, output);
    return output;
}

void mono(std::span<const std::span<const float>> channels, std::vector<float>& output) {
    if (channels.empty()) {
        return;
    }
    if (channels.size() == 1) {
        output.insert(output.end(), channels[0].begin(), channels[0].end());
        return;
    }
    const std::size_t start = output.size();
    const std::size_t length = channels[0].size();
    output.resize(start + length, 0.0f);
    // Taken after the resize, which may move the storage.
    const std::span<float> mix(output.data() + start, length);
    for (const auto& channel : channels) {
        const std::size_t shared = std::min(length, channel.size());
        for (std::size_t j = 0; j < shared; ++j) {
            mix[j] += channel[j];
        }
    }
    // Every channel counts, even where a shorter one has ended: {1, 1} mixed with {1} gives {1,
    // 0.5}.
    const float scale = 1.0f / static_cast<float>(channels.size());
    for (float& sample : mix) {
        sample *= scale;
    }
}

}  // namespace tolva::helper::audio::Downmix
