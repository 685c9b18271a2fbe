#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "helper/meeting/Chunk.hpp"

namespace tolva::helper::meeting {

// Cuts the stream written to one channel into numbered live chunks. Boundaries lie on the timeline at the
// multiples of `chunkSamples`; the first chunk after enabling starts at the present, rounded up to a whole
// millisecond. `position` follows every sample pushed, enabled or not, so the recorder pushes exactly what
// it writes and enabling later starts at the present. Sequence numbers keep rising across off and on.
class LiveChunker {
  public:
    static constexpr std::int64_t defaultChunkSamples = 4000;  // 250 ms

    // `chunkSamples` must be positive.
    explicit LiveChunker(bool enabled, std::int64_t chunkSamples = defaultChunkSamples);

    std::int64_t chunkSamples() const { return chunkSamples_; }
    bool enabled() const { return enabled_; }
    std::int64_t position() const { return position_; }
    std::int64_t nextSeq() const { return nextSeq_; }

    void setEnabled(bool enabled);

    // The chunks that `samples` complete, in order (none while disabled).
    std::vector<Chunk> push(std::span<const float> samples);

    // As `push` of `count` zero samples; nothing for `count` <= 0.
    std::vector<Chunk> pushSilence(std::int64_t count);

    // The partly filled chunk, if enabled and there is one; for the end of a meeting.
    std::vector<Chunk> flush();

  private:
    // Advances over `count` samples; `append(offset, n)` adds samples [offset, offset + n) to `pending_`.
    template <class Append>
    std::vector<Chunk> consume(std::int64_t count, Append append);
    Chunk takePending();

    std::int64_t chunkSamples_;
    bool enabled_;
    std::int64_t position_ = 0;
    std::int64_t nextSeq_ = 0;
    std::vector<std::int16_t> pending_;
    std::int64_t pendingStart_ = 0;
};

}  // namespace tolva::helper::meeting
