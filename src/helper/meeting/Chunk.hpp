#pragma once

#include <cstdint>
#include <vector>

#include "helper/meeting/MeetingFormat.hpp"

namespace tolva::helper::meeting {

// One live chunk of a channel, streamed to the host while a meeting is live.
struct Chunk {
    std::int64_t seq = 0;          // consecutive per channel from 0
    std::int64_t startSample = 0;  // timeline sample of the first sample
    std::vector<std::int16_t> samples;

    // Start on the timeline in whole milliseconds; exact for chunks the chunker makes, which start on a
    // multiple of 16 samples.
    std::int64_t startMs() const { return startSample * 1000 / MeetingFormat::sampleRate; }

    bool operator==(const Chunk&) const = default;
};

}  // namespace tolva::helper::meeting
