/*
 * Keeps the newest samples in a ring described by the index of the oldest and a count, so the next
 * write position is derived rather than stored. Both appending and draining split at the end of
 * the storage into at most two copies.
 */
#include "helper/audio/PreRollBuffer.hpp"

#include <algorithm>

namespace tolva::helper::audio {

PreRollBuffer::PreRollBuffer(std::size_t capacity) : storage_(capacity, 0) {}

void PreRollBuffer::append(std::span<const std::int16_t> samples) {
    const std::size_t capacity = storage_.size();
    // Without this the remainders below would divide by zero.
    if (capacity == 0) {
        return;
    }
    // Only the last `capacity` samples can survive; none of them overwrites another.
    if (samples.size() > capacity) {
        samples = samples.last(capacity);
    }
    write((start_ + count_) % capacity, samples);
    const std::size_t total = count_ + samples.size();
    if (total > capacity) {
        // Capacity 5, start 3, count 4 and 3 new samples: they go to index 2 to 4, the total of 7
        // is 2 over, and the oldest moves to (3 + 2) % 5 = 0.
        start_ = (start_ + (total - capacity)) % capacity;
        count_ = capacity;
    } else {
        count_ = total;
    }
}

std::vector<std::int16_t> PreRollBuffer::drain() {
    std::vector<std::int16_t> kept;
    kept.reserve(count_);
    const std::size_t firstPart = std::min(count_, storage_.size() - start_);
    kept.insert(kept.end(), storage_.begin() + static_cast<std::ptrdiff_t>(start_),
                storage_.begin() + static_cast<std::ptrdiff_t>(start_ + firstPart));
    kept.insert(kept.end(), storage_.begin(),
                storage_.begin() + static_cast<std::ptrdiff_t>(count_ - firstPart));
    start_ = 0;
    count_ = 0;
    return kept;
}

void PreRollBuffer::write(std::size_t at, std::span<const std::int16_t> samples) {
    const std::size_t firstPart = std::min(samples.size(), storage_.size() - at);
    std::copy_n(samples.begin(), firstPart, storage_.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(firstPart), samples.end(), storage_.begin());
}

}  // namespace tolva::helper::audio
