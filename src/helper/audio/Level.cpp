/*
 * Turns samples into a loudness figure in two independent steps, linear amplitude and then decibel
 * scale.
 */
#include "helper/audio/Level.hpp"

#include <algorithm>
#include <cmath>

namespace tolva::helper::audio::Level {

double rms(std::span<const std::int16_t> samples) {
    if (samples.empty()) {
        return 0;
    }
    double sum = 0;
    for (std::int16_t sample : samples) {
        const double scaled = static_cast<double>(sample) / 32768.0;
        sum += scaled * scaled;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

double normalized(double rms, double floorDb) {
    // Written as a negation so that NaN is caught along with 0 and below.
    if (!(rms > 0)) {
        return 0;
    }
    // With a floor of -60, an `rms` of 0.1 is -20 dB and gives 40 / 60, about 0.67.
    const double level = std::min((20.0 * std::log10(rms) - floorDb) / -floorDb, 1.0);
    return level >= 0 ? level : 0;  // false for NaN too
}

}  // namespace tolva::helper::audio::Level
