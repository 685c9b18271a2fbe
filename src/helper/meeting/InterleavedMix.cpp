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

    // Buffer by buffer, each frame's channels are added to the running sums in channel order, so every
    // output sample is summed in the same order as frame by frame across all buffers. Mono and stereo
    // buffers, the usual ones, get loops the compiler can vectorise.
    std::vector<float> mixed(static_cast<std::size_t>(frames), 0.0f);
    float* out = mixed.data();
    for (const Buffer& buffer : chosen) {
        const float* in = buffer.samples.data();
        const std::int64_t channels = buffer.channels;
        if (channels == 1) {
            for (std::int64_t frame = 0; frame < frames; ++frame) {
                out[frame] += in[frame];
            }
        } else if (channels == 2) {
            for (std::int64_t frame = 0; frame < frames; ++frame) {
                out[frame] = (out[frame] + in[2 * frame]) + in[2 * frame + 1];
            }
        } else if (channels > 2) {
            for (std::int64_t frame = 0; frame < frames; ++frame) {
                float sum = out[frame];
                for (std::int64_t channel = 0; channel < channels; ++channel) {
                    sum += in[frame * channels + channel];
                }
                out[frame] = sum;
            }
        }
    }
    const float scale = 1.0f / static_cast<float>(totalChannels);
    for (float& sample : mixed) {
        sample *= scale;
    }
    return mixed;
}

}  // namespace tolva::helper::meeting
