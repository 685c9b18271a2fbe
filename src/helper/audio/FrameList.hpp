#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tolva::helper::audio {

// A list of frames of equal length, oldest first. The frames are stored back to back, so a list that is
// cleared and refilled for every buffer allocates nothing once it has held its largest batch.
class FrameList {
  public:
    class Iterator {
      public:
        Iterator(const FrameList& list, std::size_t index) : list_(&list), index_(index) {}
        std::span<const std::int16_t> operator*() const { return (*list_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator==(const Iterator& other) const = default;

      private:
        const FrameList* list_;
        std::size_t index_;
    };
    using iterator = Iterator;
    using const_iterator = Iterator;

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::span<const std::int16_t> operator[](std::size_t index) const {
        return std::span(samples_).subspan(index * frameSize_, frameSize_);
    }
    Iterator begin() const { return Iterator(*this, 0); }
    Iterator end() const { return Iterator(*this, count_); }

    // Adds a frame as the newest; it must be as long as the frames already held.
    void append(std::span<const std::int16_t> frame);
    // Empties the list and keeps its storage.
    void clear();

    // Equal when both hold the same frames in the same order.
    bool operator==(const FrameList& other) const;

  private:
    std::size_t frameSize_ = 0;
    std::size_t count_ = 0;
    std::vector<std::int16_t> samples_;
};

}  // namespace tolva::helper::audio
