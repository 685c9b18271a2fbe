// The meeting path of one device I/O cycle: 512 frames of 48 kHz stereo mixed to mono (on the device's
// real-time thread), resampled to 16 kHz and cut into 250 ms live chunks (on the recorder's queue), each
// step returning fresh lists the way the recorder uses them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "AllocationCounter.hpp"
#include "helper/audio/Resampler.hpp"
#include "helper/meeting/InterleavedMix.hpp"
#include "helper/meeting/LiveChunker.hpp"

namespace tolva::helper::meeting {
namespace {

constexpr double deviceRate = 48000;
constexpr std::size_t cycleFrames = 512;

// One I/O cycle of a stereo device: a 440 Hz tone on the left, 660 Hz on the right.
std::vector<float> stereoCycle() {
    std::vector<float> samples(cycleFrames * 2);
    for (std::size_t frame = 0; frame < cycleFrames; ++frame) {
        const double t = static_cast<double>(frame) / deviceRate;
        samples[frame * 2] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t));
        samples[frame * 2 + 1] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 660 * t));
    }
    return samples;
}

// Runs `cycle` once per iteration after a warm-up that lets reused storage reach its steady size, and
// reports the realtime factor of one core (device audio seconds per CPU second) and allocations per cycle.
template <class Cycle>
void measureCycles(benchmark::State& state, Cycle cycle) {
    for (int i = 0; i < 64; ++i) {
        cycle();
    }
    const std::uint64_t allocationsBefore = tolva::bench::AllocationCounter::count();
    for (auto _ : state) {
        cycle();
    }
    const std::uint64_t allocations = tolva::bench::AllocationCounter::count() - allocationsBefore;
    const double audioSeconds = static_cast<double>(state.iterations()) * cycleFrames / deviceRate;
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["allocs/iter"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_MeetingPathPerCycle(benchmark::State& state) {
    const std::vector<float> samples = stereoCycle();
    const InterleavedMix::Buffer buffers[] = {{samples, 2}};
    audio::Resampler resampler(deviceRate, MeetingFormat::sampleRate);
    LiveChunker chunker(true);
    measureCycles(state, [&] {
        std::vector<float> mono = InterleavedMix::mono(buffers, 0);
        std::vector<float> resampled = resampler.process(mono);
        std::vector<Chunk> chunks = chunker.push(resampled);
        benchmark::DoNotOptimize(chunks.data());
    });
}
BENCHMARK(BM_MeetingPathPerCycle);

// The real-time part alone: what runs on the device's I/O thread.
void BM_InterleavedMixStereo(benchmark::State& state) {
    const std::vector<float> samples = stereoCycle();
    const InterleavedMix::Buffer buffers[] = {{samples, 2}};
    measureCycles(state, [&] {
        std::vector<float> mono = InterleavedMix::mono(buffers, 2);
        benchmark::DoNotOptimize(mono.data());
    });
}
BENCHMARK(BM_InterleavedMixStereo);

// The chunker alone, fed what one cycle resamples to (512 frames at 48 kHz are 170 or 171 at 16 kHz).
void BM_LiveChunkerPerCycle(benchmark::State& state) {
    const std::vector<float> mono(171, 0.25f);
    const std::span<const float> cycles[] = {std::span(mono), std::span(mono).first(170)};
    LiveChunker chunker(true);
    std::size_t cycle = 0;
    measureCycles(state, [&] {
        std::vector<Chunk> chunks = chunker.push(cycles[cycle++ % 3 == 0 ? 1 : 0]);
        benchmark::DoNotOptimize(chunks.data());
    });
}
BENCHMARK(BM_LiveChunkerPerCycle);

}  // namespace
}  // namespace tolva::helper::meeting
