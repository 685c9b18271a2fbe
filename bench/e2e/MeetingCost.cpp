// What recording a meeting costs: CPU and resident memory of the helper recording both channels with live
// streaming on (a tone on the virtual microphone, another on the speakers), beside the ffmpeg command line
// that records the same two sources to AAC files; and the time one tick takes on the recorder's queue,
// measured in process on the same sound server.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Measures.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/linux/FfmpegAudioFileEncoder.hpp"
#include "platform/linux/ProcSystemInfo.hpp"
#include "platform/linux/PulseAudioHardware.hpp"
#include "platform/linux/PulseContext.hpp"
#include "platform/linux/PulseProcessTaps.hpp"
#include "support/HelperProcess.hpp"
#include "tolva-helper/AudioDevices.hpp"
#include "tolva-helper/AudioProcesses.hpp"
#include "tolva-helper/MeetingRecorder.hpp"
#include "tolva-helper/Output.hpp"

// Puts a meeting recorder under load from two steady tones and prints what it costs. One call
// starts the tones, then runs three measurements in turn: the helper as a child process, ffmpeg as
// a child process, and a recorder built inside this process. Both children go through the same
// sampling function, so their figures are comparable. The in-process run wraps the recorder's
// queue to time its ticks. The tones have to outlast all three runs, and the recordings are
// deleted at the end.
extern char** environ;

namespace tolva::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Stays all zero when the process could not be spawned, which the caller takes as nothing to
// compare with.
struct Cost {
    double cpuPercent = 0;
    double rssMB = 0;
};

// CPU over `seconds` after a second of settling, and the resident memory at the end.
Cost measure(pid_t pid, int seconds) {
    // The CPU counter is first read after this pause, so the cost of starting up stays out of the
    // figure.
    std::this_thread::sleep_for(1s);
    const double before = cpuSeconds(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Divides by the time that really passed, since a sleep may overrun: 0.5 s of CPU over 10 s
    // gives 5 %. Threads are summed, so several busy ones can exceed 100 %.
    const double cpu =
        (cpuSeconds(pid) - before) / std::chrono::duration<double>(Clock::now() - start).count();
    return {cpu * 100, static_cast<double>(rssKilobytes(pid)) / 1024};
}

// Tones for the length of the measurement: 440 Hz into the virtual microphone, 880 Hz to the speakers.
void playTones(int seconds) {
    const auto length = std::to_string(seconds + 4);
    // The trailing & lets the shell return at once; the pipeline ends by itself when the tone
    // does. Raw samples carry no header, so rate, channels and format must match on both sides of
    // the pipe.
    std::system(("sox -q -n -t raw -r 48000 -c 1 -e floating-point -b 32 - synth " + length +
                 " sine 440 gain -6 | pacat -p -d micsink --rate=48000 --channels=1 --format=float32le --raw "
                 "--latency-msec=20 >/dev/null 2>&1 &")
                    .c_str());
    std::system(("(sox -q -n -r 48000 -c 2 -t wav - synth " + length +
                 " sine 880 gain -6 | paplay -d spk --latency-msec=20) >/dev/null 2>&1 &")
                    .c_str());
}

Cost helperCost(int seconds, const std::string& dir) {
    integration::HelperProcess helper;
    // Takes the three start-up lines first, so they are not counted as meeting events.
    for (int i = 0; i < 3; ++i) {
        helper.readLine();
    }
    // The path enters the JSON unescaped, so it must contain no quote or backslash.
    helper.writeLine(R"({"type":"startMeeting","requestId":"b","meetingId":"bench","dir":")" + dir +
                     R"(","live":true})");
    // The host reads every event, live chunks included.
    std::atomic<bool> reading = true;
    std::atomic<long> lines = 0;
    // The 100 ms timeout makes the loop look at the flag regularly, so the join below returns soon
    // after it is cleared.
    std::thread reader([&] {
        while (reading) {
            if (helper.readLine(100ms)) {
                ++lines;
            }
        }
    });
    const auto cost = measure(helper.pid(), seconds);
    reading = false;
    // The reader must be finished before this thread reads the same output with readAll.
    reader.join();
    helper.writeLine(R"({"type":"stopMeeting","requestId":"s"})");
    helper.closeStdin();
    helper.readAll();
    helper.waitForExit();
    // Counts what the reader thread got, without the lines drained after the stop.
    std::printf("  (%ld events read)\n", lines.load());
    return cost;
}

Cost ffmpegCost(int seconds, const std::string& dir) {
    // With exec, ffmpeg replaces the shell and keeps its pid, so the sampling and the SIGINT reach
    // ffmpeg itself. The directory is unquoted and must hold no spaces.
    const std::string command =
        "exec ffmpeg -nostdin -loglevel error -y -f pulse -i mic -f pulse -i spk.monitor "
        "-map 0 -ac 1 -ar 16000 -c:a aac -b:a 32k " +
        dir + "/ffmpeg-mic.aac -map 1 -ac 1 -ar 16000 -c:a aac -b:a 32k " + dir + "/ffmpeg-system.aac";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        return {};
    }
    const auto cost = measure(pid, seconds);
    ::kill(pid, SIGINT);
    ::waitpid(pid, nullptr, 0);
    return cost;
}

// Runs every task of a serial queue and keeps how long each 200 ms timer task took: the recorder's ticks.
class TimedQueue final : public platform::TaskRunner {
  public:
    void post(platform::Task task) override { queue_.post(std::move(task)); }
    platform::TimerId postDelayed(std::chrono::nanoseconds delay, platform::Task task) override {
        // Ticks are recognised by their delay alone; timers with another delay run untimed.
        if (delay != app::MeetingRecorder::tickInterval) {
            return queue_.postDelayed(delay, std::move(task));
        }
        // The clock starts when the task begins, so time spent waiting in the queue is not
        // counted.
        return queue_.postDelayed(delay, [this, task = std::move(task)] {
            const auto start = Clock::now();
            task();
            std::lock_guard lock(mutex_);
            ticksUs_.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        });
    }
    void cancel(platform::TimerId id) override { queue_.cancel(id); }
    void sync(platform::Task task) { queue_.sync(std::move(task)); }
    std::vector<double> ticks() {
        std::lock_guard lock(mutex_);
        return ticksUs_;
    }

  private:
    std::mutex mutex_;
    std::vector<double> ticksUs_;
    // Declared last so that it is destroyed first, while the mutex and the vector its tasks use
    // still exist.
    platform::SerialQueue queue_{"tolva.helper.meeting"};
};

// Fixed answers that need no user: microphone access is granted, and callbacks run within the call
// itself.
class Authorized final : public platform::PermissionServices {
  public:
    MicrophoneAuthorization microphoneAuthorization() override { return MicrophoneAuthorization::authorized; }
    void requestMicrophoneAccess(std::function<void(bool)> handler) override { handler(true); }
    bool accessibilityTrusted() override { return false; }
    void promptAccessibilityTrust(std::function<void()> answered) override { answered(); }
    ListenEventAccess listenEventAccess() override { return ListenEventAccess::unknown; }
    void requestListenEventAccess() override {}
};

std::vector<double> tickDurations(int seconds, const std::string& dir) {
    platform::linuxdesktop::PulseContext pulse;
    platform::linuxdesktop::PulseAudioHardware hardware(pulse);
    platform::linuxdesktop::PulseProcessTaps taps(pulse, hardware);
    platform::linuxdesktop::FfmpegAudioFileEncoder encoder;
    platform::linuxdesktop::ProcSystemInfo system;
    hardware.waitForFirstAnswer(Clock::now() + 5s);
    Authorized permissions;
    app::AudioDevices devices(hardware);
    app::AudioProcesses processes(hardware, system);
    // Drops every line, so the tick times include no real output.
    app::Output out([](std::string_view) -> std::optional<std::string> { return std::nullopt; }, [] {});
    TimedQueue queue;
    auto recorder = app::MeetingRecorder::create(
        out, {hardware, taps, encoder, permissions, devices, processes, queue,
              [&queue](platform::Task task) { queue.sync(std::move(task)); }, std::nullopt});
    recorder->start("b", "ticks", dir, std::nullopt, true);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Durations are read only after stop and shutdown; 10 s of recording gives about 50 of them.
    recorder->stop("s");
    recorder->shutdown();
    out.flush();
    return queue.ticks();
}

}  // namespace

void measureMeeting(int seconds) {
    const std::string dir =
        std::filesystem::temp_directory_path() / ("tolva-meeting-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // For 10 s this asks for 42 s, and playTones adds 4. The runs need about 32 s plus start and
    // stop times.
    playTones(3 * seconds + 12);
    std::this_thread::sleep_for(500ms);

    const auto helper = helperCost(seconds, dir + "/helper");
    const auto ffmpeg = ffmpegCost(seconds, dir);
    auto ticks = tickDurations(seconds, dir + "/ticks");
    std::printf("meeting, both channels, live on, over %d s:\n", seconds);
    std::printf("  helper CPU            %6.2f %% of a core   RSS %6.1f MB\n", helper.cpuPercent,
                helper.rssMB);
    std::printf(
        "  ffmpeg CPU            %6.2f %% of a core   RSS %6.1f MB   (-f pulse mic, spk.monitor -> 2 x "
        "aac)\n",
        ffmpeg.cpuPercent, ffmpeg.rssMB);
    // Guards the divisions, and also skips the ratio when memory was unreadable, as -1 kB becomes
    // a small negative number.
    if (ffmpeg.cpuPercent > 0 && ffmpeg.rssMB > 0) {
        std::printf("  helper / ffmpeg       CPU %.2f   RSS %.2f   (targets <= 0.25 and <= 0.5)\n",
                    helper.cpuPercent / ffmpeg.cpuPercent, helper.rssMB / ffmpeg.rssMB);
    }
    // With 50 ticks, p99 takes index 48 of the sorted values, the second longest; 1.0 takes the
    // longest.
    std::printf("  tick on the queue     p50 %6.1f us   p99 %6.1f us   max %6.1f us   (%zu ticks)\n",
                percentile(ticks, 0.5), percentile(ticks, 0.99), percentile(ticks, 1.0), ticks.size());
    std::filesystem::remove_all(dir);
}

}  // namespace tolva::bench
