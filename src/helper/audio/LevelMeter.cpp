/*
 * Uses a framer as its window counter: each full window becomes one reading, and a partial window
 * waits for the next push.
 */
#include "helper/audio/LevelMeter.hpp"

#include "helper/audio/Level.hpp"

namespace tolva::helper::audio {

LevelMeter::LevelMeter(std::size_t window) : windows_(window) {}

std::vector<double> LevelMeter::push(std::span<const std::int16_t> samples) {
    std::vector<double> levels;
    push(samples, levels);
    return levels;
}

void LevelMeter::push(std::span<const std::int16_t> samples, std::vector<double>& levels) {
    windows_.forEachFrame(samples, [&levels](std::span<const std::int16_t> window) {
        levels.push_back(Level::normalized(Level::rms(window), floorDb));
    });
}

void LevelMeter::reset() {
    // The returned partial window is dropped, so the next reading starts from fresh samples.
    windows_.flush();
}

}  // namespace tolva::helper::audio
