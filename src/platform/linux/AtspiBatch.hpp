#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "platform/linux/AtspiCall.hpp"

typedef struct _GCancellable GCancellable;
typedef struct _GMainContext GMainContext;

namespace tolva::platform::linuxdesktop {

// Calls in flight together on the calling thread, their replies delivered to a context of the batch's
// own (the caller's main loop is neither run nor needed). Each call's timeout is the time left until the
// deadline, so `run` always ends by then. Destruction cancels what is still outstanding; a cancelled
// call's reply handler is not run. Lives on one thread, for one operation.
class AtspiBatch {
  public:
    AtspiBatch(GDBusConnection* connection, std::chrono::steady_clock::time_point deadline);
    ~AtspiBatch();
    AtspiBatch(const AtspiBatch&) = delete;
    AtspiBatch& operator=(const AtspiBatch&) = delete;

    // Sends the call; `handler` runs inside `run` with its reply (failed at once without a connection or
    // with the deadline passed).
    void start(AtspiCall call, std::function<void(AtspiCall::Reply)> handler);
    // Delivers replies until none is outstanding or `finished` (checked after each reply) holds.
    void run(const std::function<bool()>& finished = {});

  private:
    struct Pending;

    GDBusConnection* connection_;
    std::chrono::steady_clock::time_point deadline_;
    GMainContext* context_;
    GCancellable* cancellable_;
    std::size_t outstanding_ = 0;
    bool cancelled_ = false;
};

}  // namespace tolva::platform::linuxdesktop
