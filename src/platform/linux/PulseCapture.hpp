#pragma once

#include "platform/AudioHardware.hpp"

namespace tolva::platform::linuxdesktop {

// The I/O of one registered I/O proc of the hardware model: what records, and how it is started and
// stopped. Called from one thread at a time (not the client library's); the I/O block runs on the
// client library's thread.
class PulseCapture {
  public:
    virtual ~PulseCapture() = default;

    // Waits until the server has opened what records (bounded); 0 or the status of the failure.
    virtual AudioStatus start() = 0;
    // Once it returns the I/O block is not called again. Harmless when not started.
    virtual void stop() = 0;
};

}  // namespace tolva::platform::linuxdesktop
