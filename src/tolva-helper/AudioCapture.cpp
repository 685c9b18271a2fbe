/*
 * Runs the microphone through the phases idle, starting, and then warm or capturing. `startEngine`
 * opens a device, puts a fresh pipeline behind `sharedLock_`, installs the tap and starts the
 * engine, whose completion reaches `onEngineStarted` and moves the phase on. The tap thread
 * carries buffers through downmix and pipeline to `out_`, while commands and completions change
 * the phase on the main thread. `teardown` leads back to idle; `teardownEngineOnly` keeps phase
 * and device, so a configuration change can put a new engine under a running capture.
 */
#include "tolva-helper/AudioCapture.hpp"

#include <span>

#include "helper/audio/AudioFormat.hpp"
#include "helper/audio/Downmix.hpp"
#include "helper/audio/PCM.hpp"
#include "tolva-helper/Log.hpp"

namespace tolva::app {

using helper::ipc::CaptureStopReason;
using helper::ipc::HelperToElectron;
namespace audio = platform::audio;

namespace {

constexpr auto warmTimeoutDelay = std::chrono::seconds(2);
constexpr std::uint32_t tapBufferFrames = 1024;
constexpr const char* defaultName = "Default microphone";

const char* phaseName(AudioCapture::Phase phase) {
    switch (phase) {
        case AudioCapture::Phase::idle:
            return "idle";
        case AudioCapture::Phase::starting:
            return "starting";
        case AudioCapture::Phase::warm:
            return "warm";
        case AudioCapture::Phase::capturing:
            return "capturing";
    }
    return "idle";
}

}  // namespace

// The object must be owned by a `shared_ptr`: `startEngine` takes a weak pointer to it, which
// would otherwise be empty and make every completion look stale.
std::shared_ptr<AudioCapture> AudioCapture::create(Output& out, Services services) {
    return std::shared_ptr<AudioCapture>(new AudioCapture(out, services));
}

AudioCapture::~AudioCapture() {
    // Closes the engine while all members still exist. Members are destroyed in reverse order, so
    // the scratch buffers used by the tap handler would otherwise go before `engine_` does.
    teardownEngineOnly();
}

bool AudioCapture::authorized() {
    return services_.permissions.microphoneAuthorization() ==
           platform::PermissionServices::MicrophoneAuthorization::authorized;
}

std::optional<CaptureError> AudioCapture::startEngine(const std::optional<std::string>& deviceUID,
                                                      bool resetSeq) {
    // Callers come here with no engine open, and the candidate becomes `engine_` only after the
    // checks, so an early return leaves `engine_` null.
    auto candidate = services_.engines.create();
    std::string name;
    if (deviceUID) {
        // Looked up before a missing engine is reported, so an unknown UID gives `deviceNotFound`
        // even when no engine could be created.
        auto device = services_.devices.deviceID(*deviceUID);
        if (!device) {
            return CaptureError::deviceNotFound();
        }
        if (!candidate) {
            return CaptureError::setDeviceFailed(-1);
        }
        // The device is chosen before `inputFormat` is read below, so the pipeline is built for
        // the requested microphone's rate.
        if (auto status = candidate->setInputDevice(*device); status != audio::noError) {
            return CaptureError::setDeviceFailed(status);
        }
        name = services_.devices.string(*device, audio::name).value_or(defaultName);
    } else {
        // The engine is not told to use this device; the default input is looked up only for its
        // name.
        auto device = services_.devices.defaultInput();
        name = device ? services_.devices.string(*device, audio::name).value_or(defaultName) : defaultName;
    }
    deviceName_ = name;
    if (!candidate) {
        return CaptureError::noInputFormat();
    }
    const auto format = candidate->inputFormat();
    // The negated comparison refuses a NaN rate as well as zero and negative ones.
    if (!(format.sampleRate > 0) || format.channelCount == 0) {
        return CaptureError::noInputFormat();
    }
    {
        // The new pipeline is in place before the tap is installed, so no buffer meets one built
        // for another rate. On a reopening `resetSeq` is false: if the last event carried 41, the
        // next carries 42.
        std::lock_guard lock(sharedLock_);
        shared_.pipeline = helper::audio::CapturePipeline(format.sampleRate);
        if (resetSeq) {
            shared_.seq = 0;
        }
    }
    // The engine is a member and stops delivering before it is dropped, so the tap never outlives `this`.
    candidate->installTap(tapBufferFrames,
                          [this](const float* const* channels, std::uint32_t count, std::uint32_t frames) {
                              onBuffer(channels, count, frames);
                          });
    engine_ = std::move(candidate);
    engineDeviceUID_ = deviceUID;
    // A completion or notice that was already queued when its engine closed must not act on the next one.
    const auto generation = ++engineGeneration_;
    std::weak_ptr<AudioCapture> weak = weak_from_this();
    auto current = [weak, generation]() -> std::shared_ptr<AudioCapture> {
        auto self = weak.lock();
        // Null when the object is gone, its engine is closed, or a newer one is open: a callback
        // made for generation 5 does nothing once 6 has started. The returned pointer also keeps
        // the object alive while the handler runs.
        return self && self->engine_ && self->engineGeneration_ == generation ? self : nullptr;
    };
    engine_->observeConfigurationChange(services_.main, [current] {
        if (auto self = current()) {
            self->handleConfigurationChange();
        }
    });
    engine_->start(services_.main, [current](std::optional<std::string> failure) {
        if (auto self = current()) {
            self->onEngineStarted(std::move(failure));
        }
    });
    return std::nullopt;
}

// Looks at phase and purpose as they are now, not as they were when the engine was started, so a
// prewarm claimed by `start` in the meantime completes as a capture.
void AudioCapture::onEngineStarted(std::optional<std::string> failure) {
    if (phase_ == Phase::capturing) {
        // The engine reopened after a configuration change; meanwhile its audio went to the pre-roll.
        if (failure) {
            Log::write(Log::error, "could not resume capture: " + *failure);
            teardown();
            out_.send(HelperToElectron::CaptureStopped{CaptureStopReason::deviceLost});
            return;
        }
        std::lock_guard lock(sharedLock_);
        sendFrames(shared_.pipeline.startCapturing());
        return;
    }
    if (phase_ != Phase::starting) {
        return;
    }
    if (purpose_ == Purpose::prewarm) {
        if (failure) {
            Log::write(Log::error, "prewarm failed: " + *failure);
            teardown();
            return;
        }
        phase_ = Phase::warm;
        return;
    }
    if (failure) {
        failCapture(CaptureError::engineStartFailed(*failure));
        return;
    }
    beginCapture();
}

void AudioCapture::beginCapture() {
    phase_ = Phase::capturing;
    // Sent ahead of the pre-roll below, so the host knows the rate and the device before the first
    // frame, which carries number 0.
    out_.send(HelperToElectron::CaptureStarted{helper::audio::AudioFormat::sampleRate, deviceName_});
    std::lock_guard lock(sharedLock_);
    shared_.seq = 0;
    sendFrames(shared_.pipeline.startCapturing());
}

void AudioCapture::failCapture(const CaptureError& failure) {
    // Closed first, so the phase is already idle when the host hears of the failure.
    teardown();
    const bool notFound = failure.kind == CaptureError::Case::deviceNotFound;
    out_.send(
        HelperToElectron::Error{std::nullopt, notFound ? "deviceNotFound" : "captureFailed", failure.text()});
    out_.send(HelperToElectron::CaptureStopped{notFound ? CaptureStopReason::deviceLost
                                                        : CaptureStopReason::error});
}

bool AudioCapture::prewarmOnly() const {
    return phase_ == Phase::warm || (phase_ == Phase::starting && purpose_ == Purpose::prewarm);
}

void AudioCapture::onBuffer(const float* const* channels, std::uint32_t channelCount,
                            std::uint32_t frameCount) {
    if (channels == nullptr || channelCount == 0) {
        return;
    }
    // Held until the last event is handed over: the scratch vectors, the pipeline and the
    // numbering are all used below, and the main thread also touches the last two.
    std::lock_guard lock(sharedLock_);
    channels_.clear();
    for (std::uint32_t c = 0; c < channelCount; ++c) {
        // These are views of the engine's memory, not copies, so they are read only during this
        // call.
        channels_.emplace_back(channels[c], frameCount);
    }
    mono_.clear();
    helper::audio::Downmix::mono(channels_, mono_);
    shared_.pipeline.push(mono_, pushed_);
    sendFrames(pushed_.frames);
    for (double level : pushed_.levels) {
        out_.send(HelperToElectron::AudioLevel{level});
    }
}

void AudioCapture::sendFrames(const helper::audio::FrameList& frames) {
    for (auto frame : frames) {
        // Numbering and sending happen under the same lock, so events leave in the order of their
        // numbers even when the main thread sends a pre-roll or a tail.
        out_.send(HelperToElectron::Audio{shared_.seq++, helper::audio::PCM::base64(frame)});
    }
}

void AudioCapture::sendTail() {
    auto tail = shared_.pipeline.stopCapturing();
    if (!tail.empty()) {
        out_.send(HelperToElectron::Audio{shared_.seq++, helper::audio::PCM::base64(tail)});
    }
}

void AudioCapture::prewarm() {
    if (phase_ != Phase::idle || !authorized()) {
        return;
    }
    // Opens the device of the last permitted `start`, or the default before there was one, so that
    // a repeat request finds the right engine warm.
    if (auto failure = startEngine(lastRequestedDeviceUID_, true)) {
        Log::write(Log::error, "prewarm failed: " + failure->text());
        teardown();
        return;
    }
    // Set after `startEngine` returns, so this relies on the completion arriving as a later task;
    // one delivered inside that call would find the phase idle and be ignored.
    phase_ = Phase::starting;
    purpose_ = Purpose::prewarm;
    // A member timer: cancelled with `teardown` or the object, so it never fires on a closed engine.
    warmTimeout_.once(services_.main, warmTimeoutDelay, [this] {
        if (prewarmOnly()) {
            teardown();
        }
    });
}

void AudioCapture::start(std::optional<std::string> deviceUID) {
    if (phase_ == Phase::capturing || (phase_ == Phase::starting && purpose_ == Purpose::capture)) {
        out_.send(HelperToElectron::Error{std::nullopt, "alreadyCapturing", "Capture is already running"});
        return;
    }
    if (!authorized()) {
        // NOTE: a warm microphone is closed too: nobody may record once the permission is gone.
        teardown();
        out_.send(
            HelperToElectron::Error{std::nullopt, "microphoneDenied", "Microphone permission not granted"});
        out_.send(HelperToElectron::CaptureStopped{CaptureStopReason::error});
        return;
    }
    // Remembered once permission is confirmed, even if this start then fails; the next prewarm
    // uses it.
    lastRequestedDeviceUID_ = deviceUID;
    warmTimeout_.cancel();
    // Two empty values compare equal, so a prewarm on the default input serves a request for the
    // default. A named device warmed and the default requested differ, and the engine is closed.
    if (prewarmOnly() && deviceUID != engineDeviceUID_) {
        teardown();
    }
    if (phase_ == Phase::warm) {
        beginCapture();
        return;
    }
    if (phase_ == Phase::starting) {
        // The prewarm's engine is on the requested device: the capture begins when it is up.
        purpose_ = Purpose::capture;
        return;
    }
    if (auto failure = startEngine(deviceUID, true)) {
        failCapture(*failure);
        return;
    }
    phase_ = Phase::starting;
    purpose_ = Purpose::capture;
}

void AudioCapture::stop() {
    if (phase_ == Phase::capturing) {
        // The lock covers only the tail and is released before `teardown`, so a tap handler
        // waiting for it can finish while the engine closes.
        std::lock_guard lock(sharedLock_);
        sendTail();
    }
    teardown();
    // Sent in every phase, idle included, so each stop gets an answer.
    out_.send(HelperToElectron::CaptureStopped{CaptureStopReason::requested});
}

void AudioCapture::cancelPrewarm() {
    if (prewarmOnly()) {
        teardown();
    }
}

void AudioCapture::teardown() {
    warmTimeout_.cancel();
    teardownEngineOnly();
    engineDeviceUID_.reset();
    phase_ = Phase::idle;
}

void AudioCapture::teardownEngineOnly() {
    if (engine_) {
        // The observer and the tap are detached before the engine stops and is dropped. Does
        // nothing without an engine, so it may follow an earlier close.
        engine_->observeConfigurationChange(services_.main, {});
        engine_->removeTap();
        engine_->stop();
        engine_.reset();
    }
}

void AudioCapture::handleConfigurationChange() {
    Log::write(Log::info, std::string("audio configuration changed (phase ") + phaseName(phase_) + ")");
    if (phase_ == Phase::idle) {
        return;
    }
    if (prewarmOnly()) {
        teardown();
        return;
    }
    const auto deviceUID = engineDeviceUID_;
    if (phase_ == Phase::starting) {
        // The capture has not begun: start it on a fresh engine.
        teardownEngineOnly();
        // On success the phase stays `starting` with the purpose `capture`, so the new engine's
        // completion begins the capture.
        if (auto failure = startEngine(deviceUID, true)) {
            failCapture(*failure);
        }
        return;
    }
    {
        std::lock_guard lock(sharedLock_);
        // The tail has to go out before `startEngine` replaces the pipeline that holds it. The
        // phase stays `capturing`, which sends the new engine's completion into the resuming
        // branch of `onEngineStarted`.
        sendTail();
    }
    teardownEngineOnly();
    if (auto failure = startEngine(deviceUID, false)) {
        Log::write(Log::error, "could not resume capture: " + failure->text());
        teardown();
        out_.send(HelperToElectron::CaptureStopped{CaptureStopReason::deviceLost});
    }
}

}  // namespace tolva::app
