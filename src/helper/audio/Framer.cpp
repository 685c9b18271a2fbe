/*
 * Collects the spans that `forEachFrame` cuts into a frame list, and hands over the unfinished
 * frame on flush.
 */
#include "helper/audio/Framer.hpp"

#include <utility>

#include "helper/audio/Precondition.hpp"

namespace tolva::helper::audio {

Framer::Framer(std::size_t frameSize) : frameSize_(frameSize) {
    precondition(frameSize > 0, "Framer frame size must be greater than 0");
    pending_.reserve(frameSize);
}

FrameList Framer::push(std::span<const std::int16_t> samples) {
    FrameList frames;
    push(samples, frames);
    return frames;
}

void Framer::push(std::span<const std::int16_t> samples, FrameList& frames) {
    forEachFrame(samples, [&frames](std::span<const std::int16_t> frame) { frames.append(frame); });
}

std::vector<std::int16_t> Framer::flush() {
    std::vector<std::int16_t> rest = std::move(pending_);
    // A moved-from vector has an unspecified value, so it is emptied explicitly; its storage went
    // with `rest`, so room for a frame is reserved again.
    pending_ = {};
    pending_.reserve(frameSize_);
    return rest;
}

}  // namespace tolva::helper::audio
