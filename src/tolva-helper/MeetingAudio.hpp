#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "helper/audio/Resampler.hpp"
#include "helper/ipc/MeetingChannel.hpp"
#include "helper/meeting/ChannelLevel.hpp"
#include "helper/meeting/LiveChunker.hpp"
#include "helper/meeting/TimelineAligner.hpp"
#include "tolva-helper/AACWriter.hpp"
#include "tolva-helper/CoreAudioError.hpp"
#include "tolva-helper/MeetingInbox.hpp"
#include "tolva-helper/Output.hpp"

namespace tolva::app {

// One channel of a meeting ("mic" or "system"): the inbox its captures post into, its file, its place on
// the timeline, its level and its live chunks. Everything but the inbox is touched only on the meeting
// recorder's queue; the inbox is the one thing the captures' I/O threads reach.
//
// `drain` moves what the captures delivered into the file, on the timeline: a capture's chunks are
// resampled to 16 kHz with one resampler per (generation, rate), so resampling runs on across the
// chunks of one capture and starts afresh with a new capture; holes are filled with silence, overlaps cut;
// a channel that delivers nothing for more than a second is padded up to half a second behind `now`, and
// an ending drain pads it up to `now`. Live chunks and nothing else go to `out`.
class MeetingAudio {
  public:
    explicit MeetingAudio(helper::ipc::MeetingChannel kind) : kind_(kind) {}
    MeetingAudio(const MeetingAudio&) = delete;
    MeetingAudio& operator=(const MeetingAudio&) = delete;

    helper::ipc::MeetingChannel kind() const { return kind_; }
    // "mic" or "system".
    std::string_view name() const;
    MeetingInbox& inbox() { return inbox_; }

    std::optional<AACWriter>& writer() { return writer_; }
    helper::meeting::LiveChunker& live() { return live_; }
    helper::meeting::ChannelLevel& level() { return level_; }
    const helper::meeting::TimelineAligner& aligner() const { return aligner_; }

    // The generation for the next capture of this channel: every capture start raises it by one.
    std::int64_t nextGeneration() { return ++generation_; }
    std::int64_t generation() const { return generation_; }

    // Drains the inbox into the file at timeline time `now` (seconds); `t0` is the timeline's origin on
    // the host clock, in seconds. The first failing write ends the drain with its error; chunks taken out
    // and not yet written are lost. Without a writer what arrived is dropped.
    std::optional<CoreAudioError> drain(double now, bool ending, double t0, Output& out);

  private:
    std::optional<CoreAudioError> place(const MeetingChunk& chunk, double t0, Output& out);
    void sendLive(const std::vector<helper::meeting::Chunk>& chunks, Output& out) const;

    const helper::ipc::MeetingChannel kind_;
    MeetingInbox inbox_;
    std::optional<AACWriter> writer_;
    helper::meeting::TimelineAligner aligner_{16000, 0.1};
    helper::meeting::ChannelLevel level_;
    helper::meeting::LiveChunker live_{false};
    std::optional<helper::audio::Resampler> resampler_;
    std::pair<std::int64_t, double> resamplerKey_{-1, 0};
    std::int64_t generation_ = 0;
    double lastDataSeconds_ = 0;
    std::vector<float> resampled_;  // reused from chunk to chunk
};

}  // namespace tolva::app
