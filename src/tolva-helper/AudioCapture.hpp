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
// An engine starts asynchronously; meanwhile the capture is `starting`, for a prewarm or for a capture
// (`startingFor`), and the commands keep their rules:
// - `prewarm` while starting: unchanged.
// - `start` while a prewarm starts: on the same device the capture begins once the engine is up, with its
//   pre-roll; on another device the starting engine is dropped and the requested one started.
// - `start` while a capture starts: "alreadyCapturing", the start goes on.
// - `stop` while starting: the start is abandoned, then "requested" as always.
// - `cancelPrewarm` while a prewarm starts: the start is abandoned; a capture's start is left alone.
// - A configuration change while starting: a prewarm's start is abandoned silently; a capture's engine is
//   started afresh on the same device.
// - The warm timeout runs from the prewarm: 2 seconds after it an unclaimed microphone is closed, started
//   or still starting.
// - A failed start reports as a synchronous one did: a prewarm's is logged, a capture's sends `error` and
//   `captureStopped`, a reopening's ends the capture with "deviceLost".
// A completion that arrives after its engine was dropped is ignored (engines are numbered). After every
// failure but "alreadyCapturing" the engine is closed and the phase is idle.
//
// Every operation runs on the main thread except the tap handler, which runs on the engine's delivery
// thread; the two meet only in `Shared`, behind `sharedLock`, held for short non-blocking work (conversion
// and handing events to the output queue).
class AudioCapture : public std::enable_shared_from_this<AudioCapture> {
  public:
    enum class Phase { idle, starting, warm, capturing };
    enum class Purpose { prewarm, capture };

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
    // What the engine starts for; meaningful while `starting`.
    Purpose startingFor() const { return purpose_; }

  private:
    struct Shared {
        helper::audio::CapturePipeline pipeline{48000};
        std::int64_t seq = 0;
    };

    AudioCapture(Output& out, Services services) : out_(out), services_(services) {}

    // Opens an engine and starts it; the result comes to onEngineStarted. A failure here is synchronous.
    std::optional<CaptureError> startEngine(const std::optional<std::string>& deviceUID, bool resetSeq);
    void onEngineStarted(std::optional<std::string> failure);
    void beginCapture();
    void failCapture(const CaptureError& failure);
    bool prewarmOnly() const;  // warm, or starting for a prewarm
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
    Purpose purpose_ = Purpose::prewarm;
    std::optional<std::string> lastRequestedDeviceUID_;
    platform::Timer warmTimeout_;
    std::string deviceName_ = "Unknown microphone";
    // Scratch of the tap handler, reused so that steady-state buffers allocate little; guarded by sharedLock.
    std::vector<std::span<const float>> channels_;
    std::vector<float> mono_;
    helper::audio::CapturePipeline::Output pushed_;
};

}  // namespace tolva::app
