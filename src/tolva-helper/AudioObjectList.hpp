#pragma once

#include <cstdint>
#include <vector>

#include "platform/AudioHardware.hpp"

namespace tolva::app {

// A list of object numbers that the system object holds under `selector` (its devices, its process
// objects), read with its size first; empty when either read fails. The list may change between the two
// reads: only the numbers actually written are kept.
std::vector<platform::AudioObjectID> readAudioObjectList(platform::AudioHardware& hardware,
                                                         std::uint32_t selector);

}  // namespace tolva::app
