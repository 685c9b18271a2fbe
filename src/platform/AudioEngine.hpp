#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/AudioHardware.hpp"
#include "platform/TaskRunner.hpp"

namespace tolva::platform {

// The microphone input engine: one input, routed to the system default input unless told otherwise,
// delivering float buffers to one tap on the engine's own delivery thread.
class AudioEngine {
  public:
    struct Format {
        double sampleRate = 0;
        std::uint32_t channelCount = 0;
    };
    // `channels[c][i]` is sample i of channel c; `frameCount` samples per channel.
    using TapBlock = std::function<void(const float* const* channels, std::uint32_t channelCount,
                                        std::uint32_t frameCount)>;

    virtual ~AudioEngine() = default;

    // Routes the input to `device` (a device number of `AudioHardware`); 0 on success, else a status.
    virtual AudioStatus setInputDevice(AudioObjectID device) = 0;
    // The input's format; a rate not above 0 or no channels when the input has none.
    virtual Format inputFormat() = 0;
    // Buffers of `bufferFrames` frames in the input format, on the delivery thread, while running.
    virtual void installTap(std::uint32_t bufferFrames, TapBlock block) = 0;
    virtual void removeTap() = 0;
    // What a start comes to: none once the engine delivers, else the platform's description of the failure.
    using StartDone = std::function<void(std::optional<std::string> failure)>;
    // Starts delivering and returns at once, without waiting on the audio service. `done` runs exactly
    // once, as a task on `queue`, never inside this call; an engine stopped or destroyed before then never
    // calls it. Buffers may reach the tap before `done` runs.
    virtual void start(TaskRunner& queue, StartDone done) = 0;
    // Stops delivering, or abandons a start under way.
    virtual void stop() = 0;
    // `onChange` runs as a task on `queue` when the engine's configuration changed (its device went away
    // or changed format, or the default input it follows changed). Replaces any earlier observer; an
    // empty function removes it.
    virtual void observeConfigurationChange(TaskRunner& queue, std::function<void()> onChange) = 0;
};

class AudioEngines {
  public:
    virtual ~AudioEngines() = default;
    virtual std::unique_ptr<AudioEngine> create() = 0;
};

}  // namespace tolva::platform
