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
    deviceName = name;
    if (!candidate) {
        return CaptureError::noInputFormat();
    }
    const auto format = candidate->inputFormat();
    if (!(format.sampleRate > 0) || format.channelCount == 0) {
        return CaptureError::noInputFormat();
    }
    {
        std::lock_guard lock(sharedLock);
        shared.pipeline = helper::audio::CapturePipeline(format.sampleRate);
        if (resetSeq) {
            shared.seq = 0;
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
    engine = std::move(candidate);
    engineDeviceUID = deviceUID;
    // A notice that was already queued when its engine closed must not reopen the next one.
    const auto generation = ++engineGeneration;
    std::weak_ptr<AudioCapture> weak = weak_from_this();
    engine->observeConfigurationChange(services_.main, [weak, generation] {
        auto self = weak.lock();
        if (self && self->engine && self->engineGeneration == generation) {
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
    std::lock_guard lock(sharedLock);
    channels_.clear();
    for (std::uint32_t c = 0; c < channelCount; ++c) {
        channels_.emplace_back(channels[c], frameCount);
    }
    mono_.clear();
    helper::audio::Downmix::mono(channels_, mono_);
    shared.pipeline.push(mono_, pushed_);
    sendFrames(pushed_.frames);
    for (double level : pushed_.levels) {
        out.send(HelperToElectron::AudioLevel{level});
    }
}

void AudioCapture::sendFrames(const helper::audio::FrameList& frames) {
    for (auto frame : frames) {
        out.send(HelperToElectron::Audio{shared.seq++, helper::audio::PCM::base64(frame)});
    }
}

void AudioCapture::sendTail() {
    auto tail = shared.pipeline.stopCapturing();
    if (!tail.empty()) {
        out.send(HelperToElectron::Audio{shared.seq++, helper::audio::PCM::base64(tail)});
    }
}

void AudioCapture::prewarm() {
    if (phase != Phase::idle || !authorized()) {
        return;
    }
    if (auto failure = startEngine(lastRequestedDeviceUID, true)) {
        Log::write(Log::error, "prewarm failed: " + failure->text());
        teardown();
        return;
    }
    phase = Phase::warm;
    // A member timer: cancelled with `teardown` or the object, so it never fires on a closed engine.
    warmTimeout.once(services_.main, warmTimeoutDelay, [this] {
        if (phase == Phase::warm) {
            teardown();
        }
    });
}

void AudioCapture::start(std::optional<std::string> deviceUID) {
    if (phase == Phase::capturing) {
        out.send(HelperToElectron::Error{std::nullopt, "alreadyCapturing", "Capture is already running"});
        return;
    }
    if (!authorized()) {
        out.send(
            HelperToElectron::Error{std::nullopt, "microphoneDenied", "Microphone permission not granted"});
        out.send(HelperToElectron::CaptureStopped{CaptureStopReason::error});
        return;
    }
    lastRequestedDeviceUID = deviceUID;
    warmTimeout.cancel();
    if (phase == Phase::warm && deviceUID != engineDeviceUID) {
        teardown();
    }
    if (phase == Phase::idle) {
        if (auto failure = startEngine(deviceUID, true)) {
            teardown();
            const bool notFound = failure->kind == CaptureError::Case::deviceNotFound;
            out.send(HelperToElectron::Error{std::nullopt, notFound ? "deviceNotFound" : "captureFailed",
                                             failure->text()});
            out.send(HelperToElectron::CaptureStopped{notFound ? CaptureStopReason::deviceLost
                                                               : CaptureStopReason::error});
            return;
        }
    }
    phase = Phase::capturing;
    out.send(HelperToElectron::CaptureStarted{helper::audio::AudioFormat::sampleRate, deviceName});
    std::lock_guard lock(sharedLock);
    shared.seq = 0;
    sendFrames(shared.pipeline.startCapturing());
}

void AudioCapture::stop() {
    if (phase == Phase::capturing) {
        std::lock_guard lock(sharedLock);
        sendTail();
    }
    teardown();
    out.send(HelperToElectron::CaptureStopped{CaptureStopReason::requested});
}

void AudioCapture::cancelPrewarm() {
    if (phase == Phase::warm) {
        teardown();
    }
}

void AudioCapture::teardown() {
    warmTimeout.cancel();
    teardownEngineOnly();
    engineDeviceUID.reset();
    phase = Phase::idle;
}

void AudioCapture::teardownEngineOnly() {
    if (engine) {
        engine->observeConfigurationChange(services_.main, {});
        engine->removeTap();
        engine->stop();
        engine.reset();
    }
}

void AudioCapture::handleConfigurationChange() {
    Log::write(Log::info, std::string("audio configuration changed (phase ") + phaseName(phase) + ")");
    if (phase == Phase::idle) {
        return;
    }
    if (phase == Phase::warm) {
        teardown();
        return;
    }
    const auto deviceUID = engineDeviceUID;
    {
        std::lock_guard lock(sharedLock);
        sendTail();
    }
    teardownEngineOnly();
    if (auto failure = startEngine(deviceUID, false)) {
        Log::write(Log::error, "could not resume capture: " + failure->text());
        teardown();
        out.send(HelperToElectron::CaptureStopped{CaptureStopReason::deviceLost});
        return;
    }
    std::lock_guard lock(sharedLock);
    sendFrames(shared.pipeline.startCapturing());
}

}  // namespace tolva::app
