#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioEngine.hpp"

namespace tolva::fakes {

// Input engines whose audio the test delivers by hand, on the test's thread.
class FakeAudioEngines final : public platform::AudioEngines {
  public:
    class Engine;

    // The format each device number records in (0: the default input).
    std::map<platform::AudioObjectID, platform::AudioEngine::Format> formats{{0, {48000, 1}}};
    std::map<platform::AudioObjectID, platform::AudioStatus> setDeviceStatus;  // absent: success
    std::optional<std::string> startFailure;                                   // the next starts fail so
    int created = 0;

    std::unique_ptr<platform::AudioEngine> create() override;

    // The running engine, if any.
    Engine* running() const;
    // Delivers `frames` frames in the running engine's format, every sample `value`, in tap-sized buffers.
    void deliver(std::size_t frames, float value = 0.25f);
    // Delivers these mono samples (split into tap-sized buffers).
    void deliverSamples(const std::vector<float>& samples);
    // The running engine reports a configuration change.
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
    std::optional<std::string> start() override;
    void stop() override { running_ = false; }
    void observeConfigurationChange(platform::TaskRunner& queue, std::function<void()> onChange) override;

    platform::AudioObjectID device() const { return device_; }
    bool isRunning() const { return running_; }
    std::uint32_t bufferFrames() const { return bufferFrames_; }

  private:
    friend class FakeAudioEngines;
    FakeAudioEngines& owner_;
    platform::AudioObjectID device_ = 0;
    bool running_ = false;
    std::uint32_t bufferFrames_ = 0;
    TapBlock tap_;
    platform::TaskRunner* observerQueue_ = nullptr;
    std::function<void()> observer_;
};

}  // namespace tolva::fakes
