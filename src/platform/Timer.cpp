#include "platform/Timer.hpp"

namespace tolva::platform {

struct Timer::State {
    TaskRunner& runner;
    std::chrono::nanoseconds interval;
    bool repeats;
    Task task;
    TimerId pending = 0;
};

void Timer::once(TaskRunner& runner, std::chrono::nanoseconds delay, Task task) {
    cancel();
    state_ = std::make_shared<State>(State{runner, delay, false, std::move(task)});
    arm(state_);
}

void Timer::repeating(TaskRunner& runner, std::chrono::nanoseconds interval, Task task) {
    cancel();
    state_ = std::make_shared<State>(State{runner, interval, true, std::move(task)});
    arm(state_);
}

void Timer::arm(const std::shared_ptr<State>& state) {
    std::weak_ptr<State> weak = state;
    state->pending = state->runner.postDelayed(state->interval, [weak] {
        auto locked = weak.lock();
        if (!locked) {
            return;  // cancelled after the runner had already taken the task
        }
        locked->pending = 0;
        if (locked->repeats) {
            arm(locked);
        }
        // Keep the state alive while the task runs, even if the task cancels its own timer.
        auto task = locked->task;
        task();
    });
}

bool Timer::active() const {
    return state_ && (state_->repeats || state_->pending != 0);
}

void Timer::cancel() {
    if (state_) {
        if (state_->pending != 0) {
            state_->runner.cancel(state_->pending);
        }
        state_.reset();
    }
}

}  // namespace tolva::platform
