#include "helper/meeting/InterleavedMix.hpp"

#include <algorithm>
#include <limits>

namespace tolva::helper::meeting {

std::vector<float> InterleavedMix::mono(std::span<const Buffer> buffers, std::int64_t takeLastChannels) {
    std::size_t first = 0;
    if (takeLastChannels > 0) {
        std::int64_t channels = 0;
        first = buffers.size();
        while (first > 0 && channels < takeLastChannels) {
            --first;
            channels += buffers[first].channels;
        }
    }
    const std::span<const Buffer> chosen = buffers.subspan(first);

    std::int64_t totalChannels = 0;
    std::int64_t frames = std::numeric_limits<std::int64_t>::max();
    for (const Buffer& buffer : chosen) {
        if (buffer.channels > 0) {
            totalChannels += buffer.channels;
            frames = std::min(frames, static_cast<std::int64_t>(buffer.samples.size()) / buffer.channels);
        }
    }
    if (totalChannels == 0 || frames <= 0) {
        return {};
    }

    const float scale = 1.0f / static_cast<float>(totalChannels);
    std::vector<float> mixed(static_cast<std::size_t>(frames));
    for (std::int64_t frame = 0; frame < frames; ++frame) {
        float sum = 0.0f;
        for (const Buffer& buffer : chosen) {
            if (buffer.channels > 0) {
                const float* samples = buffer.samples.data() + frame * buffer.channels;
                for (std::int64_t channel = 0; channel < buffer.channels; ++channel) {
                    sum += samples[channel];
                }
            }
        }
        mixed[static_cast<std::size_t>(frame)] = sum * scale;
    }
    return mixed;
}

}  // namespace tolva::helper::meeting
