#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "helper/audio/FrameList.hpp"

namespace tolva::helper::audio {

// Cuts a stream of samples into frames of `frameSize`, holding back what does not yet fill a frame.
class Framer {
  public:
    // `frameSize` must be above 0; 0 aborts the process.
    explicit Framer(std::size_t frameSize);

    std::size_t frameSize() const { return frameSize_; }
    std::size_t pendingCount() const { return pending_.size(); }

    // The whole frames now complete, oldest first.
    FrameList push(std::span<const std::int16_t> samples);
    // The same, appended to `frames`.
    void push(std::span<const std::int16_t> samples, FrameList& frames);
    // Calls `onFrame` with each whole frame now complete, oldest first, as a span that is valid only
    // during the call.
    template <class OnFrame>
    void forEachFrame(std::span<const std::int16_t> samples, OnFrame&& onFrame);

    // The pending samples, fewer than a frame and possibly none; the framer is empty afterwards.
    std::vector<std::int16_t> flush();

  private:
    std::size_t frameSize_;
    std::vector<std::int16_t> pending_;
};

template <class OnFrame>
void Framer::forEachFrame(std::span<const std::int16_t> samples, OnFrame&& onFrame) {
    if (!pending_.empty()) {
        const std::size_t missing = std::min(frameSize_ - pending_.size(), samples.size());
        pending_.insert(pending_.end(), samples.begin(),
                        samples.begin() + static_cast<std::ptrdiff_t>(missing));
        samples = samples.subspan(missing);
        if (pending_.size() < frameSize_) {
            return;
        }
        onFrame(std::span<const std::int16_t>(pending_));
        pending_.clear();
    }
    // Whole frames straight from the input, without a detour through `pending_`.
    for (; samples.size() >= frameSize_; samples = samples.subspan(frameSize_)) {
        onFrame(samples.first(frameSize_));
    }
    pending_.assign(samples.begin(), samples.end());
}

}  // namespace tolva::helper::audio
