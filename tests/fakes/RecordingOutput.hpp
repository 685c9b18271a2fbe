#pragma once

#include <atomic>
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

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::size_t taken_ = 0;

  public:
    std::atomic<bool> failWrites = false;
    std::atomic<int> exits = 0;
    // Last, so that its queue stops before the members it writes to go away.
    app::Output output;
};

}  // namespace tolva::fakes
