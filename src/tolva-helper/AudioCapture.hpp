#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "helper/audio/CapturePipeline.hpp"
#include "platform/AudioEngine.hpp"
#include "platform/PermissionServices.hpp"
#include "platform/TaskRunner.hpp"
#include "platform/Timer.hpp"
#include "tolva-helper/AudioDevices.hpp"
#include "tolva-helper/CaptureError.hpp"
#include "tolva-helper/Output.hpp"

namespace tolva::app {

// Owns the microphone for dictation: opens the requested input (or the default), feeds every buffer through
// the capture pipeline and streams 16 kHz frames and levels to the host. A dictation hotkey warms it so that
// the 300 ms before `startCapture` are not lost; a warm engine closes by itself after 2 seconds. Audio
// configuration changes reopen the engine mid-capture with `seq` running on.
//
// Every operation runs on the main thread except the tap handler, which runs on the engine's delivery
// thread; the two meet only in `Shared`, behind `sharedLock`, held for short non-blocking work (conversion
// and handing events to the output queue).
class AudioCapture : public std::enable_shared_from_this<AudioCapture> {
  public:
    enum class Phase { idle, warm, capturing };

    struct Services {
        platform::TaskRunner& main;
        platform::AudioEngines& engines;
        AudioDevices& devices;
        platform::PermissionServices& permissions;
    };

    static std::shared_ptr<AudioCapture> create(Output& out, Services services);
    ~AudioCapture();

    void prewarm();
    void start(std::optional<std::string> deviceUID);
    void stop();
    void cancelPrewarm();

    Phase currentPhase() const { return phase_; }

  private:
    struct Shared {
        helper::audio::CapturePipeline pipeline{48000};
        std::int64_t seq = 0;
    };

    AudioCapture(Output& out, Services services) : out_(out), services_(services) {}

    std::optional<CaptureError> startEngine(const std::optional<std::string>& deviceUID, bool resetSeq);
    void teardown();
    void teardownEngineOnly();
    void handleConfigurationChange();
    void onBuffer(const float* const* channels, std::uint32_t channelCount, std::uint32_t frameCount);
    bool authorized();
    // Sends the pipeline's last partial frame, if any, as one shorter `audio` event. Lock held.
    void sendTail();
    void sendFrames(const helper::audio::FrameList& frames);  // lock held

    Output& out_;
    Services services_;
    std::mutex sharedLock_;
    Shared shared_;  // guarded by sharedLock
    std::unique_ptr<platform::AudioEngine> engine_;
    std::optional<std::string> engineDeviceUID_;
    std::uint64_t engineGeneration_ = 0;  // counts engines opened
    Phase phase_ = Phase::idle;
    std::optional<std::string> lastRequestedDeviceUID_;
    platform::Timer warmTimeout_;
    std::string deviceName_ = "Unknown microphone";
    // Scratch of the tap handler, reused so that steady-state buffers allocate little; guarded by sharedLock.
    std::vector<std::span<const float>> channels_;
    std::vector<float> mono_;
    helper::audio::CapturePipeline::Output pushed_;
};

}  // namespace tolva::app
