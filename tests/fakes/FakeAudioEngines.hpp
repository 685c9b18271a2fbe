#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioEngine.hpp"

namespace tolva::fakes {

// Input engines whose audio the test delivers by hand, on the test's thread. A start completes as a task
// on its queue (failing with `startFailure` when set), or, with `holdStarts`, when the test finishes it.
class FakeAudioEngines final : public platform::AudioEngines {
  public:
    class Engine;

    // The format each device number records in (0: the default input).
    std::map<platform::AudioObjectID, platform::AudioEngine::Format> formats{{0, {48000, 1}}};
    std::map<platform::AudioObjectID, platform::AudioStatus> setDeviceStatus;  // absent: success
    std::optional<std::string> startFailure;                                   // the next starts fail so
    bool holdStarts = false;                                                   // starts wait for finishStart
    // Completions run even after their engine stopped or went, as a careless engine's might.
    bool lateCompletions = false;
    int created = 0;

    std::unique_ptr<platform::AudioEngine> create() override;

    // The running engine, if any.
    Engine* running() const;
    // The engine whose held start has not finished, if any.
    Engine* starting() const;
    // Finishes the held start: the engine delivers from now on, or the start fails with `failure`.
    // Its completion is posted to the start's queue.
    void finishStart(std::optional<std::string> failure = std::nullopt);
    // Delivers `frames` frames in the running engine's format, every sample `value`, in tap-sized buffers.
    void deliver(std::size_t frames, float value = 0.25f);
    // Delivers these mono samples (split into tap-sized buffers).
    void deliverSamples(const std::vector<float>& samples);
    // The running engine (else the starting one) reports a configuration change.
    void changeConfiguration();

  private:
    friend class Engine;
    std::vector<Engine*> live_;
};

class FakeAudioEngines::Engine final : public platform::AudioEngine {
  public:
    explicit Engine(FakeAudioEngines& owner) : owner_(owner) { owner_.live_.push_back(this); }
    ~Engine() override;

    platform::AudioStatus setInputDevice(platform::AudioObjectID device) override;
    Format inputFormat() override;
    void installTap(std::uint32_t bufferFrames, TapBlock block) override;
    void removeTap() override { tap_ = nullptr; }
    void start(platform::TaskRunner& queue, StartDone done) override;
    void stop() override;
    void observeConfigurationChange(platform::TaskRunner& queue, std::function<void()> onChange) override;

    platform::AudioObjectID device() const { return device_; }
    bool isRunning() const { return running_; }
    bool isStarting() const { return startDone_ != nullptr; }
    std::uint32_t bufferFrames() const { return bufferFrames_; }

  private:
    friend class FakeAudioEngines;
    // Posts `done` so that it is dropped if this engine stops or goes first.
    void complete(platform::TaskRunner& queue, StartDone done, std::optional<std::string> failure);

    FakeAudioEngines& owner_;
    std::shared_ptr<bool> attempt_ = std::make_shared<bool>(true);
    platform::TaskRunner* startQueue_ = nullptr;
    StartDone startDone_;
    platform::AudioObjectID device_ = 0;
    bool running_ = false;
    std::uint32_t bufferFrames_ = 0;
    TapBlock tap_;
    platform::TaskRunner* observerQueue_ = nullptr;
    std::function<void()> observer_;
};

}  // namespace tolva::fakes
