#pragma once

#include <cstdlib>
#include <string>

namespace tolva::integration {

// Plays a sine tone at half scale into the headless desktop's virtual microphone ("micsink", heard by the
// source "mic"), in the background. False when the player could not be started.
inline bool playTone(double seconds, int hertz = 440) {
    std::string command = "sox -q -n -t raw -r 48000 -c 1 -e floating-point -b 32 - synth " +
                          std::to_string(seconds) + " sine " + std::to_string(hertz) +
                          " gain -6 | pacat -p -d micsink --rate=48000 " +
                          "--channels=1 --format=float32le --raw --latency-msec=20 &";
    return std::system(command.c_str()) == 0;
}

}  // namespace tolva::integration
