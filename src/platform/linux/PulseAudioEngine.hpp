#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioEngine.hpp"
#include "platform/linux/PulseAudioHardware.hpp"
#include "platform/linux/PulseContext.hpp"

typedef struct pa_stream pa_stream;

namespace tolva::platform::linuxdesktop {

// The microphone input engine as a record stream of 32-bit floats at the source's own rate and channel
// count. Without setInputDevice it records the server's default source and reports a configuration
// change when the default moves elsewhere; a monitor as the default is no input, so that the engine
// never follows the default onto what the system plays.
//
// start() waits for nothing: without a ready connection it fails at once ("the sound server is not
// available") while the context reconnects in the background; otherwise the stream's READY or FAILED
// state, or `startTimeout` on the client thread, completes it.
//
// Threads: the operations are called from one thread (not the client library's). The tap runs on the
// client library's thread with the context lock held, so it must not call back into this engine, the
// hardware or the context; after stop() or removeTap() returns it is not called again. A configuration
// change (the recorded source gone, the stream failed or moved, the source's format changed, or the
// default changed while following it) is reported once per start, as a task on the observer's queue,
// after the hardware's device list has caught up with it, so that the observer reads the new state.
class PulseAudioEngine final : public AudioEngine {
  public:
    PulseAudioEngine(PulseContext& pulse, PulseAudioHardware& hardware);
    ~PulseAudioEngine() override;
    PulseAudioEngine(const PulseAudioEngine&) = delete;
    PulseAudioEngine& operator=(const PulseAudioEngine&) = delete;

    // Fragments the stream asks the server for, in frames.
    static constexpr std::uint32_t fragmentFrames = 1024;
    // How long the server may take to open the stream.
    static constexpr std::chrono::milliseconds startTimeout{2000};

    AudioStatus setInputDevice(AudioObjectID device) override;
    Format inputFormat() override;
    void installTap(std::uint32_t bufferFrames, TapBlock block) override;
    void removeTap() override;
    void start(TaskRunner& queue, StartDone done) override;
    void stop() override;
    void observeConfigurationChange(TaskRunner& queue, std::function<void()> onChange) override;

  private:
    struct Delivery;

    std::optional<PulseDevice> target();
    std::optional<std::string> openStream(pa_context* context, const PulseDevice& device, Format format);
    void onStreamState(pa_stream* stream);
    void becomeLive(pa_stream* stream);
    // With the context lock held: posts the start's completion, unless stop() comes first.
    void finishStart(std::optional<std::string> failure);
    void postStart(TaskRunner& queue, StartDone done, std::optional<std::string> failure);
    void closeStream();
    void prepareBuffers();
    void take(const std::byte* data, std::size_t bytes);
    void deliver();
    void onDevices(const PulseDevices& devices, std::uint64_t refresh);
    void noteChange();
    void report();
    // With the delivery's mutex held.
    static void postReport(const std::shared_ptr<Delivery>& delivery);

    PulseContext& pulse_;
    PulseAudioHardware& hardware_;
    PulseAudioHardware::ObserverId devicesObserver_ = 0;
    const std::shared_ptr<Delivery> delivery_;

    // The calling thread's.
    AudioObjectID inputDevice_ = 0;  // 0: the default source
    std::optional<Format> format_;   // as inputFormat() reported it

    // Under the context lock.
    std::uint64_t runs_ = 0;
    TaskRunner* startQueue_ = nullptr;  // while a start is under way
    StartDone startDone_;
    pa_time_event* startTimer_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool live_ = false;  // the stream was ready
    TapBlock tap_;
    std::uint32_t bufferFrames_ = fragmentFrames;
    std::uint32_t channelCount_ = 0;
    std::vector<float> interleaved_;
    std::size_t filledBytes_ = 0;
    std::vector<std::vector<float>> channels_;
    std::vector<const float*> channelPointers_;
    std::string recordedSource_;
    std::uint32_t recordedIndex_ = 0;
    std::uint32_t startedRate_ = 0;
    std::uint32_t startedChannels_ = 0;
    bool followsDefault_ = false;
    bool changeReported_ = false;
    std::optional<std::uint64_t> reportAfterRefresh_;
};

}  // namespace tolva::platform::linuxdesktop
