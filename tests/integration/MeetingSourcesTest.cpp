// The meeting's audio sources on the headless desktop's sound server: device I/O of the virtual
// microphone through IOProcCapture, process objects of real players and recorders, and the system tap
// recording what the speakers play without the processes of the application itself, switching between
// one monitor stream and one stream per other player as the application's own players come and go.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/ProcSystemInfo.hpp"
#include "platform/linux/PulseAudioHardware.hpp"
#include "platform/linux/PulseContext.hpp"
#include "platform/linux/PulseProcessTaps.hpp"
#include "support/Eventually.hpp"
#include "support/Tone.hpp"
#include "tolva-helper/AudioDevices.hpp"
#include "tolva-helper/AudioProcesses.hpp"
#include "tolva-helper/IOProcCapture.hpp"
#include "tolva-helper/SystemTap.hpp"

extern char** environ;

namespace tolva::integration {
namespace {

using namespace std::chrono_literals;
using platform::AudioObjectID;
using platform::linuxdesktop::PulseAudioHardware;
using platform::linuxdesktop::PulseContext;
using platform::linuxdesktop::PulseProcessTaps;
namespace audio = platform::audio;

std::uint64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

// The process table as the helper sees it when the test process is its host: the test's children are the
// host's children, whose audio is the application's own.
class HostedSystemInfo final : public platform::SystemInfo {
  public:
    std::int32_t selfPid() override { return table_.selfPid(); }
    std::int32_t parentPid() override { return table_.selfPid(); }
    std::int32_t parentOf(std::int32_t pid) override { return table_.parentOf(pid); }
    std::optional<std::string> executablePath(std::int32_t pid) override {
        return table_.executablePath(pid);
    }

  private:
    platform::linuxdesktop::ProcSystemInfo table_;
};

// A child process of the test, killed and reaped when the test is done with it.
class Child {
  public:
    explicit Child(const std::string& command) {
        // exec, so that the child's own pid is the player's (the last command of a pipeline).
        const std::string exec = "exec " + command;
        const char* argv[] = {"/bin/sh", "-c", exec.c_str(), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ),
                  0);
    }
    ~Child() { stop(); }
    std::int32_t pid() const { return pid_; }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

  private:
    pid_t pid_ = 0;
};

// A command that plays a stereo sine at half scale to the speakers: one process, the player itself.
std::string tone(double seconds, int hertz) {
    const std::string file = testing::TempDir() + "tone-" + std::to_string(hertz) + "-" +
                             std::to_string(static_cast<int>(seconds * 1000)) + ".wav";
    const std::string make = "sox -q -n -r 48000 -c 2 " + file + " synth " + std::to_string(seconds) +
                             " sine " + std::to_string(hertz) + " gain -6";
    EXPECT_EQ(std::system(make.c_str()), 0) << make;
    return "paplay -d spk --latency-msec=20 " + file;
}

// The power of `samples` at `hertz` (Goertzel), normalised by the length.
double power(const std::vector<float>& samples, double rate, double hertz) {
    const double w = 2 * std::numbers::pi * hertz / rate;
    double s1 = 0, s2 = 0;
    for (float sample : samples) {
        double s0 = sample + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / double(samples.size() * samples.size());
}

class MeetingSources : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("PULSE_SERVER") == nullptr) {
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop-session)";
        }
        hardware.waitForFirstAnswer(std::chrono::steady_clock::now() + 5s);
    }

    // The process object of `pid`, once the sound server shows it.
    AudioObjectID processOf(std::int32_t pid) {
        AudioObjectID found = 0;
        eventually([&] {
            for (auto object : processes.objects()) {
                if (processes.pid(object) == pid) {
                    found = object;
                }
            }
            return found != 0;
        });
        return found;
    }
    template <typename Number>
    std::optional<Number> number(AudioObjectID object, std::uint32_t selector) {
        Number value{};
        std::uint32_t written = 0;
        auto status = hardware.propertyData(object, {selector, audio::scopeGlobal, 0},
                                            std::as_writable_bytes(std::span(&value, 1)), written);
        return status == 0 && written == sizeof value ? std::optional(value) : std::nullopt;
    }
    std::vector<float> samples(const std::vector<app::MeetingChunk>& chunks) {
        std::vector<float> all;
        for (const auto& chunk : chunks) {
            all.insert(all.end(), chunk.samples.begin(), chunk.samples.end());
        }
        return all;
    }

    PulseContext pulse;
    PulseAudioHardware hardware{pulse};
    PulseProcessTaps taps{pulse, hardware};
    HostedSystemInfo system;
    app::AudioProcesses processes{hardware, system};
    app::AudioDevices devices{hardware};
    app::MeetingInbox inbox;
};

TEST_F(MeetingSources, IOProcCaptureRecordsTheVirtualMicrophonesTone) {
    auto mic = devices.deviceID("mic");
    ASSERT_TRUE(mic);
    auto rate = number<double>(*mic, audio::nominalSampleRate);
    ASSERT_TRUE(rate && *rate > 0);
    auto capture = app::IOProcCapture::create(hardware, {*mic, *rate, 7, 0}, inbox);
    ASSERT_TRUE(capture.ok()) << capture.error().description();
    const auto started = monotonicNow();
    ASSERT_TRUE(playTone(1.5, 440));
    std::vector<app::MeetingChunk> chunks;
    eventually(
        [&] {
            for (auto& chunk : inbox.takeAll()) {
                chunks.push_back(std::move(chunk));
            }
            return samples(chunks).size() > static_cast<std::size_t>(*rate * 2.2);
        },
        6s);
    (*capture)->stop();
    ASSERT_FALSE(chunks.empty());
    // Each chunk follows on from the one before within the timeline's tolerance (0.1 s).
    std::optional<double> followsAt;
    for (const auto& chunk : chunks) {
        EXPECT_EQ(chunk.rate, *rate);
        EXPECT_EQ(chunk.generation, 7);
        const double at = double(chunk.hostTime) / 1e9;
        EXPECT_GT(at, double(started) / 1e9 - 1) << "on the monotonic clock";
        if (followsAt) {
            EXPECT_NEAR(at, *followsAt, 0.1);
        }
        followsAt = at + double(chunk.samples.size()) / *rate;
    }
    auto all = samples(chunks);
    EXPECT_GT(power(all, *rate, 440), 100 * power(all, *rate, 1000));
    inbox.takeAll();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(inbox.takeAll().empty()) << "nothing after stop";
}

TEST_F(MeetingSources, ProcessObjectsAreThePlayersAndRecordersWithTheirPidsBinariesAndParents) {
    Child recorder("parecord -d mic --raw /dev/null");
    Child player(tone(30, 440));
    auto recording = processOf(recorder.pid());
    auto playing = processOf(player.pid());
    ASSERT_NE(recording, 0u);
    ASSERT_NE(playing, 0u);
    EXPECT_NE(recording, playing);

    EXPECT_EQ(number<std::uint32_t>(recording, audio::processIsRunningInput), 1u);
    EXPECT_EQ(number<std::uint32_t>(playing, audio::processIsRunningInput), 0u);
    auto mic = devices.deviceID("mic");
    EXPECT_EQ(number<AudioObjectID>(recording, audio::processDevices), mic);
    EXPECT_THAT(processes.executablePath(recorder.pid()), testing::Optional(testing::EndsWith("/pacat")));
    EXPECT_EQ(system.parentOf(player.pid()), ::getpid());

    // Both are children of the host: the application's own.
    auto own = processes.tolvaPids();
    EXPECT_TRUE(own.contains(recorder.pid()));
    EXPECT_TRUE(own.contains(player.pid()));
    EXPECT_THAT(app::SystemTap::tolvaProcessObjects(hardware, processes),
                testing::IsSupersetOf({recording, playing}));

    recorder.stop();
    EXPECT_TRUE(eventually([&] { return !number<std::int32_t>(recording, audio::processPID); }))
        << "a process whose streams are gone is no process object";
}

TEST_F(MeetingSources, TheTapRecordsWhatOthersPlayAndLeavesOutTheApplicationsOwnPlayers) {
    // The host's child plays 1000 Hz before the tap is made, so that the tap excludes it.
    Child own(tone(30, 1000));
    ASSERT_NE(processOf(own.pid()), 0u);
    auto tap = app::SystemTap::create({hardware, taps, processes}, 2, inbox);
    ASSERT_TRUE(tap.ok()) << tap.error().message;
    EXPECT_THAT((*tap)->excluded(), testing::Contains(processOf(own.pid())));
    inbox.takeAll();

    // Someone else's 440 Hz: started through a shell that exits, so that it is nobody's child here.
    ASSERT_EQ(std::system(("(" + tone(2, 440) + ") >/dev/null 2>&1 &").c_str()), 0);
    std::vector<app::MeetingChunk> chunks;
    double rate = 0;
    eventually(
        [&] {
            for (auto& chunk : inbox.takeAll()) {
                rate = chunk.rate;
                chunks.push_back(std::move(chunk));
            }
            return rate > 0 && samples(chunks).size() > static_cast<std::size_t>(rate * 2.5);
        },
        8s);
    (*tap)->destroy();
    ASSERT_GT(rate, 0);
    auto all = samples(chunks);
    const double heard = power(all, rate, 440);
    const double left = power(all, rate, 1000);
    EXPECT_GT(heard, 1e-4) << "the other player's tone is there";
    EXPECT_LT(left, heard / 100) << "the own player's tone is not";
}

// A playback stream of the test process itself, the host: silence to the speakers.
class OwnPlayback {
  public:
    explicit OwnPlayback(PulseContext& pulse) : pulse_(pulse) {
        pulse_.withLock([this](pa_context* context) {
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 2};
            stream_ = pa_stream_new(context, "host sound", &spec, nullptr);
            pa_stream_set_write_callback(
                stream_,
                [](pa_stream* stream, std::size_t bytes, void*) {
                    std::vector<std::byte> silence(bytes);
                    pa_stream_write(stream, silence.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
                },
                nullptr);
            pa_stream_connect_playback(stream_, "spk", nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr);
        });
    }
    ~OwnPlayback() {
        pulse_.withLock([this](pa_context*) { PulseContext::releaseStreamLocked(stream_); });
    }

  private:
    PulseContext& pulse_;
    pa_stream* stream_ = nullptr;
};

TEST_F(MeetingSources, TheTapSwitchesBetweenTheMonitorAndPerPlayerStreamsAsOwnPlayersComeAndGo) {
    auto shapeIs = [&](bool whole, std::size_t streams) {
        std::vector<platform::linuxdesktop::PulseTapCapture::Shape> shapes;
        bool reached = eventually([&] {
            shapes = taps.shapes();
            return shapes.size() == 1 && shapes[0].wholeMonitor == whole && shapes[0].streams == streams;
        });
        if (!reached && !shapes.empty()) {
            ADD_FAILURE() << "the tap records " << (shapes[0].wholeMonitor ? "the monitor" : "per player")
                          << " in " << shapes[0].streams << " streams";
        }
        return reached;
    };
    auto own = std::make_unique<OwnPlayback>(pulse);
    ASSERT_NE(processOf(::getpid()), 0u);
    auto tap = app::SystemTap::create({hardware, taps, processes}, 1, inbox);
    ASSERT_TRUE(tap.ok()) << tap.error().message;
    EXPECT_TRUE(shapeIs(false, 0)) << "only the host plays: nothing to record";

    {
        Child other(tone(30, 440));
        EXPECT_TRUE(shapeIs(false, 1)) << "one stream for the other player";
        own.reset();
        EXPECT_TRUE(shapeIs(true, 1)) << "no own player: the sink's monitor";
        own = std::make_unique<OwnPlayback>(pulse);
        EXPECT_TRUE(shapeIs(false, 1)) << "an own player again";
        ASSERT_TRUE(eventually([&] { return !inbox.takeAll().empty(); })) << "and audio keeps coming";
    }
    EXPECT_TRUE(shapeIs(false, 0));
    own.reset();
    EXPECT_TRUE(shapeIs(true, 1));
    (*tap)->destroy();
    EXPECT_TRUE(taps.shapes().empty());
}

}  // namespace
}  // namespace tolva::integration
