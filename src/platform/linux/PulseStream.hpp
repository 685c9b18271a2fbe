#pragma once

#include <cstdint>

namespace tolva::platform::linuxdesktop {

// One playback stream (sink input) or record stream (source output) of the sound server.
struct PulseStream {
    std::uint32_t index = 0;
    std::uint32_t device = 0;  // the server's index of its sink (playback) or source (record)
    std::uint32_t client = 0;  // PA_INVALID_INDEX for the server's own module streams
    std::int32_t pid = 0;      // application.process.id of the stream, else of its client; 0 when unknown
};

}  // namespace tolva::platform::linuxdesktop
