#pragma once

#include <cstdint>
#include <vector>

namespace tolva::app {

// One captured buffer on its way from a device's I/O thread to the meeting recorder.
struct MeetingChunk {
    std::uint64_t hostTime = 0;   // host-clock nanoseconds of the first sample
    double rate = 0;              // of `samples`, in Hz: the capturing device's rate
    std::int64_t generation = 0;  // of the capture that produced it
    std::vector<float> samples;   // mono
};

}  // namespace tolva::app
