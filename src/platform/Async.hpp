#pragma once

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "platform/TaskRunner.hpp"

namespace tolva::platform {

// A coroutine that runs on one task runner (in practice the main loop) and pauses without blocking it:
//
//     Async<std::string> postTwice() { co_await sleep(loop, 8ms); ... co_return "done"; }
//
// It starts when it is awaited by another coroutine or handed to `start`. A coroutine must only use
// objects that outlive it: a pause resumes it whatever happened meanwhile.
template <class T = void>
class [[nodiscard]] Async;

namespace detail {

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
    struct promise_type : detail::AsyncResult<T> {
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
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        handle_.promise().continuation = caller;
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

  private:
    explicit Async(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

// Suspends the calling coroutine for `delay` on `runner`'s clock.
inline auto sleep(TaskRunner& runner, std::chrono::nanoseconds delay) {
    struct Sleep {
        TaskRunner& runner;
        std::chrono::nanoseconds delay;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) {
            runner.postDelayed(delay, [waiting] { waiting.resume(); });
        }
        void await_resume() const noexcept {}
    };
    return Sleep{runner, delay};
}

}  // namespace tolva::platform
