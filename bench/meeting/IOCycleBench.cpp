// The work of one device I/O cycle of a meeting capture, as IOProcCapture does it on the device's I/O
// thread: the mono mix of the cycle's buffers and one locked append to the inbox. The recorder's side
// (taking everything out) runs every 64 cycles, as its 200 ms tick would at 48 kHz in 1024-frame cycles.

#include <benchmark/benchmark.h>

#include <vector>

#include "platform/AudioHardware.hpp"
#include "tolva-helper/IOProcCapture.hpp"

namespace {

using namespace tolva;
namespace audio = platform::audio;

// Only the host clock is read during a cycle.
class ClockOnly final : public platform::AudioHardware {
  public:
    platform::AudioStatus propertyDataSize(platform::AudioObjectID, const platform::AudioPropertyAddress&,
                                           std::uint32_t&) override {
        return audio::unknownProperty;
    }
    platform::AudioStatus propertyData(platform::AudioObjectID, const platform::AudioPropertyAddress&,
                                       std::span<std::byte>, std::uint32_t&) override {
        return audio::unknownProperty;
    }
    platform::AudioStatus propertyString(platform::AudioObjectID, const platform::AudioPropertyAddress&,
                                         std::optional<std::string>&) override {
        return audio::unknownProperty;
    }
    platform::AudioStatus qualifiedPropertyData(platform::AudioObjectID,
                                                const platform::AudioPropertyAddress&,
                                                std::span<const std::byte>, std::span<std::byte>,
                                                std::uint32_t&) override {
        return audio::unknownProperty;
    }
    ListenerId addPropertyListener(platform::AudioObjectID, const platform::AudioPropertyAddress&,
                                   platform::TaskRunner&, std::function<void()>) override {
        return 0;
    }
    void removePropertyListener(ListenerId) override {}
    platform::AudioStatus createIOProc(platform::AudioObjectID, IOBlock, IOProcID&) override {
        return audio::unknownProperty;
    }
    platform::AudioStatus startIOProc(platform::AudioObjectID, IOProcID) override { return 0; }
    platform::AudioStatus stopIOProc(platform::AudioObjectID, IOProcID) override { return 0; }
    platform::AudioStatus destroyIOProc(platform::AudioObjectID, IOProcID) override { return 0; }
    std::uint64_t currentHostTime() override { return ++now_; }

  private:
    std::uint64_t now_ = 0;
};

// Arguments: frames per cycle, channels per buffer, buffers, takeLastChannels.
void ioCycle(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const auto channels = static_cast<std::uint32_t>(state.range(1));
    const auto count = static_cast<std::size_t>(state.range(2));
    std::vector<std::vector<float>> data(count, std::vector<float>(frames * channels, 0.25f));
    std::vector<platform::AudioBuffer> buffers;
    for (const auto& samples : data) {
        buffers.push_back(
            {channels, static_cast<std::uint32_t>(samples.size() * sizeof(float)), samples.data()});
    }
    ClockOnly hardware;
    app::MeetingInbox inbox;
    const app::IOProcCapture::Settings settings{0x100, 48000, 1, state.range(3)};
    const platform::AudioTimeStamp time{1, audio::timeStampHostTimeValid};
    std::size_t cycles = 0;
    for (auto _ : state) {
        app::IOProcCapture::capture(hardware, settings, inbox, buffers, time);
        if (++cycles % 64 == 0) {
            state.PauseTiming();
            benchmark::DoNotOptimize(inbox.takeAll());
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}
BENCHMARK(ioCycle)
    ->ArgNames({"frames", "ch", "buffers", "takeLast"})
    ->Args({1024, 2, 1, 2})  // the system tap: one stereo buffer
    ->Args({1024, 1, 1, 0})  // a mono microphone
    ->Args({1024, 1, 2, 0})  // two non-interleaved mono buffers
    ->Args({256, 2, 1, 2})   // a small server piece
    ->Args({4096, 2, 1, 2});

}  // namespace
