#pragma once

namespace tolva::helper::audio {

// The dictation stream sent to the host: 16 kHz mono signed 16-bit PCM.
struct AudioFormat {
    static constexpr int sampleRate = 16000;
    static constexpr int frameSamples = 1600;       // one `audio` frame, 100 ms
    static constexpr int preRollSamples = 4800;     // kept from before capture starts, 300 ms
    static constexpr int levelWindowSamples = 800;  // one level reading, 50 ms
};

}  // namespace tolva::helper::audio
