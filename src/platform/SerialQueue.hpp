#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/TaskRunner.hpp"

namespace tolva::platform {

// A labelled thread that runs tasks one at a time in posting order ("tolva.helper.stdout", ...).
// Delays use the steady clock. Destroying the queue finishes the task that is running and drops the
// rest.
class SerialQueue final : public TaskRunner {
  public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;

    const std::string& label() const { return label_; }

    void post(Task task) override;
    TimerId postDelayed(std::chrono::nanoseconds delay, Task task) override;
    void cancel(TimerId id) override;

    // Runs `task` on the queue and waits for it, after every task posted before. Never call it from a
    // task of this same queue.
    void sync(Task task);

  private:
    void run();

    using TimePoint = std::chrono::steady_clock::time_point;

    const std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> ready_;
    std::map<std::pair<TimePoint, TimerId>, Task> delayed_;
    std::map<TimerId, TimePoint> dueTimes_;
    TimerId nextId_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tolva::platform
