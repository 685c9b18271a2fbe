// Dictation capture figures on the headless desktop:
//   - warm `startCapture` -> the last pre-roll frame on the helper's standard output (real binary);
//   - a live frame's delay from the delivery of its last sample to the capture engine until its line is
//     written (in process, on the real PulseAudio engine, the capture engine and the output writer);
//   - the helper's CPU while capturing (real binary).
// Part of e2e_bench; needs the desktop of scripts/desktop-session.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "Measures.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/linux/PulseAudioEngines.hpp"
#include "platform/linux/PulseAudioHardware.hpp"
#include "platform/linux/PulseContext.hpp"
#include "support/HelperProcess.hpp"
#include "support/Tone.hpp"
#include "tolva-helper/AudioCapture.hpp"
#include "tolva-helper/AudioDevices.hpp"

namespace tolva::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A failure is reported on stderr and the measurement goes on without the tone.
void playTone(int seconds) {
    if (!integration::playTone(seconds)) {
        std::fprintf(stderr, "could not play the tone\n");
    }
}

// An engine whose tap notes when each buffer arrives, before the capture engine sees it.
class TimedEngine final : public platform::AudioEngine {
  public:
    // Owns the wrapped engine but borrows the atomic, which must outlive this object and its tap.
    TimedEngine(std::unique_ptr<platform::AudioEngine> inner, std::atomic<std::int64_t>& lastDelivery)
        : inner_(std::move(inner)), lastDelivery_(lastDelivery) {}
    platform::AudioStatus setInputDevice(platform::AudioObjectID device) override {
        return inner_->setInputDevice(device);
    }
    Format inputFormat() override { return inner_->inputFormat(); }
    void installTap(std::uint32_t frames, TapBlock block) override {
        inner_->installTap(frames, [this, block](const float* const* channels, std::uint32_t count,
                                                 std::uint32_t frameCount) {
            // Stamped before the block runs, so the capture engine's own work on the buffer is
            // part of the measured delay. The value is a raw steady-clock count, and it is atomic
            // because the line may be written on another thread.
            lastDelivery_ = Clock::now().time_since_epoch().count();
            block(channels, count, frameCount);
        });
    }
    void removeTap() override { inner_->removeTap(); }
    void start(platform::TaskRunner& queue, StartDone done) override {
        inner_->start(queue, std::move(done));
    }
    void stop() override { inner_->stop(); }
    void observeConfigurationChange(platform::TaskRunner& queue, std::function<void()> onChange) override {
        inner_->observeConfigurationChange(queue, std::move(onChange));
    }

  private:
    std::unique_ptr<platform::AudioEngine> inner_;
    std::atomic<std::int64_t>& lastDelivery_;
};

// Wraps what the inner factory creates. The engines made here share one atomic, so it holds the
// latest delivery of any of them.
class TimedEngines final : public platform::AudioEngines {
  public:
    TimedEngines(platform::AudioEngines& inner, std::atomic<std::int64_t>& lastDelivery)
        : inner_(inner), lastDelivery_(lastDelivery) {}
    std::unique_ptr<platform::AudioEngine> create() override {
        return std::make_unique<TimedEngine>(inner_.create(), lastDelivery_);
    }

  private:
    platform::AudioEngines& inner_;
    std::atomic<std::int64_t>& lastDelivery_;
};

// Reports the microphone as authorized and calls the handler back at once, so capture can start
// without a prompt; the other permissions are answered as missing.
class GrantedMicrophone final : public platform::PermissionServices {
  public:
    MicrophoneAuthorization microphoneAuthorization() override { return MicrophoneAuthorization::authorized; }
    void requestMicrophoneAccess(std::function<void(bool)> handler) override { handler(true); }
    bool accessibilityTrusted() override { return false; }
    void promptAccessibilityTrust(std::function<void()> answered) override { answered(); }
    ListenEventAccess listenEventAccess() override { return ListenEventAccess::denied; }
    void requestListenEventAccess() override {}
};

// Builds the capture chain in process, with the timing wrapper between the real engines and
// AudioCapture. The objects refer to those declared before them, so the declaration order also
// gives the right order of destruction.
void measureFrameDelay() {
    platform::linuxdesktop::PulseContext pulse;
    platform::linuxdesktop::PulseAudioHardware hardware(pulse);
    platform::linuxdesktop::PulseAudioEngines realEngines(pulse, hardware);
    hardware.waitForFirstAnswer(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    std::atomic<std::int64_t> lastDelivery{0};
    TimedEngines engines(realEngines, lastDelivery);
    GrantedMicrophone permissions;
    app::AudioDevices devices(hardware);
    platform::SerialQueue main("tolva.bench.main");

    std::mutex mutex;
    std::vector<double> delaysUs;
    app::Output output(
        [&](std::string_view line) -> std::optional<std::string> {
            if (line.find("\"type\":\"audio\"") != std::string_view::npos) {
                auto now = Clock::now().time_since_epoch().count();
                std::lock_guard lock(mutex);
                // Measured from the most recent delivery, which is taken as the one that completed
                // this frame. Nanosecond ticks divided by 1e3 give microseconds: 250,000 become
                // 250.
                delaysUs.push_back(static_cast<double>(now - lastDelivery.load()) / 1e3);
            }
            return std::nullopt;
        },
        [] {});
    auto capture = app::AudioCapture::create(output, {main, engines, devices, permissions});
    playTone(6);
    // Start and stop both run on the `main` queue that the capture was given, and sync returns
    // after the call has run there. The 6 s tone outlasts the 5 s of capture between them.
    main.sync([&] { capture->start(std::nullopt); });
    std::this_thread::sleep_for(5s);
    main.sync([&] { capture->stop(); });
    // Lines still queued are written before the delays are read.
    output.flush();
    std::lock_guard lock(mutex);
    // Both ends are cut only when something remains between them: three delays leave one, two stay
    // as they are.
    if (delaysUs.size() > 2) {
        delaysUs.pop_back();  // the tail, written by stop, not by a delivery
        delaysUs.erase(delaysUs.begin());
    }
    std::printf("live frame: delivery -> line written   p50 %7.1f us   p99 %7.1f us   (%zu frames)\n",
                percentile(delaysUs, 0.5), percentile(delaysUs, 0.99), delaysUs.size());
}

void measureWarmStart(Display* display, int runs) {
    constexpr unsigned rightAlt = 108;
    integration::HelperProcess helper;
    // Takes the helper's first three lines off the pipe; otherwise the read that waits for pttDown
    // below would return one of them.
    for (int i = 0; i < 3; ++i) {
        helper.readLine();
    }
    helper.writeLine(R"({"type":"setHotkeys","config":{"pushToTalk":"rightOption"}})");
    // The fixed pauses add up to 0.7 s a run, so 10 runs need 7 s plus the answers' time, against
    // a tone of 12 s.
    playTone(runs + 2);
    std::vector<double> latencyMs;
    for (int run = 0; run < runs; ++run) {
        XTestFakeKeyEvent(display, rightAlt, True, CurrentTime);
        // Xlib buffers requests. Without the flush the key press could stay in this process while
        // the next line waits for its effect.
        XFlush(display);
        helper.readLine();  // pttDown: the microphone is warming
        std::this_thread::sleep_for(500ms);
        auto sent = Clock::now();
        helper.writeLine(R"({"type":"startCapture"})");
        int audio = 0;
        // The third audio line is taken as the last pre-roll frame. Lines of other types are read
        // past and add 0.
        while (audio < 3) {
            auto line = helper.readLine();
            if (!line) {
                std::fprintf(stderr, "no pre-roll\n");
                return;
            }
            audio += line->find("\"type\":\"audio\"") != std::string::npos;
        }
        latencyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        XTestFakeKeyEvent(display, rightAlt, False, CurrentTime);
        XFlush(display);
        helper.writeLine(R"({"type":"stopCapture"})");
        // Reads off the rest of this run until captureStopped, or until a second passes without a
        // line. Audio lines left over would be mistaken for the next run's pttDown or counted in
        // its pre-roll.
        while (auto line = helper.readLine(1s)) {
            if (line->find("captureStopped") != std::string::npos) {
                break;
            }
        }
        std::this_thread::sleep_for(200ms);
    }
    std::printf("warm startCapture -> last pre-roll frame   p50 %6.2f ms   max %6.2f ms   (%d starts)\n",
                percentile(latencyMs, 0.5), percentile(latencyMs, 1.0), runs);
}

void measureCaptureCpu(int seconds) {
    integration::HelperProcess helper;
    for (int i = 0; i < 3; ++i) {
        helper.readLine();
    }
    playTone(seconds + 2);
    helper.writeLine(R"({"type":"startCapture"})");
    std::atomic<bool> reading = true;
    // Keeps emptying the helper's output, because a full pipe would block its writes and distort
    // the CPU figure. The loop ends when `reading` is cleared or when 200 ms pass without a line.
    std::thread reader([&] {
        while (reading && helper.readLine(200ms)) {
        }
    });
    // Leaves the start of the capture out of the measured span.
    std::this_thread::sleep_for(1s);
    double before = cpuSeconds(helper.pid());
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Divides by the time that really passed, not by the requested seconds: 0.05 CPU seconds over
    // 10 s give 0.005, printed as 0.500 %.
    double cpu =
        (cpuSeconds(helper.pid()) - before) / std::chrono::duration<double>(Clock::now() - start).count();
    // Cleared before the join, which would otherwise last as long as lines keep coming.
    reading = false;
    reader.join();
    std::printf("CPU while capturing                     %.3f %% of a core over %d s\n", cpu * 100, seconds);
}

}  // namespace

void measureCapture() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || std::getenv("PULSE_SERVER") == nullptr) {
        std::printf("capture                 (skipped: needs the desktop of scripts/desktop-session)\n");
        return;
    }
    // This is the one measurement that sends key presses, so the display is closed right after it.
    measureWarmStart(display, 10);
    XCloseDisplay(display);
    measureFrameDelay();
    measureCaptureCpu(10);
}

}  // namespace tolva::bench
