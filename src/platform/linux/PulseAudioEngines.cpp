#include "platform/linux/PulseAudioEngines.hpp"

#include "platform/linux/PulseAudioEngine.hpp"

namespace tolva::platform::linux {

std::unique_ptr<AudioEngine> PulseAudioEngines::create() {
    return std::make_unique<PulseAudioEngine>(pulse_, hardware_);
}

}  // namespace tolva::platform::linux
