#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/AudioHardware.hpp"
#include "platform/linux/PulseCapture.hpp"
#include "platform/linux/PulseContext.hpp"
#include "platform/linux/PulseDevice.hpp"
#include "platform/linux/PulseRecordStream.hpp"

namespace tolva::platform::linuxdesktop {

// Device I/O of a source: one record stream of 32-bit floats at the source's own rate and channel count;
// every piece the server hands out is one I/O cycle of one interleaved buffer, stamped with the host time
// of its first frame.
class PulseSourceCapture final : public PulseCapture {
  public:
    static constexpr std::chrono::milliseconds startTimeout{3000};

    PulseSourceCapture(PulseContext& pulse, PulseDevice source, AudioHardware::IOBlock block);
    ~PulseSourceCapture() override;

    AudioStatus start() override;
    void stop() override;

  private:
    PulseContext& pulse_;
    const PulseDevice source_;
    const AudioHardware::IOBlock block_;
    PulseRecordStream stream_;              // under the context lock
    PulseRecordStream::Timeline timeline_;  // on the client library's thread
    std::mutex mutex_;
    std::condition_variable settledChanged_;
    bool settled_ = false;  // under mutex_
};

}  // namespace tolva::platform::linuxdesktop
