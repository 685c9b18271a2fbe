#pragma once

#include <chrono>
#include <memory>

#include "platform/TaskRunner.hpp"

namespace tolva::platform {

// A one-shot or repeating timer on a task runner, meant to be a member of its owner: destroying or
// cancelling it guarantees that its task does not run again, so the task may use the owner freely.
// Start, cancel and destroy it on the runner's own thread.
class Timer {
  public:
    Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { cancel(); }

    void once(TaskRunner& runner, std::chrono::nanoseconds delay, Task task);
    // Fires every `interval`, the first time one interval from now.
    void repeating(TaskRunner& runner, std::chrono::nanoseconds interval, Task task);
    void cancel();
    // Whether the task will still run (again).
    bool active() const;

  private:
    struct State;
    static void arm(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace tolva::platform
