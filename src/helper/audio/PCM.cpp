/*
 * Converts float samples to 16-bit ones and writes those as little-endian bytes or Base64 text.
 * The Base64 path reads bytes directly out of the samples: a fast loop takes three samples at a
 * time, and a tail loop handles the one or two left over. Both loops end in `encodeGroup`, which
 * moves the write pointer through space sized beforehand.
 */
#include "helper/audio/PCM.hpp"

#include <algorithm>
#include <cmath>

namespace tolva::helper::audio::PCM {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::int16_t toInt16(float x) {
    // NaN would slip through the comparison and `std::max` below, and converting it to an integer
    // is undefined.
    if (std::isnan(x)) {
        return 0;
    }
    if (x >= 1.0f) {
        return 32767;
    }
    // The product is taken in 32-bit floating point. Widened to double it is exact and so is the added
    // half, so truncation rounds exactly halves away from zero, without a library call.
    const auto scaled = static_cast<double>(std::max(x, -1.0f) * 32767.0f);
    // 0.5 scales to 16383.5 and becomes 16384; -0.5 becomes -16384.
    return static_cast<std::int16_t>(scaled + (scaled < 0 ? -0.5 : 0.5));
}

std::uint8_t byteAt(std::span<const std::int16_t> samples, std::size_t index) {
    const auto sample = static_cast<std::uint16_t>(samples[index / 2]);
    return static_cast<std::uint8_t>(index % 2 == 0 ? sample & 0xff : sample >> 8);
}

// Writes the Base64 of up to three bytes (`count`), padded to four characters.
char* encodeGroup(std::uint32_t group, std::size_t count, char* out) {
    out[0] = alphabet[(group >> 18) & 0x3f];
    out[1] = alphabet[(group >> 12) & 0x3f];
    // One byte fills two characters and two bytes fill three; `=` takes the rest.
    out[2] = count > 1 ? alphabet[(group >> 6) & 0x3f] : '=';
    out[3] = count > 2 ? alphabet[group & 0x3f] : '=';
    return out + 4;
}

}  // namespace

std::vector<std::int16_t> toInt16(std::span<const float> samples) {
    std::vector<std::int16_t> output;
    toInt16(samples, output);
    return output;
}

void toInt16(std::span<const float> samples, std::vector<std::int16_t>& output) {
    const std::size_t start = output.size();
    output.resize(start + samples.size());
    std::int16_t* converted = output.data() + start;
    for (float x : samples) {
        *converted++ = toInt16(x);
    }
}

std::vector<std::uint8_t> bytes(std::span<const std::int16_t> samples) {
    std::vector<std::uint8_t> output;
    output.reserve(samples.size() * 2);
    for (std::int16_t sample : samples) {
        const auto bits = static_cast<std::uint16_t>(sample);
        output.push_back(static_cast<std::uint8_t>(bits & 0xff));
        output.push_back(static_cast<std::uint8_t>(bits >> 8));
    }
    return output;
}

std::string base64(std::span<const std::int16_t> samples) {
    std::string output;
    appendBase64(samples, output);
    return output;
}

void appendBase64(std::span<const std::int16_t> samples, std::string& output) {
    const std::size_t byteCount = samples.size() * 2;
    const std::size_t start = output.size();
    // Rounds up to whole groups: one sample is 2 bytes and takes 4 characters, two are 4 bytes and
    // take 8.
    output.resize(start + (byteCount + 2) / 3 * 4);
    char* out = output.data() + start;
    // Three samples are six bytes, two whole groups: the common case, without per-byte selection.
    std::size_t sample = 0;
    for (; sample + 3 <= samples.size(); sample += 3) {
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            const auto value = static_cast<std::uint16_t>(samples[sample + k]);
            // Swaps the bytes, since the low byte goes first: 0x1234 enters as 0x3412. After three
            // samples the first sits in the top of the 48 bits.
            bits = (bits << 16) | static_cast<std::uint64_t>(((value & 0xff) << 8) | (value >> 8));
        }
        out = encodeGroup(static_cast<std::uint32_t>(bits >> 24), 3, out);
        out = encodeGroup(static_cast<std::uint32_t>(bits & 0xffffff), 3, out);
    }
    // `sample` is a multiple of 3 here, so the tail starts on a group boundary; two samples left
    // give a group of 3 bytes and one of 1.
    for (std::size_t index = sample * 2; index < byteCount; index += 3) {
        const std::size_t count = std::min<std::size_t>(3, byteCount - index);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group = (group << 8) | (k < count ? byteAt(samples, index + k) : 0u);
        }
        out = encodeGroup(group, count, out);
    }
}

}  // namespace tolva::helper::audio::PCM
