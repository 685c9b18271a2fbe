#pragma once

#include <cstdint>
#include <memory>

#include "helper/Result.hpp"
#include "platform/AudioHardware.hpp"
#include "tolva-helper/CoreAudioError.hpp"
#include "tolva-helper/MeetingInbox.hpp"

namespace tolva::app {

// A running device I/O callback that mixes each cycle's input to mono and appends it, stamped with its
// host time (or the current host time when the cycle has none), the capture's rate and generation, to an
// inbox. The callback does one pass over the input and one short locked append, nothing else.
//
// Created running (or not at all); `stop`, also on destruction, unregisters the callback, after which it
// never runs again. Stopping twice is harmless. Not copyable or movable: the callback refers to it.
class IOProcCapture {
  public:
    struct Settings {
        platform::AudioObjectID device = 0;
        double rate = 0;
        std::int64_t generation = 0;
        std::int64_t takeLastChannels = 0;  // see InterleavedMix::mono
    };

    static helper::Result<std::unique_ptr<IOProcCapture>, CoreAudioError> create(
        platform::AudioHardware& hardware, Settings settings, MeetingInbox& inbox);

    ~IOProcCapture();
    IOProcCapture(const IOProcCapture&) = delete;
    IOProcCapture& operator=(const IOProcCapture&) = delete;

    void stop();

    platform::AudioObjectID device() const { return settings_.device; }

    // One I/O cycle, as the hardware calls it; public for the benchmark.
    static void capture(platform::AudioHardware& hardware, const Settings& settings, MeetingInbox& inbox,
                        std::span<const platform::AudioBuffer> input, const platform::AudioTimeStamp& time);

  private:
    IOProcCapture(platform::AudioHardware& hardware, Settings settings, MeetingInbox& inbox);

    platform::AudioHardware& hardware_;
    const Settings settings_;
    MeetingInbox& inbox_;
    bool registered_ = false;
    platform::AudioHardware::IOProcID procID_ = 0;
};

}  // namespace tolva::app
