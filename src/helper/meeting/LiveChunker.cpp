/*
 * Converts float samples to 16-bit and cuts them into chunks at fixed timeline boundaries. push
 * and pushSilence both run through consume and differ only in how they append to pending_. consume
 * advances position_ and calls takePending whenever a boundary is reached; flush calls it for an
 * unfinished chunk.
 */
#include "helper/meeting/LiveChunker.hpp"

#include <algorithm>

#include "helper/audio/PCM.hpp"
#include "helper/audio/Precondition.hpp"

namespace tolva::helper::meeting {
namespace {

// 16 samples are 1 ms at the meeting rate, so chunks starting on a multiple of 16 have an exact startMs.
constexpr std::int64_t millisecondSamples = MeetingFormat::sampleRate / 1000;

// For sample 4001 this gives (4001 + 15) / 16 * 16 = 4016, while 4000 stays 4000.
std::int64_t roundUpToMillisecond(std::int64_t sample) {
    return (sample + millisecondSamples - 1) / millisecondSamples * millisecondSamples;
}

}  // namespace

LiveChunker::LiveChunker(bool enabled, std::int64_t chunkSamples)
    : chunkSamples_(chunkSamples), enabled_(enabled) {
    audio::precondition(chunkSamples > 0, "LiveChunker needs a positive chunk length");
    pending_.reserve(static_cast<std::size_t>(chunkSamples));
}

void LiveChunker::setEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    // A partly filled chunk is dropped without using up a sequence number; a caller that wants it
    // must flush before disabling.
    pending_.clear();
    if (enabled) {
        // This can lie up to 15 samples ahead of position_; consume skips those samples.
        pendingStart_ = roundUpToMillisecond(position_);
    }
}

std::vector<Chunk> LiveChunker::push(std::span<const float> samples) {
    return consume(static_cast<std::int64_t>(samples.size()), [&](std::int64_t offset, std::int64_t count) {
        audio::PCM::toInt16(
            samples.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)), pending_);
    });
}

std::vector<Chunk> LiveChunker::pushSilence(std::int64_t count) {
    if (count <= 0) {
        return {};
    }
    return consume(count, [&](std::int64_t, std::int64_t zeros) {
        pending_.insert(pending_.end(), static_cast<std::size_t>(zeros), 0);
    });
}

std::vector<Chunk> LiveChunker::flush() {
    std::vector<Chunk> chunks;
    if (enabled_ && !pending_.empty()) {
        chunks.push_back(takePending());
    }
    return chunks;
}

template <class Append>
std::vector<Chunk> LiveChunker::consume(std::int64_t count, Append append) {
    std::vector<Chunk> chunks;
    if (!enabled_) {
        position_ += count;
        return chunks;
    }
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t left = count - done;
        if (position_ < pendingStart_) {
            // Before the first chunk after enabling: skipped, not kept.
            const std::int64_t skipped = std::min(pendingStart_ - position_, left);
            position_ += skipped;
            done += skipped;
            continue;
        }
        // The first multiple of chunkSamples_ after pendingStart_, so a chunk that starts off the
        // grid is short. With a length of 4000 and a start of 4016, end is 4000 * (1 + 1) = 8000
        // and the chunk holds 3984 samples.
        const std::int64_t end = chunkSamples_ * (pendingStart_ / chunkSamples_ + 1);
        const std::int64_t taken = std::min(end - position_, left);
        append(done, taken);
        position_ += taken;
        done += taken;
        if (position_ == end) {
            chunks.push_back(takePending());
        }
    }
    return chunks;
}

Chunk LiveChunker::takePending() {
    // The samples are copied, because moving them out would give away the buffer reserved in the
    // constructor.
    Chunk chunk{.seq = nextSeq_, .startSample = pendingStart_, .samples = pending_};
    ++nextSeq_;
    pendingStart_ += static_cast<std::int64_t>(pending_.size());
    pending_.clear();  // keeps its capacity, so steady streaming never grows it
    return chunk;
}

}  // namespace tolva::helper::meeting
