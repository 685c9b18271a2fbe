#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tolva::helper::meeting {

// Mixes the buffers of one device I/O cycle down to one mono channel. Runs on the device's real-time
// thread: one pass over the input, one output list, nothing else allocated.
struct InterleavedMix {
    // A view of one device buffer; the samples are not owned and are valid only during the call.
    struct Buffer {
        std::span<const float> samples;  // interleaved
        std::int64_t channels = 0;
    };

    // The plain average of every channel of the chosen buffers, as long as the shortest of them. With
    // `takeLastChannels` > 0 only the shortest run of buffers at the end of the list that together carry
    // at least that many channels is mixed (all of them when even all carry fewer); otherwise every
    // buffer. Buffers without channels are left out.
    static std::vector<float> mono(std::span<const Buffer> buffers, std::int64_t takeLastChannels);
};

}  // namespace tolva::helper::meeting
