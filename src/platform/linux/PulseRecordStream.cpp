/*
 * Opens a record stream and relays its data and state to two handlers. openLocked() stores the
 * handlers before connecting; onStateChange() then moves the state from opening to ready or
 * failed, and onRead() hands out the buffered pieces. closeLocked() releases the stream and both
 * handlers, and openLocked() calls it first, so one object can be opened repeatedly. The timing
 * helpers work apart from the stream, deriving host times from arrival and frame counts.
 */
#include "platform/linux/PulseRecordStream.hpp"

#include <pulse/pulseaudio.h>
#include <time.h>

#include <utility>

#include "platform/AudioHardware.hpp"
#include "platform/linux/PulseContext.hpp"

namespace tolva::platform::linuxdesktop {

std::int32_t PulseRecordStream::status(int error) {
    return error == PA_ERR_ACCESS ? audio::permissionsError : error;
}

std::uint64_t PulseRecordStream::firstFrameTime(std::size_t frames, std::uint32_t rate) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto nanos =
        static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
    // The frames were recorded before they arrived, so their duration is taken off the clock: 1024
    // frames at 48000 Hz give 21,333,333 ns. A zero rate takes off nothing.
    const std::uint64_t duration = rate > 0 ? frames * 1000000000ull / rate : 0;
    return nanos > duration ? nanos - duration : 0;
}

PulseRecordStream::~PulseRecordStream() {
    // NOTE: only reached after closeLocked, or for a stream that never opened; a stream left open here
    // would call into freed memory.
    closeLocked();
}

// Example at 48000 Hz with pieces of 4800 frames (100 ms): a first piece timed at 1000 ms sets the
// anchor. The second is expected at 1100 ms; if its arrival suggests 1130 ms, the 30 ms drift is
// ignored and 1100 ms is returned. If the third suggests 1290 ms against 1200 ms expected, the 90
// ms drift moves the anchor to 1290 ms.
std::uint64_t PulseRecordStream::Timeline::next(std::size_t frames) {
    const std::uint64_t arrived = firstFrameTime(frames, rate_);
    std::uint64_t expected = anchor_ + (rate_ > 0 ? frames_ * 1000000000ull / rate_ : 0);
    const std::uint64_t drift = expected > arrived ? expected - arrived : arrived - expected;
    if (!anchored_ || drift > maxDrift) {
        anchored_ = true;
        anchor_ = arrived;
        frames_ = 0;
        expected = arrived;
    }
    frames_ += frames;
    return expected;
}

int PulseRecordStream::openLocked(pa_context* context, const Options& options, OnPiece onPiece,
                                  OnState onState) {
    closeLocked();
    error_ = 0;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, options.rate, static_cast<std::uint8_t>(options.channels)};
    if (context == nullptr || !pa_sample_spec_valid(&spec)) {
        state_ = State::failed;
        error_ = context == nullptr ? PA_ERR_CONNECTIONREFUSED : PA_ERR_INVALID;
        return error_;
    }
    pa_stream* stream = pa_stream_new(context, options.name.c_str(), &spec, nullptr);
    if (stream == nullptr) {
        state_ = State::failed;
        error_ = pa_context_errno(context);
        return error_;
    }
    // This must precede the connect call. The stream is not yet in stream_, so a failure has to
    // unref it here.
    if (options.sinkInput && pa_stream_set_monitor_stream(stream, *options.sinkInput) < 0) {
        state_ = State::failed;
        error_ = pa_context_errno(context);
        pa_stream_unref(stream);
        return error_;
    }
    stream_ = stream;
    frameBytes_ = pa_frame_size(&spec);
    onPiece_ = std::move(onPiece);
    onState_ = std::move(onState);
    state_ = State::opening;
    pa_stream_set_state_callback(stream, &PulseRecordStream::onStateChange, this);
    pa_stream_set_read_callback(stream, &PulseRecordStream::onRead, this);
    // The server takes the fragment size in bytes: 1024 stereo float frames are 1024 * 8 = 8192.
    // The fields set to -1 are left to the server.
    const auto fragment = static_cast<std::uint32_t>(options.fragmentFrames * frameBytes_);
    const pa_buffer_attr attributes{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                                    static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), fragment};
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream, options.source.c_str(), &attributes, flags) < 0) {
        // The code is read before the release can disturb the context's error, and the failed
        // state is set after closeLocked(), which would turn opening into closed.
        int code = pa_context_errno(context);
        closeLocked();
        state_ = State::failed;
        error_ = code;
        return code;
    }
    return 0;
}

void PulseRecordStream::closeLocked() {
    if (stream_ != nullptr) {
        PulseContext::releaseStreamLocked(stream_);
        stream_ = nullptr;
    }
    // A failure survives closing, so state() and error() still tell what happened.
    if (state_ != State::failed) {
        state_ = State::closed;
    }
    onPiece_ = nullptr;
    onState_ = nullptr;
}

void PulseRecordStream::onStateChange(pa_stream* stream, void* data) {
    auto* self = static_cast<PulseRecordStream*>(data);
    const auto state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY && self->state_ == State::opening) {
        self->state_ = State::ready;
    } else if (!PA_STREAM_IS_GOOD(state) && self->state_ != State::failed) {
        self->state_ = State::failed;
        self->error_ = pa_context_errno(pa_stream_get_context(stream));
        // A stream can end with no error on the context; a substitute code keeps a failure from
        // reading as 0, which means success.
        if (self->error_ == 0) {
            self->error_ = PA_ERR_KILLED;
        }
    } else {
        return;
    }
    if (self->onState_) {
        // A copy: the handler may close this stream.
        auto onState = self->onState_;
        onState(self->state_);
    }
}

void PulseRecordStream::onRead(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<PulseRecordStream*>(data);
    const void* piece = nullptr;
    std::size_t bytes = 0;
    // Peeking does not consume, so each piece, holes included, is dropped before the next peek.
    // Zero bytes means the buffer is empty, and nothing may be dropped then.
    while (self->stream_ == stream && pa_stream_peek(stream, &piece, &bytes) == 0 && bytes > 0) {
        if (self->onPiece_) {
            self->onPiece_(static_cast<const float*>(piece), bytes / self->frameBytes_);
        }
        // The piece handler may have closed the stream, which drops what is left unread.
        if (self->stream_ != stream) {
            return;
        }
        pa_stream_drop(stream);
    }
}

}  // namespace tolva::platform::linuxdesktop
