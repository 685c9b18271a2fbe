/*
 * Passes the factory's own connection and hardware references to a new engine, so both must
 * outlive it.
 */
#include "platform/linux/PulseAudioEngines.hpp"

#include "platform/linux/PulseAudioEngine.hpp"

namespace tolva::platform::linuxdesktop {

std::unique_ptr<AudioEngine> PulseAudioEngines::create() {
    return std::make_unique<PulseAudioEngine>(pulse_, hardware_);
}

}  // namespace tolva::platform::linuxdesktop
