#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Signed 16-bit PCM: conversion from floating-point samples and the little-endian byte and Base64 forms
// in which samples travel to the host.
namespace tolva::helper::audio::PCM {

// Each sample scaled by 32767 and rounded half away from zero: 1 and above give 32767, -1 and below
// -32767, NaN 0. -32768 never occurs, so the scale is symmetric.
std::vector<std::int16_t> toInt16(std::span<const float> samples);
// The same, appended to `output`.
void toInt16(std::span<const float> samples, std::vector<std::int16_t>& output);

// Two bytes per sample, low byte first (two's complement).
std::vector<std::uint8_t> bytes(std::span<const std::int16_t> samples);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of `bytes(samples)`.
std::string base64(std::span<const std::int16_t> samples);
// The same, appended to `output`, without forming the bytes first.
void appendBase64(std::span<const std::int16_t> samples, std::string& output);

}  // namespace tolva::helper::audio::PCM
