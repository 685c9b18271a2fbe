/*
 * Sends D-Bus calls without waiting and passes each reply to its handler while a private main
 * context is iterated. A heap record travels with each sent call and leads its reply back to the
 * batch. Sending raises the count of outstanding calls and completion lowers it; destruction
 * iterates until that count is zero.
 */
#include "platform/linux/AtspiBatch.hpp"

#include <gio/gio.h>

#include <memory>

namespace tolva::platform::linuxdesktop {

struct AtspiBatch::Pending {
    AtspiBatch* batch;
    std::function<void(AtspiCall::Reply)> handler;
};

AtspiBatch::AtspiBatch(GDBusConnection* connection, std::chrono::steady_clock::time_point deadline)
    : connection_(connection),
      deadline_(deadline),
      context_(g_main_context_new()),
      cancellable_(g_cancellable_new()) {
    // GDBus delivers a reply to the context that is thread-default when the call is made, so this
    // must precede any call.
    g_main_context_push_thread_default(context_);
}

AtspiBatch::~AtspiBatch() {
    // Set before the drain below, so that handlers whose captures may be gone are skipped.
    cancelled_ = true;
    g_cancellable_cancel(cancellable_);
    // A cancelled call still calls back, promptly; none may find the batch gone.
    while (outstanding_ > 0) {
        g_main_context_iteration(context_, TRUE);
    }
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
}

void AtspiBatch::start(AtspiCall call, std::function<void(AtspiCall::Reply)> handler) {
    // Rounds up: 0.3 ms left gives a timeout of 1 ms, 0.3 ms too late gives 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    if (connection_ == nullptr || left.count() <= 0) {
        // Sends nothing in this state, but yields the error and releases the parameters; the
        // handler runs before `start` returns.
        handler(call.run(connection_, deadline_));
        return;
    }
    ++outstanding_;
    g_dbus_connection_call(
        connection_, call.busName.c_str(), call.path.c_str(), call.interface.c_str(), call.method.c_str(),
        call.parameters, call.replyType != nullptr ? G_VARIANT_TYPE(call.replyType) : nullptr,
        static_cast<GDBusCallFlags>(call.flags()), static_cast<int>(left.count()), cancellable_,
        [](GObject* source, GAsyncResult* result, void* data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            AtspiBatch* batch = pending->batch;
            --batch->outstanding_;
            GError* error = nullptr;
            GVariant* value =
                g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, &error);
            AtspiCall::Reply reply;
            if (value != nullptr) {
                reply.value.reset(value);
                reply.error = AXError::success;
            } else {
                reply.error = AtspiCall::errorOf(error);
                g_clear_error(&error);
            }
            if (!batch->cancelled_) {
                pending->handler(std::move(reply));
            }
        },
        new Pending{this, std::move(handler)});
    // The call took the floating reference.
    call.parameters = nullptr;
}

void AtspiBatch::run(const std::function<bool()>& finished) {
    // Calls still outstanding when `finished` holds can be delivered by a later `run`.
    while (outstanding_ > 0 && !(finished && finished())) {
        g_main_context_iteration(context_, TRUE);
    }
}

}  // namespace tolva::platform::linuxdesktop
