/*
 * A single worker thread takes tasks from a ready list, into which it first moves the delayed
 * tasks whose time has come. One mutex guards both lists and the stop flag, and posting or
 * stopping wakes the worker after releasing it. Tasks run with the mutex released, so they may
 * post or cancel on this same queue.
 */
#include "platform/SerialQueue.hpp"

#include <pthread.h>

#include <future>

namespace tolva::platform {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    // Started in the body, once the members that run() uses have been constructed.
    thread_ = std::thread([this] { run(); });
    // Thread names are limited to 15 bytes; keep the distinctive end of the label.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(thread_.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SerialQueue::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(task));
    }
    wake_.notify_one();
}

TimerId SerialQueue::postDelayed(std::chrono::nanoseconds delay, Task task) {
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        auto due = std::chrono::steady_clock::now() + delay;
        // The id breaks ties: of tasks 4 and 5 due at the same instant, 4 runs first.
        delayed_.emplace(std::pair{due, id}, std::move(task));
        dueTimes_.emplace(id, due);
    }
    wake_.notify_one();
    return id;
}

// Needs no wake-up: at worst the worker wakes at the old due time, finds nothing due and waits
// again.
void SerialQueue::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    auto found = dueTimes_.find(id);
    if (found != dueTimes_.end()) {
        delayed_.erase(std::pair{found->second, id});
        dueTimes_.erase(found);
    }
}

void SerialQueue::sync(Task task) {
    std::promise<void> done;
    post([&] {
        task();
        done.set_value();
    });
    done.get_future().wait();
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        auto now = std::chrono::steady_clock::now();
        while (!delayed_.empty() && delayed_.begin()->first.first <= now) {
            auto due = delayed_.begin();
            dueTimes_.erase(due->first.second);
            ready_.push_back(std::move(due->second));
            delayed_.erase(due);
        }
        if (!ready_.empty()) {
            Task task = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            // Back to the top, so that a stop request or newly due tasks are seen before the next
            // task.
            continue;
        }
        if (delayed_.empty()) {
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, delayed_.begin()->first.first);
        }
    }
}

}  // namespace tolva::platform
