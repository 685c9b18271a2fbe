/*
 * Keeps one connection to the sound server on a threaded main loop and passes its events on to
 * subscribers. Subscribing starts an attempt to connect; the state callback then either counts the
 * connection and announces it, or reports the failure and sets a timer that tries again. The
 * context, timer and subscriptions are shared with the loop's thread and so change only under its
 * lock, which callbacks already hold and other threads take through withLock.
 */
#include "platform/linux/PulseContext.hpp"

#include <pulse/pulseaudio.h>

namespace tolva::platform::linuxdesktop {

// A loop whose thread cannot start is freed, so a null mainloop_ stands for both failures and is
// what later calls test.
PulseContext::PulseContext(std::optional<std::string> server)
    : server_(std::move(server)), mainloop_(pa_threaded_mainloop_new()) {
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
    // Done under the lock, so no callback is halfway through. The lock is released before the
    // stop, which waits for the thread to end and would hang if that thread still wanted the lock.
    subscriptions_.clear();
    if (retry_ != nullptr) {
        pa_threaded_mainloop_get_api(mainloop_)->time_free(retry_);
        retry_ = nullptr;
    }
    dropContext();
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

void PulseContext::onStateChange(pa_context* context, void* self) {
    static_cast<PulseContext*>(self)->handleState(context);
}

void PulseContext::handleState(pa_context* context) {
    auto state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        // Set before applySubscriptionMask, which does nothing until ready_ is true; the count
        // rises before subscribers are told, so they read the new generation. States on the way to
        // ready match neither branch.
        ready_ = true;
        ++generation_;
        applySubscriptionMask();
        notify(context, {Notice::Kind::connected});
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        // NOTE: the context may not be freed inside its own callback; the retry (or the next
        // connectInBackground) replaces it.
        if (ready_) {
            // ready_ still holds the previous state here, which separates a lost connection from
            // an attempt that never succeeded.
            ready_ = false;
            notify(context, {Notice::Kind::disconnected});
        } else {
            notify(context, {Notice::Kind::connectFailed});
        }
        scheduleRetry();
    }
}

void PulseContext::notify(pa_context* context, const Notice& notice) {
    for (auto& [id, subscription] : subscriptions_) {
        // The low bits of an event are its facility, which is also the bit number in the mask. A
        // changed source is 0x11: the facility is 1, 1 << 1 is 2, and that is the source bit.
        // Connection notices skip this test. Subscribers run while the map is walked, so none may
        // unsubscribe from here.
        if (notice.kind != Notice::Kind::changed ||
            (subscription.mask & (1u << (notice.event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK))) != 0) {
            subscription.subscriber(context, notice);
        }
    }
}

void PulseContext::connect() {
    // Needs the lock. The old context goes first, because context_ holds a single reference.
    dropContext();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "tolva-helper");
    if (context_ == nullptr) {
        return;
    }
    pa_context_set_state_callback(context_, &PulseContext::onStateChange, this);
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context* context, pa_subscription_event_type_t event, std::uint32_t index, void* self) {
            static_cast<PulseContext*>(self)->notify(
                context, {Notice::Kind::changed, static_cast<std::uint32_t>(event), index});
        },
        this);
    // A failure here has already gone through the state callback, which schedules the retry.
    pa_context_connect(context_, server_ ? server_->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

void PulseContext::dropContext() {
    if (context_ != nullptr) {
        // Disconnecting changes the state, so the callbacks are cleared first; otherwise
        // handleState would report a failure and schedule a retry for a context dropped on
        // purpose.
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    ready_ = false;
}

void PulseContext::scheduleRetry() {
    // One timer at a time, and none without subscribers: a failed attempt begun by
    // connectInBackground alone is not repeated.
    if (subscriptions_.empty() || retry_ != nullptr) {
        return;
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    timeval due{};
    pa_gettimeofday(&due);
    // Milliseconds become microseconds: 500 gives 500,000.
    pa_timeval_add(&due, static_cast<pa_usec_t>(retryDelay.count()) * PA_USEC_PER_MSEC);
    retry_ = api->time_new(
        api, &due,
        [](pa_mainloop_api* loopApi, pa_time_event* event, const timeval*, void* data) {
            auto* self = static_cast<PulseContext*>(data);
            loopApi->time_free(event);
            // Cleared before connect, since an attempt that fails at once reaches scheduleRetry
            // from inside it and would find a timer apparently still pending.
            self->retry_ = nullptr;
            // A subscriber or connectInBackground may have started a new context since the timer
            // was set. One that is still connecting counts as good and is left alone.
            bool alive =
                self->context_ != nullptr && PA_CONTEXT_IS_GOOD(pa_context_get_state(self->context_));
            if (!alive && !self->subscriptions_.empty()) {
                self->connect();
            }
        },
        this);
}

void PulseContext::applySubscriptionMask() {
    if (!ready_) {
        return;
    }
    // The server keeps one mask per connection and each call replaces it, so the union is sent:
    // sinks (1) and sources (2) give 3.
    std::uint32_t mask = 0;
    for (const auto& [id, subscription] : subscriptions_) {
        mask |= subscription.mask;
    }
    if (pa_operation* operation =
            pa_context_subscribe(context_, static_cast<pa_subscription_mask_t>(mask), nullptr, nullptr)) {
        // Gives up only the handle; the request still goes out.
        pa_operation_unref(operation);
    }
}

void PulseContext::connectInBackground() {
    withLock([this](pa_context*) {
        // withLock runs the work even without a main loop, hence the first test.
        if (mainloop_ != nullptr && !ready_ &&
            (context_ == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))) {
            connect();
        }
    });
}

pa_time_event* PulseContext::startTimerLocked(std::chrono::milliseconds delay, TimerCallback callback,
                                              void* data) {
    if (mainloop_ == nullptr) {
        return nullptr;
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    timeval due{};
    pa_gettimeofday(&due);
    pa_timeval_add(&due, static_cast<pa_usec_t>(delay.count()) * PA_USEC_PER_MSEC);
    return api->time_new(api, &due, callback, data);
}

void PulseContext::cancelTimerLocked(pa_time_event*& timer) {
    if (timer != nullptr && mainloop_ != nullptr) {
        pa_threaded_mainloop_get_api(mainloop_)->time_free(timer);
    }
    // Nulled through the reference, so cancelling twice is harmless.
    timer = nullptr;
}

void PulseContext::releaseStreamLocked(pa_stream* stream) {
    if (stream == nullptr) {
        return;
    }
    // These callbacks carry the caller's data pointer, which may not outlive this call.
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
    const auto state = pa_stream_get_state(stream);
    if (state == PA_STREAM_CREATING) {
        // NOTE: a stream cannot be disconnected before the server has answered its creation, and the
        // context keeps it alive until then; the answer disconnects it.
        pa_stream_set_state_callback(
            stream,
            [](pa_stream* answered, void*) {
                if (pa_stream_get_state(answered) == PA_STREAM_READY) {
                    pa_stream_disconnect(answered);
                }
            },
            nullptr);
    } else {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        // A stream that was never connected, has failed or has ended must not be disconnected,
        // only released.
        if (PA_STREAM_IS_GOOD(state)) {
            pa_stream_disconnect(stream);
        }
    }
    pa_stream_unref(stream);
}

void PulseContext::withLock(const std::function<void(pa_context*)>& work) {
    if (mainloop_ == nullptr) {
        work(nullptr);
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
    // context_ is read after locking, as the retry timer can replace it at any moment before.
    work(context_);
    pa_threaded_mainloop_unlock(mainloop_);
}

PulseContext::SubscriberId PulseContext::subscribe(std::uint32_t mask, Subscriber subscriber) {
    SubscriberId id = 0;
    withLock([&](pa_context*) {
        id = nextSubscriberId_++;
        subscriptions_.emplace(id, Subscription{mask, std::move(subscriber)});
        if (mainloop_ == nullptr) {
            return;
        }
        // Once ready, the new mask must be sent and only the newcomer is told. While an attempt is
        // under way nothing is done here, because handleState will do both on success.
        if (ready_) {
            applySubscriptionMask();
            subscriptions_.at(id).subscriber(context_, {Notice::Kind::connected});
        } else if (context_ == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            connect();
        }
    });
    return id;
}

void PulseContext::unsubscribe(SubscriberId id) {
    withLock([&](pa_context*) {
        // Erasing under the lock means no notification is running meanwhile. When the last
        // subscriber leaves, the mask becomes 0 and the connection stays open.
        subscriptions_.erase(id);
        applySubscriptionMask();
    });
}

}  // namespace tolva::platform::linuxdesktop
