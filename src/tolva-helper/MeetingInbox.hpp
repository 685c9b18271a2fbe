#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "tolva-helper/MeetingChunk.hpp"

namespace tolva::app {

// The chunks of one meeting channel, appended by the capture on the device's I/O thread and taken out
// all at once by the recorder. The lock is held only for one append or one swap of the whole list.
class MeetingInbox {
  public:
    void append(MeetingChunk chunk) {
        std::lock_guard lock(mutex_);
        chunks_.push_back(std::move(chunk));
    }

    std::vector<MeetingChunk> takeAll() {
        std::vector<MeetingChunk> taken;
        std::lock_guard lock(mutex_);
        taken.swap(chunks_);
        return taken;
    }

  private:
    std::mutex mutex_;
    std::vector<MeetingChunk> chunks_;
};

}  // namespace tolva::app
