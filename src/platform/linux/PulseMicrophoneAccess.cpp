/*
 * Turns the fate of a throwaway record stream into a yes or no for the microphone. A connected
 * notice, a request or the retry timer leads to probe(); the stream's state callback then drops
 * the stream and passes the result to answer(), which stores it, runs the queued handlers and
 * wakes waitForFirstAnswer(). A lost or failed connection goes straight to answer(false). That
 * wait uses its own mutex, not the context lock, so the client library's thread can answer
 * meanwhile.
 */
#include "platform/linux/PulseMicrophoneAccess.hpp"

#include <pulse/pulseaudio.h>

namespace tolva::platform::linuxdesktop {

PulseMicrophoneAccess::PulseMicrophoneAccess(PulseContext& pulse) : pulse_(pulse) {
    // Connection notices only: no server events.
    subscription_ = pulse_.subscribe(
        0, [this](pa_context* context, const PulseContext::Notice& notice) { onNotice(context, notice); });
}

PulseMicrophoneAccess::~PulseMicrophoneAccess() {
    // Unsubscribing comes first: a notice arriving after the clean-up could start a probe or timer
    // that points at a destroyed object. Handlers still queued are dropped without being called.
    pulse_.unsubscribe(subscription_);
    pulse_.withLock([this](pa_context*) {
        dropProbe();
        pulse_.cancelTimerLocked(retry_);
        pulse_.cancelTimerLocked(handlersDue_);
        handlers_.clear();
    });
}

PermissionServices::MicrophoneAuthorization PulseMicrophoneAccess::authorization() const {
    return granted_ ? PermissionServices::MicrophoneAuthorization::authorized
                    : PermissionServices::MicrophoneAuthorization::denied;
}

void PulseMicrophoneAccess::request(std::function<void(bool granted)> handler) {
    bool unanswerable = false;
    pulse_.withLock([&](pa_context* context) {
        if (pulse_.mainloop() == nullptr) {
            unanswerable = true;
            return;
        }
        // Queued before probing, since probe() can fail on the spot and answer at once; a handler
        // added afterwards would miss that answer.
        handlers_.push_back(std::move(handler));
        if (context != nullptr && pulse_.ready()) {
            if (probe_ == nullptr) {
                probe(context);
            }
        }
        // One timer serves the whole queue, so a later request shares the time left: with a first
        // request at 0 ms and a second at 900 ms, both are answered by about 1000 ms.
        if (handlersDue_ == nullptr) {
            handlersDue_ = pulse_.startTimerLocked(
                requestBound,
                [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data) {
                    auto* self = static_cast<PulseMicrophoneAccess*>(data);
                    api->time_free(event);
                    // The event is freed by now, so the pointer is cleared before
                    // answerHandlers(), which would otherwise cancel it again.
                    self->handlersDue_ = nullptr;
                    self->answerHandlers();
                },
                this);
        }
    });
    // The handler was not moved in this case, so it can still be called, here on the caller's
    // thread with the lock released.
    if (unanswerable) {
        handler(false);
        return;
    }
    pulse_.connectInBackground();
}

void PulseMicrophoneAccess::waitForFirstAnswer(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    answeredChanged_.wait_until(lock, deadline, [this] { return answered_; });
}

void PulseMicrophoneAccess::onNotice(pa_context* context, const PulseContext::Notice& notice) {
    switch (notice.kind) {
        case PulseContext::Notice::Kind::connected:
            connected_ = true;
            probe(context);
            return;
        case PulseContext::Notice::Kind::disconnected:
        case PulseContext::Notice::Kind::connectFailed:
            connected_ = false;
            dropProbe();
            pulse_.cancelTimerLocked(retry_);
            answer(false);
            return;
        case PulseContext::Notice::Kind::changed:
            return;
    }
}

void PulseMicrophoneAccess::probe(pa_context* context) {
    dropProbe();
    pulse_.cancelTimerLocked(retry_);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 16000, 1};
    pa_stream* stream = pa_stream_new(context, "tolva permission check", &spec, nullptr);
    if (stream == nullptr) {
        answer(false);
        return;
    }
    probe_ = stream;
    pa_stream_set_state_callback(
        stream,
        [](pa_stream* changed, void* data) {
            static_cast<PulseMicrophoneAccess*>(data)->onProbeState(changed);
        },
        this);
    // Corked: the check records nothing.
    if (pa_stream_connect_record(stream, nullptr, nullptr, PA_STREAM_START_CORKED) < 0) {
        dropProbe();
        answer(false);
        scheduleRetry();
    }
}

// A stream still being created matches neither branch and simply keeps waiting; failed and
// terminated both count as a refusal.
void PulseMicrophoneAccess::onProbeState(pa_stream* stream) {
    const auto state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        dropProbe();
        answer(true);
    } else if (!PA_STREAM_IS_GOOD(state)) {
        dropProbe();
        answer(false);
        scheduleRetry();
    }
}

void PulseMicrophoneAccess::dropProbe() {
    PulseContext::releaseStreamLocked(probe_);
    probe_ = nullptr;
}

void PulseMicrophoneAccess::answer(bool granted) {
    // Stored before the handlers run, because answerHandlers() passes them granted_.
    granted_ = granted;
    answerHandlers();
    std::lock_guard lock(mutex_);
    if (!answered_) {
        answered_ = true;
        answeredChanged_.notify_all();
    }
}

void PulseMicrophoneAccess::answerHandlers() {
    pulse_.cancelTimerLocked(handlersDue_);
    auto waiting = std::move(handlers_);
    handlers_.clear();
    for (auto& handler : waiting) {
        handler(granted_);
    }
}

void PulseMicrophoneAccess::scheduleRetry() {
    if (retry_ != nullptr) {
        return;
    }
    retry_ = pulse_.startTimerLocked(
        retryDelay,
        [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data) {
            auto* self = static_cast<PulseMicrophoneAccess*>(data);
            api->time_free(event);
            self->retry_ = nullptr;
            pa_context* context = self->pulse_.contextLocked();
            // Checked again because the delay leaves time for the connection to drop or for a
            // request to start its own probe.
            if (context != nullptr && self->pulse_.ready() && !self->granted_ && self->probe_ == nullptr) {
                self->probe(context);
            }
        },
        this);
}

}  // namespace tolva::platform::linuxdesktop
