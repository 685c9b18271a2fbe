#include "platform/linux/PulseContext.hpp"

#include <pulse/pulseaudio.h>

namespace tolva::platform::linuxdesktop {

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
        ready_ = true;
        ++generation_;
        applySubscriptionMask();
        notify(context, {Notice::Kind::connected});
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        // NOTE: the context may not be freed inside its own callback; the retry (or the next
        // ensureConnected) replaces it.
        if (ready_) {
            ready_ = false;
            notify(context, {Notice::Kind::disconnected});
        }
        scheduleRetry();
    }
    pa_threaded_mainloop_signal(mainloop_, 0);
}

void PulseContext::notify(pa_context* context, const Notice& notice) {
    for (auto& [id, subscription] : subscriptions_) {
        if (notice.kind != Notice::Kind::changed ||
            (subscription.mask & (1u << (notice.event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK))) != 0) {
            subscription.subscriber(context, notice);
        }
    }
}

void PulseContext::connect() {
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
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    ready_ = false;
}

void PulseContext::scheduleRetry() {
    if (subscriptions_.empty() || retry_ != nullptr) {
        return;
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    timeval due{};
    pa_gettimeofday(&due);
    pa_timeval_add(&due, static_cast<pa_usec_t>(retryDelay.count()) * PA_USEC_PER_MSEC);
    retry_ = api->time_new(
        api, &due,
        [](pa_mainloop_api* loopApi, pa_time_event* event, const timeval*, void* data) {
            auto* self = static_cast<PulseContext*>(data);
            loopApi->time_free(event);
            self->retry_ = nullptr;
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
    std::uint32_t mask = 0;
    for (const auto& [id, subscription] : subscriptions_) {
        mask |= subscription.mask;
    }
    if (pa_operation* operation =
            pa_context_subscribe(context_, static_cast<pa_subscription_mask_t>(mask), nullptr, nullptr)) {
        pa_operation_unref(operation);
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
            auto* woken = static_cast<Wake*>(data);
            *woken->expired = true;
            pa_threaded_mainloop_signal(woken->mainloop, 0);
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
    if (!ready_) {
        // A connection that is under way (a background retry) is waited for, not restarted.
        if (context_ == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            connect();
        }
        if (context_ != nullptr) {
            waitUntil(
                [this] {
                    return ready_ || context_ == nullptr ||
                           !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
                },
                timeout);
        }
        if (!ready_) {
            dropContext();
            scheduleRetry();
        }
    }
    bool ready = ready_;
    pa_threaded_mainloop_unlock(mainloop_);
    return ready;
}

void PulseContext::withLock(const std::function<void(pa_context*)>& work) {
    if (mainloop_ == nullptr) {
        work(nullptr);
        return;
    }
    pa_threaded_mainloop_lock(mainloop_);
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
        if (ready_) {
            applySubscriptionMask();
        } else if (context_ == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
            connect();
        }
    });
    return id;
}

void PulseContext::unsubscribe(SubscriberId id) {
    withLock([&](pa_context*) {
        subscriptions_.erase(id);
        applySubscriptionMask();
    });
}

}  // namespace tolva::platform::linuxdesktop
