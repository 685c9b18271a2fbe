/*
 * Turns what one channel's captures posted into a continuous recording and, beside it, live
 * chunks. A drain empties the inbox and passes each chunk through the resampler and then the
 * aligner, which says how much silence goes in front and how much of the chunk to cut. The file
 * and the live chunker receive the same silence and samples in the same order, so both follow one
 * timeline.
 */
#include "tolva-helper/MeetingAudio.hpp"

#include <cmath>
#include <cstdio>

#include "helper/audio/PCM.hpp"
#include "helper/meeting/MeetingFormat.hpp"
#include "tolva-helper/Log.hpp"

namespace tolva::app {

using helper::ipc::HelperToElectron;
using helper::meeting::MeetingFormat;

namespace {

constexpr double rate = static_cast<double>(MeetingFormat::sampleRate);

std::string twoDecimals(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

std::string_view MeetingAudio::name() const {
    return helper::ipc::toString(kind_);
}

std::optional<CoreAudioError> MeetingAudio::drain(double now, bool ending, double t0, Output& out) {
    // Emptied before the writer is checked, so a channel without a file does not pile up chunks.
    auto chunks = inbox_.takeAll();
    if (!writer_) {
        return std::nullopt;
    }
    for (const auto& chunk : chunks) {
        if (auto failed = place(chunk, t0, out)) {
            return failed;
        }
    }
    std::int64_t pad = 0;
    if (ending) {
        pad = aligner_.pad(now);
    } else if (now - lastDataSeconds_ > MeetingFormat::idleAfterSeconds) {
        // The padding stays behind `now` because a chunk that arrives late would otherwise overlap
        // silence already written and lose its front.
        pad = aligner_.pad(now - MeetingFormat::idleLagSeconds);
    }
    if (auto failed = writer_->writeSilence(pad)) {
        return failed;
    }
    sendLive(live_.pushSilence(pad), out);
    if (ending) {
        sendLive(live_.flush(), out);
    }
    return std::nullopt;
}

std::optional<CoreAudioError> MeetingAudio::place(const MeetingChunk& chunk, double t0, Output& out) {
    const std::pair key{chunk.generation, chunk.rate};
    if (!resampler_ || key != resamplerKey_) {
        // The resampler ends the process on a rate that is not positive: a capture never stamps one, and a
        // broken one is taken as 16 kHz rather than let it.
        resampler_.emplace(chunk.rate > 0 ? chunk.rate : rate, rate);
        resamplerKey_ = key;
    }
    resampled_.clear();
    resampler_->process(chunk.samples, resampled_);
    const auto count = static_cast<std::int64_t>(resampled_.size());
    // Nanoseconds to timeline seconds: a host time of 12.5e9 with `t0` at 10 gives 2.5.
    const double t = static_cast<double>(chunk.hostTime) / 1e9 - t0;
    const auto placement = aligner_.place(count, t);
    if (placement.silence > 0) {
        // Before the first audio a late start is no gap.
        if (lastDataSeconds_ > 0) {
            Log::write(Log::info, std::string(name()) + ": filled a " +
                                      twoDecimals(static_cast<double>(placement.silence) / rate) +
                                      " s gap with silence");
        }
        if (auto failed = writer_->writeSilence(placement.silence)) {
            return failed;
        }
    }
    const auto kept =
        std::span<const float>(resampled_).subspan(static_cast<std::size_t>(placement.dropFront));
    if (auto failed = writer_->write(kept)) {
        return failed;
    }
    // The live chunks follow the file writes, so a chunk whose write failed is not sent.
    sendLive(live_.pushSilence(placement.silence), out);
    sendLive(live_.push(kept), out);
    level_.push(kept);
    // The end of this chunk: 1600 samples placed at 2.0 s give 2.1. The maximum keeps a late,
    // older chunk from moving the idle check back.
    lastDataSeconds_ = std::max(lastDataSeconds_, t + static_cast<double>(count) / rate);
    return std::nullopt;
}

void MeetingAudio::sendLive(const std::vector<helper::meeting::Chunk>& chunks, Output& out) const {
    for (const auto& chunk : chunks) {
        out.send(HelperToElectron::MeetingAudio{kind_, chunk.seq, chunk.startMs(),
                                                helper::audio::PCM::base64(chunk.samples)});
    }
}

}  // namespace tolva::app
