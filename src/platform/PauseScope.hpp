#pragma once

#include <memory>
#include <utility>

#include "platform/Async.hpp"
#include "platform/TaskRunner.hpp"

namespace tolva::platform {

// The coroutines of one owner (a component, or one job of it). A coroutine started here, and every coroutine
// it awaits, belongs to the scope: destroying the scope destroys their frames where they are paused and
// cancels their pending pauses, so no paused step resumes into an owner that is gone. Meant to be a member
// of its owner, declared after what the coroutines use, so that it goes first. Runner thread only.
class PauseScope {
  public:
    explicit PauseScope(TaskRunner& runner) : state_(std::make_shared<detail::ScopeState>(runner)) {}
    PauseScope(const PauseScope&) = delete;
    PauseScope& operator=(const PauseScope&) = delete;
    ~PauseScope() {
        auto state = std::move(state_);  // from here on no pause of this scope resumes
        for (auto id : state->pauses) {
            state->runner.cancel(id);
        }
        auto running = std::move(state->running);
        for (auto frame : running) {
            frame.destroy();  // destroys the coroutines it awaits with it
        }
    }

    // Runs `job` to its first pause now; `completion` gets its result if it finishes while the scope lives.
    template <class T, class Completion>
    void start(Async<T> job, Completion completion) {
        auto frame = std::move(job).release();
        frame.promise().scope = state_;
        frame.promise().scoped = true;
        state_->running.insert(frame);
        std::weak_ptr<detail::ScopeState> weak = state_;
        frame.promise().completion = [weak, frame,
                                      completion = std::move(completion)](auto&&... result) mutable {
            if (auto state = weak.lock()) {
                state->running.erase(frame);
            }
            completion(std::forward<decltype(result)>(result)...);
        };
        frame.resume();
    }
    template <class T>
    void start(Async<T> job) {
        start(std::move(job), [](auto&&...) {});
    }

    // How many coroutines started here have not finished.
    std::size_t running() const { return state_->running.size(); }

  private:
    std::shared_ptr<detail::ScopeState> state_;
};

}  // namespace tolva::platform
