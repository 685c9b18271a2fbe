#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/AudioHardware.hpp"
#include "platform/linux/PulseAudioHardware.hpp"
#include "platform/linux/PulseCapture.hpp"
#include "platform/linux/PulseContext.hpp"
#include "platform/linux/PulseRecordStream.hpp"

namespace tolva::platform::linuxdesktop {

// What one sink plays, without the playback streams of the excluded processes, as stereo 32-bit floats
// at the sink's rate. While none of the excluded processes plays on the sink, one record stream on the
// sink's monitor carries everything; otherwise one monitor stream per other playback stream records it
// alone and the streams are mixed here. Which streams exist is kept current from the hardware's
// refreshes (a stream that starts or ends playing, an excluded process that starts or stops).
//
// Mixing: each stream's frames wait in its own queue; whenever every ready stream has frames, the common
// part is summed and delivered; a stream that lags more than `lagLimit` behind the others (paused, or
// just started) is taken as silent for what the others have, so that it never holds up the mix.
//
// Threads: start and stop on one thread (not the client library's); reconciling, mixing and the I/O
// block on the client library's thread, under the context lock.
class PulseTapCapture final : public PulseCapture {
  public:
    static constexpr std::chrono::milliseconds startTimeout{3000};
    static constexpr double lagLimitSeconds = 0.1;
    static constexpr std::uint32_t channels = 2;

    struct Target {
        std::string sinkName;
        std::uint32_t rate = 0;
        std::set<std::int32_t> excludedPids;
    };

    PulseTapCapture(PulseContext& pulse, PulseAudioHardware& hardware, Target target,
                    AudioHardware::IOBlock block);
    ~PulseTapCapture() override;

    AudioStatus start() override;
    void stop() override;

    // How the capture records at the moment, for tests: whether through the whole monitor, and how many
    // streams are open.
    struct Shape {
        bool wholeMonitor = false;
        std::size_t streams = 0;
    };
    Shape shape();

  private:
    // The key of the whole-monitor stream; others are keyed by their sink input's index.
    static constexpr std::uint32_t wholeMonitor = 0xFFFFFFFF;
    struct Source {
        PulseRecordStream stream;
        std::vector<float> queued;  // interleaved frames not yet mixed
    };

    void reconcileLocked(pa_context* context, const PulseDevices& devices);
    void openLocked(pa_context* context, std::uint32_t key, const std::string& monitorSource);
    void onPiece(std::uint32_t key, const float* samples, std::size_t frames);
    void mixLocked();
    void deliver(const float* samples, std::size_t frames);
    void settle();

    PulseContext& pulse_;
    PulseAudioHardware& hardware_;
    const Target target_;
    const AudioHardware::IOBlock block_;
    PulseAudioHardware::ObserverId observer_ = 0;

    // Under the context lock.
    bool running_ = false;
    std::map<std::uint32_t, std::unique_ptr<Source>> sources_;
    std::vector<float> mixed_;
    PulseRecordStream::Timeline timeline_;
    std::size_t lagLimitFrames_ = 0;

    std::mutex mutex_;
    std::condition_variable settledChanged_;
    std::uint64_t settles_ = 0;  // under mutex_: counts streams that became ready or failed
};

}  // namespace tolva::platform::linuxdesktop
