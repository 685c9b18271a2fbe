/*
 * Engines enter the owner's live list when constructed and leave it when destroyed, and the
 * test-side calls scan that list for the first running or starting one. A start either posts its
 * completion at once or parks its queue and callback until the test finishes it. Both routes set
 * the running state before the completion task has run, so samples can be delivered ahead of the
 * callback. Stopping replaces a shared token that posted completions watch, which is how a stale
 * one is recognised.
 */
#include "fakes/FakeAudioEngines.hpp"

#include <algorithm>
#include <utility>

namespace tolva::fakes {

std::unique_ptr<platform::AudioEngine> FakeAudioEngines::create() {
    ++created;
    return std::make_unique<Engine>(*this);
}

FakeAudioEngines::Engine* FakeAudioEngines::running() const {
    for (auto* engine : live_) {
        if (engine->running_) {
            return engine;
        }
    }
    return nullptr;
}

FakeAudioEngines::Engine* FakeAudioEngines::starting() const {
    for (auto* engine : live_) {
        if (engine->isStarting()) {
            return engine;
        }
    }
    return nullptr;
}

// Does nothing when no start is held, for example because the engine was stopped meanwhile.
void FakeAudioEngines::finishStart(std::optional<std::string> failure) {
    Engine* engine = starting();
    if (engine == nullptr) {
        return;
    }
    engine->running_ = !failure;
    // Both fields are emptied as they are handed over, so the engine no longer counts as starting
    // and a second call cannot complete the same start again.
    engine->complete(*std::exchange(engine->startQueue_, nullptr), std::exchange(engine->startDone_, nullptr),
                     std::move(failure));
}

void FakeAudioEngines::deliverSamples(const std::vector<float>& samples) {
    Engine* engine = running();
    if (engine == nullptr || !engine->tap_) {
        return;
    }
    const std::uint32_t channels = engine->inputFormat().channelCount;
    // With a tap of 480 frames, 1000 samples arrive as 480, 480 and 40; the last buffer is short,
    // not padded.
    for (std::size_t start = 0; start < samples.size(); start += engine->bufferFrames_) {
        const auto count =
            static_cast<std::uint32_t>(std::min<std::size_t>(engine->bufferFrames_, samples.size() - start));
        // Every channel gets its own copy of the same mono slice. The pointers passed to the tap
        // refer to these copies and die with this loop pass.
        std::vector<std::vector<float>> data(
            channels, std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                         samples.begin() + static_cast<std::ptrdiff_t>(start + count)));
        std::vector<const float*> pointers;
        for (const auto& channel : data) {
            pointers.push_back(channel.data());
        }
        engine->tap_(pointers.data(), channels, count);
    }
}

void FakeAudioEngines::deliver(std::size_t frames, float value) {
    deliverSamples(std::vector<float>(frames, value));
}

void FakeAudioEngines::changeConfiguration() {
    Engine* engine = running() != nullptr ? running() : starting();
    if (engine != nullptr && engine->observer_) {
        engine->observerQueue_->post(engine->observer_);
    }
}

FakeAudioEngines::Engine::~Engine() {
    owner_.live_.erase(std::remove(owner_.live_.begin(), owner_.live_.end(), this), owner_.live_.end());
}

// A device with an entry in the status map keeps the previous device selected.
platform::AudioStatus FakeAudioEngines::Engine::setInputDevice(platform::AudioObjectID device) {
    auto status = owner_.setDeviceStatus.find(device);
    if (status != owner_.setDeviceStatus.end()) {
        return status->second;
    }
    device_ = device;
    return 0;
}

platform::AudioEngine::Format FakeAudioEngines::Engine::inputFormat() {
    auto format = owner_.formats.find(device_);
    return format == owner_.formats.end() ? Format{} : format->second;
}

void FakeAudioEngines::Engine::installTap(std::uint32_t bufferFrames, TapBlock block) {
    bufferFrames_ = bufferFrames;
    tap_ = std::move(block);
}

void FakeAudioEngines::Engine::start(platform::TaskRunner& queue, StartDone done) {
    if (owner_.holdStarts) {
        startQueue_ = &queue;
        startDone_ = std::move(done);
        return;
    }
    running_ = !owner_.startFailure;
    complete(queue, std::move(done), owner_.startFailure);
}

// A held start is forgotten without any completion. The tap and the configuration observer stay
// installed.
void FakeAudioEngines::Engine::stop() {
    running_ = false;
    startQueue_ = nullptr;
    startDone_ = nullptr;
    // Dropping the old token expires the weak pointers in completions already posted, so they skip
    // their callback.
    attempt_ = std::make_shared<bool>(true);
}

void FakeAudioEngines::Engine::complete(platform::TaskRunner& queue, StartDone done,
                                        std::optional<std::string> failure) {
    // The late flag is read when posting, so changing it afterwards does not affect queued
    // completions. The task holds the token weakly and never touches the engine, which may be gone
    // by then.
    queue.post([attempt = std::weak_ptr<bool>(attempt_), late = owner_.lateCompletions,
                done = std::move(done), failure = std::move(failure)] {
        if (late || attempt.lock()) {
            done(failure);
        }
    });
}

void FakeAudioEngines::Engine::observeConfigurationChange(platform::TaskRunner& queue,
                                                          std::function<void()> onChange) {
    observerQueue_ = &queue;
    observer_ = std::move(onChange);
}

}  // namespace tolva::fakes
