#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tolva::platform {

using Task = std::function<void()>;
using TimerId = std::uint64_t;

// Runs tasks one at a time on one thread, in the order they were posted. Delayed tasks run once their
// delay has passed on the runner's monotonic clock (the virtual clock in tests); delayed tasks that
// become due together run in posting order. Every operation may be called from any thread.
class TaskRunner {
  public:
    virtual ~TaskRunner() = default;

    virtual void post(Task task) = 0;

    // The returned id is never 0.
    virtual TimerId postDelayed(std::chrono::nanoseconds delay, Task task) = 0;

    // Drops a delayed task that has not started yet; no effect afterwards or for an unknown id.
    virtual void cancel(TimerId id) = 0;
};

}  // namespace tolva::platform
