// The whole dictation path for one microphone buffer, as the capture engine drives it: 1024 frames of
// stereo float -> mono -> 16 kHz -> int16 -> 100 ms frames, each frame as Base64, plus the level readings.
#include <benchmark/benchmark.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "AllocationCounter.hpp"
#include "helper/audio/CapturePipeline.hpp"
#include "helper/audio/Downmix.hpp"
#include "helper/audio/PCM.hpp"

namespace tolva::helper::audio {
namespace {

constexpr std::size_t bufferFrames = 1024;

// A second of a two-tone stereo signal, played in a loop one buffer at a time.
std::vector<float> tone(double rate, double hertz, std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * hertz * static_cast<double>(i) / rate));
    }
    return samples;
}

void BM_DictationPath(benchmark::State& state) {
    const auto rate = static_cast<double>(state.range(0));
    const auto sourceLength = static_cast<std::size_t>(rate) / bufferFrames * bufferFrames;
    const auto left = tone(rate, 440, sourceLength);
    const auto right = tone(rate, 660, sourceLength);

    CapturePipeline pipeline(rate);
    pipeline.startCapturing();
    std::vector<float> mono;
    CapturePipeline::Output output;
    std::string base64;
    double levelSum = 0;
    std::size_t at = 0;
    auto runBuffer = [&] {
        const std::span<const float> channels[] = {std::span(left).subspan(at, bufferFrames),
                                                   std::span(right).subspan(at, bufferFrames)};
        at = (at + bufferFrames) % sourceLength;
        mono.clear();
        Downmix::mono(channels, mono);
        pipeline.push(mono, output);
        for (const auto frame : output.frames) {
            base64.clear();
            PCM::appendBase64(frame, base64);
            benchmark::DoNotOptimize(base64.data());
        }
        for (double level : output.levels) {
            levelSum += level;
        }
    };
    // Reserve-once warm-up: the first buffers size the reused storage; steady state starts after.
    for (int i = 0; i < 64; ++i) {
        runBuffer();
    }

    const std::uint64_t allocationsBefore = tolva::bench::AllocationCounter::count();
    for (auto _ : state) {
        runBuffer();
    }
    const std::uint64_t allocations = tolva::bench::AllocationCounter::count() - allocationsBefore;
    benchmark::DoNotOptimize(levelSum);

    const double audioSeconds = static_cast<double>(state.iterations()) * bufferFrames / rate;
    // Audio seconds per CPU second of this single thread: the realtime factor of one core.
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["allocs/iter"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DictationPath)->Arg(48000)->Arg(44100)->ArgName("inputRate");

}  // namespace
}  // namespace tolva::helper::audio
