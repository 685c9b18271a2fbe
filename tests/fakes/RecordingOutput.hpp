#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tolva-helper/Output.hpp"

namespace tolva::fakes {

// An Output whose lines land in memory and whose fatal exit is only counted.
class RecordingOutput {
  public:
    RecordingOutput()
        : output(
              [this](std::string_view line) -> std::optional<std::string> {
                  std::lock_guard lock(mutex_);
                  if (failWrites) {
                      return std::string("broken pipe");
                  }
                  lines_.emplace_back(line);
                  written_.notify_all();
                  return std::nullopt;
              },
              [this] { ++exits; }) {}

    // Every line written so far (each ends with LF), after waiting for the queue.
    std::vector<std::string> lines() {
        output.flush();
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lines written since the last call to `take`.
    std::vector<std::string> take() {
        output.flush();
        std::lock_guard lock(mutex_);
        std::vector<std::string> taken(lines_.begin() + static_cast<std::ptrdiff_t>(taken_), lines_.end());
        taken_ = lines_.size();
        return taken;
    }

    // Like `take`, but first waits (at most 10 s, a watchdog for a broken test) until `count` lines are
    // there: for events sent from another queue.
    std::vector<std::string> takeWhenThere(std::size_t count) {
        {
            std::unique_lock lock(mutex_);
            written_.wait_for(lock, std::chrono::seconds(10),
                              [&] { return lines_.size() - taken_ >= count; });
        }
        return take();
    }

  private:
    std::mutex mutex_;
    std::condition_variable written_;
    std::vector<std::string> lines_;
    std::size_t taken_ = 0;

  public:
    std::atomic<bool> failWrites = false;
    std::atomic<int> exits = 0;
    // Last, so that its queue stops before the members it writes to go away.
    app::Output output;
};

}  // namespace tolva::fakes
