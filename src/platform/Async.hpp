#pragma once

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

#include "platform/TaskRunner.hpp"

namespace tolva::platform {

// A coroutine that runs on one task runner (in practice the main loop) and pauses without blocking it:
//
//     Async<std::string> postTwice() { co_await sleep(loop, 8ms); ... co_return "done"; }
//
// It starts when it is awaited by another coroutine or handed to `start`. Started on its own, it must only
// use objects that outlive it: its pauses resume it whatever happened meanwhile. Started in a `PauseScope`
// (PauseScope.hpp), it and every coroutine it awaits belong to that scope: when the scope goes, their frames
// are destroyed and no pause of theirs resumes.
template <class T = void>
class [[nodiscard]] Async;

namespace detail {

// What a scope shares with the coroutines started in it and their pending pauses.
struct ScopeState {
    explicit ScopeState(TaskRunner& owner) : runner(owner) {}
    TaskRunner& runner;
    std::set<std::coroutine_handle<>> running;  // the frames started in the scope, until they finish
    std::set<TimerId> pauses;                   // delayed resumptions not yet run
};

// Every promise knows the scope it runs in (none when started on its own); an awaited coroutine takes its
// awaiter's.
struct ScopedPromise {
    std::weak_ptr<ScopeState> scope;
    bool scoped = false;
};

template <class T>
struct AsyncResult {
    std::optional<T> value;
    std::function<void(T)> completion;
    void return_value(T result) { value = std::move(result); }
    void complete() {
        if (completion) {
            completion(std::move(*value));
        }
    }
    T take() { return std::move(*value); }
};

template <>
struct AsyncResult<void> {
    std::function<void()> completion;
    void return_void() {}
    void complete() {
        if (completion) {
            completion();
        }
    }
    void take() {}
};

}  // namespace detail

template <class T>
class [[nodiscard]] Async {
  public:
    struct promise_type : detail::AsyncResult<T>, detail::ScopedPromise {
        std::coroutine_handle<> continuation;

        Async get_return_object() { return Async(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept {
            struct Finish {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept {
                    auto& promise = self.promise();
                    if (promise.continuation) {
                        return promise.continuation;  // the awaiting coroutine owns this frame
                    }
                    promise.complete();  // started on its own: nothing owns the frame but itself
                    self.destroy();
                    return std::noop_coroutine();
                }
                void await_resume() noexcept {}
            };
            return Finish{};
        }
        void unhandled_exception() { std::terminate(); }
    };

    Async(Async&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Async(const Async&) = delete;
    ~Async() {
        if (handle_) {
            handle_.destroy();
        }
    }

    bool await_ready() const noexcept { return false; }
    template <class CallerPromise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<CallerPromise> caller) noexcept {
        auto& promise = handle_.promise();
        promise.continuation = caller;
        if constexpr (std::is_base_of_v<detail::ScopedPromise, CallerPromise>) {
            promise.scope = caller.promise().scope;
            promise.scoped = caller.promise().scoped;
        }
        return handle_;
    }
    T await_resume() { return handle_.promise().take(); }

    // Runs the coroutine to its first pause now; `completion` gets its result when it ends.
    template <class Completion>
    void start(Completion completion) && {
        auto handle = std::exchange(handle_, nullptr);
        handle.promise().completion = std::move(completion);
        handle.resume();
    }
    void start() && {
        std::move(*this).start([](auto&&...) {});
    }

    // Hands the frame over without starting it (for `PauseScope`).
    std::coroutine_handle<promise_type> release() && { return std::exchange(handle_, nullptr); }

  private:
    explicit Async(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

namespace detail {

struct Sleep {
    TaskRunner& runner;
    std::chrono::nanoseconds delay;
    bool await_ready() const noexcept { return false; }
    template <class WaitingPromise>
    void await_suspend(std::coroutine_handle<WaitingPromise> waiting) {
        if constexpr (std::is_base_of_v<ScopedPromise, WaitingPromise>) {
            if (waiting.promise().scoped) {
                auto scope = waiting.promise().scope.lock();
                if (!scope) {
                    return;  // unreachable in practice: a scope destroys its frames as it goes
                }
                std::weak_ptr<ScopeState> weak = scope;
                // The id is known only after posting; the task runs later, on this same thread.
                auto id = std::make_shared<TimerId>(0);
                *id = runner.postDelayed(delay, [weak, id, waiting] {
                    auto live = weak.lock();
                    if (!live) {
                        return;
                    }
                    live->pauses.erase(*id);
                    waiting.resume();
                });
                scope->pauses.insert(*id);
                return;
            }
        }
        runner.postDelayed(delay, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}
};

template <class T>
struct Answer {
    std::function<void(std::function<void(T)>)> begin;

    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiting;  // set once the caller has suspended
        std::weak_ptr<ScopeState> scope;
        bool scoped = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    bool await_ready() const noexcept { return false; }
    template <class WaitingPromise>
    bool await_suspend(std::coroutine_handle<WaitingPromise> waiting) {
        if constexpr (std::is_base_of_v<ScopedPromise, WaitingPromise>) {
            state->scope = waiting.promise().scope;
            state->scoped = waiting.promise().scoped;
        }
        begin([state = state](T value) {
            state->value = std::move(value);
            if (!state->waiting || (state->scoped && state->scope.expired())) {
                return;  // answered before the caller suspended, or its scope (and frame) are gone
            }
            std::exchange(state->waiting, nullptr).resume();
        });
        if (state->value) {
            return false;  // answered at once: carry on without suspending
        }
        state->waiting = waiting;
        return true;
    }
    T await_resume() { return std::move(*state->value); }
};

}  // namespace detail

// Suspends the calling coroutine until the operation that `begin` starts answers through the callback it is
// given, and yields that answer. The callback must be called once, on the caller's task runner (at once or
// later). In a scope that has gone meanwhile the answer is dropped.
template <class T>
detail::Answer<T> answer(std::function<void(std::function<void(T)>)> begin) {
    return detail::Answer<T>{std::move(begin)};
}

// Suspends the calling coroutine for `delay` on `runner`'s clock. In a scope that has gone meanwhile the
// coroutine is not resumed (the scope has destroyed it).
inline detail::Sleep sleep(TaskRunner& runner, std::chrono::nanoseconds delay) {
    return detail::Sleep{runner, delay};
}

}  // namespace tolva::platform
