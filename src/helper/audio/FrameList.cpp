#include "helper/audio/FrameList.hpp"

#include "helper/audio/Precondition.hpp"

namespace tolva::helper::audio {

void FrameList::append(std::span<const std::int16_t> frame) {
    if (count_ == 0) {
        frameSize_ = frame.size();
    }
    precondition(frame.size() == frameSize_, "FrameList frames must all have the same length");
    samples_.insert(samples_.end(), frame.begin(), frame.end());
    ++count_;
}

void FrameList::clear() {
    samples_.clear();
    count_ = 0;
}

bool FrameList::operator==(const FrameList& other) const {
    // With equal counts and equal samples, non-empty lists also have equal frame lengths.
    return count_ == other.count_ && samples_ == other.samples_;
}

}  // namespace tolva::helper::audio
