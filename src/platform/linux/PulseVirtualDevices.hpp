#pragma once

#include <memory>
#include <optional>

#include "platform/AudioHardware.hpp"
#include "platform/linux/PulseCapture.hpp"

namespace tolva::platform::linuxdesktop {

// Devices of the hardware model that are no source or sink of the server (the private aggregate devices
// of system taps): PulseAudioHardware asks here for the objects it does not know itself.
class PulseVirtualDevices {
  public:
    virtual ~PulseVirtualDevices() = default;

    // Its nominal sample rate; none when `device` is not one of these.
    virtual std::optional<double> nominalRate(AudioObjectID device) = 0;
    // A capture of `device` feeding `block`; none when `device` is not one of these.
    virtual std::unique_ptr<PulseCapture> capture(AudioObjectID device, AudioHardware::IOBlock block) = 0;
};

}  // namespace tolva::platform::linuxdesktop
