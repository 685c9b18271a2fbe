#pragma once

#include <cstdint>

#include "helper/audio/AudioFormat.hpp"

namespace tolva::helper::meeting {

// The fixed format and timing of meeting recordings: both channels are written as 16 kHz mono files on one
// timeline that starts when recording starts.
struct MeetingFormat {
    // Rate of both meeting files and of the timeline, in Hz.
    static constexpr std::int64_t sampleRate = 16000;
    // AAC bit rate requested for both files, in bits per second.
    static constexpr std::int64_t bitRate = 32000;
    // Timestamp jitter tolerated before a chunk moves the timeline (1600 samples).
    static constexpr double alignToleranceSeconds = 0.1;
    // A channel that has delivered nothing for longer than this is treated as silent.
    static constexpr double idleAfterSeconds = 1.0;
    // A silent channel is padded up to this far behind the present.
    static constexpr double idleLagSeconds = 0.5;
};

// Meeting files reuse the dictation stream's resampling to 16 kHz and its PCM conversion.
static_assert(MeetingFormat::sampleRate == audio::AudioFormat::sampleRate);

}  // namespace tolva::helper::meeting
