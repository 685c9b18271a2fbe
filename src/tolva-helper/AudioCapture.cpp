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
        case AudioCapture::Phase::warm:
            return "warm";
        case AudioCapture::Phase::capturing:
            return "capturing";
    }
    return "idle";
}

}  // namespace

std::shared_ptr<AudioCapture> AudioCapture::create(Output& out, Services services) {
    return std::shared_ptr<AudioCapture>(new AudioCapture(out, services));
}

AudioCapture::~AudioCapture() {
    teardownEngineOnly();
}

bool AudioCapture::authorized() {
    return services_.permissions.microphoneAuthorization() ==
           platform::PermissionServices::MicrophoneAuthorization::authorized;
}

std::optional<CaptureError> AudioCapture::startEngine(const std::optional<std::string>& deviceUID,
                                                      bool resetSeq) {
    auto candidate = services_.engines.create();
    std::string name;
    if (deviceUID) {
        auto device = services_.devices.deviceID(*deviceUID);
        if (!device) {
            return CaptureError::deviceNotFound();
        }
        if (!candidate) {
            return CaptureError::setDeviceFailed(-1);
        }
        if (auto status = candidate->setInputDevice(*device); status != audio::noError) {
            return CaptureError::setDeviceFailed(status);
        }
        name = services_.devices.string(*device, audio::name).value_or(defaultName);
    } else {
        auto device = services_.devices.defaultInput();
        name = device ? services_.devices.string(*device, audio::name).value_or(defaultName) : defaultName;
    }
    deviceName_ = name;
    if (!candidate) {
        return CaptureError::noInputFormat();
    }
    const auto format = candidate->inputFormat();
    if (!(format.sampleRate > 0) || format.channelCount == 0) {
        return CaptureError::noInputFormat();
    }
    {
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
    if (auto failure = candidate->start()) {
        candidate->removeTap();
        return CaptureError::engineStartFailed(*failure);
    }
    engine_ = std::move(candidate);
    engineDeviceUID_ = deviceUID;
    // A notice that was already queued when its engine closed must not reopen the next one.
    const auto generation = ++engineGeneration_;
    std::weak_ptr<AudioCapture> weak = weak_from_this();
    engine_->observeConfigurationChange(services_.main, [weak, generation] {
        auto self = weak.lock();
        if (self && self->engine_ && self->engineGeneration_ == generation) {
            self->handleConfigurationChange();
        }
    });
    return std::nullopt;
}

void AudioCapture::onBuffer(const float* const* channels, std::uint32_t channelCount,
                            std::uint32_t frameCount) {
    if (channels == nullptr || channelCount == 0) {
        return;
    }
    std::lock_guard lock(sharedLock_);
    channels_.clear();
    for (std::uint32_t c = 0; c < channelCount; ++c) {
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
    if (auto failure = startEngine(lastRequestedDeviceUID_, true)) {
        Log::write(Log::error, "prewarm failed: " + failure->text());
        teardown();
        return;
    }
    phase_ = Phase::warm;
    // A member timer: cancelled with `teardown` or the object, so it never fires on a closed engine.
    warmTimeout_.once(services_.main, warmTimeoutDelay, [this] {
        if (phase_ == Phase::warm) {
            teardown();
        }
    });
}

void AudioCapture::start(std::optional<std::string> deviceUID) {
    if (phase_ == Phase::capturing) {
        out_.send(HelperToElectron::Error{std::nullopt, "alreadyCapturing", "Capture is already running"});
        return;
    }
    if (!authorized()) {
        out_.send(
            HelperToElectron::Error{std::nullopt, "microphoneDenied", "Microphone permission not granted"});
        out_.send(HelperToElectron::CaptureStopped{CaptureStopReason::error});
        return;
    }
    lastRequestedDeviceUID_ = deviceUID;
    warmTimeout_.cancel();
    if (phase_ == Phase::warm && deviceUID != engineDeviceUID_) {
        teardown();
    }
    if (phase_ == Phase::idle) {
        if (auto failure = startEngine(deviceUID, true)) {
            teardown();
            const bool notFound = failure->kind == CaptureError::Case::deviceNotFound;
            out_.send(HelperToElectron::Error{std::nullopt, notFound ? "deviceNotFound" : "captureFailed",
                                              failure->text()});
            out_.send(HelperToElectron::CaptureStopped{notFound ? CaptureStopReason::deviceLost
                                                                : CaptureStopReason::error});
            return;
        }
    }
    phase_ = Phase::capturing;
    out_.send(HelperToElectron::CaptureStarted{helper::audio::AudioFormat::sampleRate, deviceName_});
    std::lock_guard lock(sharedLock_);
    shared_.seq = 0;
    sendFrames(shared_.pipeline.startCapturing());
}

void AudioCapture::stop() {
    if (phase_ == Phase::capturing) {
        std::lock_guard lock(sharedLock_);
        sendTail();
    }
    teardown();
    out_.send(HelperToElectron::CaptureStopped{CaptureStopReason::requested});
}

void AudioCapture::cancelPrewarm() {
    if (phase_ == Phase::warm) {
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
    if (phase_ == Phase::warm) {
        teardown();
        return;
    }
    const auto deviceUID = engineDeviceUID_;
    {
        std::lock_guard lock(sharedLock_);
        sendTail();
    }
    teardownEngineOnly();
    if (auto failure = startEngine(deviceUID, false)) {
        Log::write(Log::error, "could not resume capture: " + failure->text());
        teardown();
        out_.send(HelperToElectron::CaptureStopped{CaptureStopReason::deviceLost});
        return;
    }
    std::lock_guard lock(sharedLock_);
    sendFrames(shared_.pipeline.startCapturing());
}

}  // namespace tolva::app
