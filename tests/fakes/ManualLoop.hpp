#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "fakes/ManualClock.hpp"
#include "platform/MainLoop.hpp"

namespace tolva::fakes {

// A main loop on virtual time: posted tasks run when the test drains the loop, delayed tasks when the
// test advances the clock past their due time, in due-time order and, for equal times, posting order.
// Tasks may be posted from any thread; they run on the test's thread.
class ManualLoop final : public platform::MainLoop {
  public:
    explicit ManualLoop(ManualClock& clock) : clock_(clock) {}

    void post(platform::Task task) override;
    platform::TimerId postDelayed(std::chrono::nanoseconds delay, platform::Task task) override;
    void cancel(platform::TimerId id) override;
    void run() override { runUntilIdle(); }
    void quit() override {}
    WatchId watchReadable(int fd, std::function<void()> onReady) override;
    void unwatch(WatchId id) override;
    // Calls the watchers of `fd` as if it had become readable.
    void makeReadable(int fd);

    // Runs posted tasks (and those they post) until none is left; returns how many ran.
    int runUntilIdle();
    // Moves the clock forward by `by`, stopping at each due timer to run it and what it posts.
    void advance(std::chrono::nanoseconds by);
    std::size_t pendingTimers() const;

  private:
    ManualClock& clock_;
    mutable std::mutex mutex_;
    std::deque<platform::Task> posted_;
    std::map<std::pair<std::chrono::nanoseconds, platform::TimerId>, platform::Task> delayed_;
    platform::TimerId nextId_ = 1;
    std::map<WatchId, std::pair<int, std::function<void()>>> watches_;
    WatchId nextWatch_ = 1;
};

}  // namespace tolva::fakes
