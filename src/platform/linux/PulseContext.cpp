#include "platform/linux/PulseContext.hpp"

#include <pulse/pulseaudio.h>

namespace tolva::platform::linux {

PulseContext::PulseContext() : mainloop_(pa_threaded_mainloop_new()) {
    if (mainloop_ != nullptr && pa_threaded_mainloop_start(mainloop_) < 0) {
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
    }
}

PulseContext::~PulseContext() {
    if (mainloop_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
    dropContext();
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

void PulseContext::onStateChange(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseContext*>(self)->mainloop_, 0);
}

void PulseContext::dropContext() {
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
}

bool PulseContext::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // A time event wakes the wait at the deadline; callbacks wake it on every state change.
    bool expired = false;
    struct Wake {
        pa_threaded_mainloop* mainloop;
        bool* expired;
    } wake{mainloop_, &expired};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    timeval deadline{};
    pa_gettimeofday(&deadline);
    pa_timeval_add(&deadline, static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
    pa_time_event* timer = api->time_new(
        api, &deadline,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
            auto* wake = static_cast<Wake*>(data);
            *wake->expired = true;
            pa_threaded_mainloop_signal(wake->mainloop, 0);
        },
        &wake);
    while (!done() && !expired) {
        pa_threaded_mainloop_wait(mainloop_);
    }
    api->time_free(timer);
    return done();
}

bool PulseContext::ensureConnected(std::chrono::milliseconds timeout) {
    if (mainloop_ == nullptr) {
        return false;
    }
    pa_threaded_mainloop_lock(mainloop_);
    if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) {
        pa_threaded_mainloop_unlock(mainloop_);
        return true;
    }
    dropContext();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "tolva-helper");
    bool ready = false;
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, &PulseContext::onStateChange, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            auto settled = [this] {
                auto state = pa_context_get_state(context_);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            };
            waitUntil(settled, timeout);
            ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
        }
        if (ready) {
            ++generation_;
        } else {
            dropContext();
        }
    }
    pa_threaded_mainloop_unlock(mainloop_);
    return ready;
}

void PulseContext::withLock(const std::function<void(pa_context*)>& work) {
    if (mainloop_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
    work(context_);
    pa_threaded_mainloop_unlock(mainloop_);
}

}  // namespace tolva::platform::linux
