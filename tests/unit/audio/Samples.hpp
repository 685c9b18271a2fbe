#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "helper/audio/FrameList.hpp"

namespace tolva::helper::audio::testing {

// The samples first, first + 1, ..., count of them: every sample tells where in the stream it came from.
inline std::vector<std::int16_t> ramp(int first, int count) {
    std::vector<std::int16_t> samples;
    for (int value = first; value < first + count; ++value) {
        samples.push_back(static_cast<std::int16_t>(value));
    }
    return samples;
}

// Float samples that `PCM::toInt16` turns back into `ramp(first, count)`.
inline std::vector<float> floatRamp(int first, int count) {
    std::vector<float> samples;
    for (int value = first; value < first + count; ++value) {
        samples.push_back(static_cast<float>(value) / 32767.0f);
    }
    return samples;
}

inline FrameList framesOf(std::initializer_list<std::vector<std::int16_t>> frames) {
    FrameList list;
    for (const auto& frame : frames) {
        list.append(frame);
    }
    return list;
}

}  // namespace tolva::helper::audio::testing
