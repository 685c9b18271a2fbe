#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tolva::helper::audio {

// A fixed ring that keeps the most recent `capacity` samples; it never grows after creation.
class PreRollBuffer {
  public:
    explicit PreRollBuffer(std::size_t capacity);

    std::size_t capacity() const { return storage_.size(); }
    std::size_t count() const { return count_; }

    // Keeps the newest samples, dropping the oldest once the ring is full.
    void append(std::span<const std::int16_t> samples);
    // The kept samples, oldest first; the ring is empty afterwards.
    std::vector<std::int16_t> drain();

  private:
    // Copies `samples` into the ring from index `at` on, wrapping at the end.
    void write(std::size_t at, std::span<const std::int16_t> samples);

    std::vector<std::int16_t> storage_;  // zero-filled at creation, never cleared
    std::size_t start_ = 0;              // index of the oldest kept sample
    std::size_t count_ = 0;
};

}  // namespace tolva::helper::audio
