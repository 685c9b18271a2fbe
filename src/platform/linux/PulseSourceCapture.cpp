/*
 * Records one source and passes each piece to the I/O block, making the asynchronous opening look
 * synchronous. start() opens the stream under the context lock, releases it, and sleeps until the
 * state handler reports or startTimeout passes. It must therefore not run on the client library's
 * thread, which has to deliver that report.
 */
#include "platform/linux/PulseSourceCapture.hpp"

#include <pulse/pulseaudio.h>

namespace tolva::platform::linuxdesktop {

PulseSourceCapture::PulseSourceCapture(PulseContext& pulse, PulseDevice source, AudioHardware::IOBlock block)
    : pulse_(pulse), source_(std::move(source)), block_(std::move(block)), timeline_(source_.sampleRate) {}

PulseSourceCapture::~PulseSourceCapture() {
    stop();
}

AudioStatus PulseSourceCapture::start() {
    {
        std::lock_guard lock(mutex_);
        // Reset before opening, since the report may come as soon as the context lock is released;
        // a later reset could erase it.
        settled_ = false;
    }
    int failure = 0;
    pulse_.withLock([&](pa_context* context) {
        if (context == nullptr || !pulse_.ready()) {
            failure = PA_ERR_CONNECTIONREFUSED;
            return;
        }
        timeline_ = PulseRecordStream::Timeline(source_.sampleRate);
        PulseRecordStream::Options options{source_.name, source_.sampleRate, source_.channelCount,
                                           std::nullopt, "Meeting microphone"};
        failure = stream_.openLocked(
            context, options,
            [this](const float* samples, std::size_t frames) {
                if (samples == nullptr) {
                    return;  // a hole: the recorder's timeline fills it
                }
                // The samples stay in the stream's buffer, valid only during the call. For 1024
                // stereo frames the size is 1024 * 2 * 4 = 8192 bytes.
                const AudioBuffer buffer{
                    source_.channelCount,
                    static_cast<std::uint32_t>(frames * source_.channelCount * sizeof(float)), samples};
                block_(std::span(&buffer, 1), {PulseRecordStream::firstFrameTime(frames, source_.sampleRate),
                                               audio::timeStampHostTimeValid});
            },
            [this](PulseRecordStream::State) {
                std::lock_guard lock(mutex_);
                settled_ = true;
                settledChanged_.notify_all();
            });
    });
    if (failure != 0) {
        return PulseRecordStream::status(failure);
    }
    bool settled = false;
    {
        std::unique_lock lock(mutex_);
        settled = settledChanged_.wait_for(lock, startTimeout, [this] { return settled_; });
    }
    AudioStatus status = audio::noError;
    pulse_.withLock([&](pa_context*) {
        // The stream's own state decides, not the wait: it may have become ready just after the
        // timeout.
        if (stream_.state() == PulseRecordStream::State::ready) {
            return;
        }
        status = PulseRecordStream::status(settled ? stream_.error() : PA_ERR_TIMEOUT);
        stream_.closeLocked();
    });
    return status;
}

void PulseSourceCapture::stop() {
    pulse_.withLock([this](pa_context*) { stream_.closeLocked(); });
}

}  // namespace tolva::platform::linuxdesktop
