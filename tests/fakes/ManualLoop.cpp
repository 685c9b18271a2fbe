/*
 * Runs tasks on the thread that drains the loop or advances the clock. Posted tasks wait in a
 * queue, delayed ones in a map ordered by due time and id, and both are guarded by the mutex.
 * Watches are kept apart, without the lock.
 */
#include "fakes/ManualLoop.hpp"

namespace tolva::fakes {

void ManualLoop::post(platform::Task task) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
}

platform::TimerId ManualLoop::postDelayed(std::chrono::nanoseconds delay, platform::Task task) {
    std::lock_guard lock(mutex_);
    auto id = nextId_++;
    delayed_.emplace(std::pair{clock_.monotonic() + delay, id}, std::move(task));
    return id;
}

void ManualLoop::cancel(platform::TimerId id) {
    std::lock_guard lock(mutex_);
    // The id is the second part of the key, so it takes a scan; an id that has already run or is
    // unknown changes nothing.
    for (auto it = delayed_.begin(); it != delayed_.end(); ++it) {
        if (it->first.second == id) {
            delayed_.erase(it);
            return;
        }
    }
}

int ManualLoop::runUntilIdle() {
    int ran = 0;
    while (true) {
        platform::Task task;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty()) {
                return ran;
            }
            task = std::move(posted_.front());
            posted_.pop_front();
        }
        // Runs outside the lock, because a task may itself post or cancel.
        task();
        ++ran;
    }
}

void ManualLoop::advance(std::chrono::nanoseconds by) {
    const auto end = clock_.monotonic() + by;
    runUntilIdle();
    while (true) {
        platform::Task task;
        {
            std::lock_guard lock(mutex_);
            if (delayed_.empty() || delayed_.begin()->first.first > end) {
                break;
            }
            auto due = delayed_.begin();
            // The clock stands at the due time while the task runs: advancing by 100 ms with a
            // timer at 30 ms shows it 30 ms, and a 50 ms delay it posts comes due at 80 ms, within
            // the same call.
            clock_.advance(due->first.first - clock_.monotonic());
            task = std::move(due->second);
            delayed_.erase(due);
        }
        task();
        runUntilIdle();
    }
    clock_.advance(end - clock_.monotonic());
}

platform::MainLoop::WatchId ManualLoop::watchReadable(int fd, std::function<void()> onReady) {
    auto id = nextWatch_++;
    watches_.emplace(id, std::pair{fd, std::move(onReady)});
    return id;
}

void ManualLoop::unwatch(WatchId id) {
    watches_.erase(id);
}

void ManualLoop::makeReadable(int fd) {
    // Iterates over a copy, since a watcher may add or remove watches; the look-up below skips one
    // that was removed meanwhile.
    auto watches = watches_;
    for (auto& [id, watch] : watches) {
        if (watch.first == fd && watches_.count(id) > 0) {
            watch.second();
        }
    }
    runUntilIdle();
}

std::size_t ManualLoop::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return delayed_.size();
}

}  // namespace tolva::fakes
