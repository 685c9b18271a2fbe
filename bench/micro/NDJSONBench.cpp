/*
 * Times the encoding of helper events to NDJSON lines and the decoding of command lines, one
 * message shape per benchmark. Each function builds its input before the loop, so the timed part
 * is the NDJSON call and the destruction of its result.
 */
#include <benchmark/benchmark.h>

#include "helper/ipc/NDJSON.hpp"

namespace {

using tolva::helper::ipc::HelperToElectron;
using tolva::helper::ipc::NDJSON;
using tolva::helper::ipc::PermissionState;

// A 100 ms frame of 16 kHz 16-bit audio is 3200 bytes, 4268 characters of Base64.
void encodeAudioFrame(benchmark::State& state) {
    // The letter A belongs to the Base64 alphabet and needs no JSON escape, so the payload stands
    // in for real audio text.
    HelperToElectron event = HelperToElectron::Audio{42, std::string(4268, 'A')};
    for (auto _ : state) {
        auto line = NDJSON::encodeLine(event);
        // Without this the compiler could drop a result nobody reads, and the encoding with it.
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(encodeAudioFrame);

void encodeAudioLevel(benchmark::State& state) {
    HelperToElectron event = HelperToElectron::AudioLevel{0.123456789};
    for (auto _ : state) {
        auto line = NDJSON::encodeLine(event);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(encodeAudioLevel);

void encodePermissions(benchmark::State& state) {
    HelperToElectron event = HelperToElectron::Permissions{
        "req-1", PermissionState::granted, PermissionState::denied, PermissionState::notDetermined};
    for (auto _ : state) {
        auto line = NDJSON::encodeLine(event);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(encodePermissions);

void decodePing(benchmark::State& state) {
    std::string line = R"({"type":"ping","requestId":"0123456789abcdef"})";
    for (auto _ : state) {
        auto command = NDJSON::decodeLine(line);
        benchmark::DoNotOptimize(command);
    }
}
BENCHMARK(decodePing);

void decodePaste(benchmark::State& state) {
    // The text value opens in the raw literal and closes in the last one: 42 + 1000 + 2 = 1044
    // bytes.
    std::string line = R"({"type":"paste","requestId":"p-1","text":")" + std::string(1000, 'x') + "\"}";
    for (auto _ : state) {
        auto command = NDJSON::decodeLine(line);
        benchmark::DoNotOptimize(command);
    }
    // Throughput counts the whole line, the 44 bytes of JSON around the text included.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(decodePaste);

void decodeHotkeys(benchmark::State& state) {
    // Adjacent literals join without a newline, so this stays one NDJSON line.
    std::string line =
        R"({"type":"setHotkeys","config":{"pushToTalk":"rightOption","handsFreeDoubleTap":true,)"
        R"("command":"rightOption+ctrl","prompt":"rightOption+shift","minHoldMs":250}})";
    for (auto _ : state) {
        auto command = NDJSON::decodeLine(line);
        benchmark::DoNotOptimize(command);
    }
}
BENCHMARK(decodeHotkeys);

}  // namespace
