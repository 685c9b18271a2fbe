// Meetings recorded by the real helper on the headless desktop: a tone on the virtual microphone and
// another played to the speakers by a process that is not the host's, checked in the files with ffprobe
// and ffmpeg, in the live chunks and in the levels; a requested microphone that goes away, a new default
// sink, and a helper killed mid-meeting.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "helper/ipc/NDJSON.hpp"
#include "support/HelperProcess.hpp"
#include "support/Tone.hpp"

namespace tolva::integration {
namespace {

using namespace std::chrono_literals;
using helper::ipc::HelperToElectron;
using helper::ipc::MeetingChannel;
using testing::HasSubstr;

// What a shell command printed, and whether it exited with 0.
std::pair<std::string, bool> run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {"", false};
    }
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, read);
    }
    return {output, ::pclose(pipe) == 0};
}

// Plays a stereo sine to the speakers from a process that is nobody's child here: the shell that starts
// it exits at once, so the player is not one of the host's (this test's) processes, whose sound the
// meeting leaves out.
void playUnrelated(double seconds, int hertz) {
    const std::string file = testing::TempDir() + "meeting-tone-" + std::to_string(hertz) + ".wav";
    const std::string make = "sox -q -n -r 48000 -c 2 " + file + " synth " + std::to_string(seconds) +
                             " sine " + std::to_string(hertz) + " gain -6";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    ASSERT_EQ(std::system(("(paplay -d spk --latency-msec=20 " + file + ") >/dev/null 2>&1 &").c_str()), 0);
}

// The file decoded to 16 kHz mono floats.
std::vector<float> decode(const std::string& path) {
    auto [bytes, ok] = run("ffmpeg -v error -i '" + path + "' -f f32le -ac 1 -ar 16000 - 2>/dev/null");
    EXPECT_TRUE(ok) << path << " does not decode";
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The stream's and the container's entries as ffprobe prints them ("codec_name" -> "aac", ...).
std::map<std::string, std::string> probe(const std::string& path) {
    auto [text, ok] =
        run("ffprobe -v error -show_entries "
            "stream=codec_name,profile,sample_rate,channels:format=duration -of "
            "default=noprint_wrappers=1 '" +
            path + "'");
    EXPECT_TRUE(ok) << path;
    std::map<std::string, std::string> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        const auto line = text.substr(start, end - start);
        if (auto equals = line.find('='); equals != std::string::npos) {
            entries[line.substr(0, equals)] = line.substr(equals + 1);
        }
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return entries;
}

// The power of `samples` at `hertz` (Goertzel), normalised by the length.
double power(std::span<const float> samples, double hertz) {
    const double w = 2 * std::numbers::pi * hertz / 16000;
    double s1 = 0, s2 = 0;
    for (float sample : samples) {
        double s0 = sample + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / double(samples.size() * samples.size());
}

// The audio that leads a decoded ADTS stream: the encoder's priming, which the stream cannot signal.
constexpr double primingSeconds = 1024.0 / 16000;

struct Meeting {
    std::optional<HelperToElectron::MeetingStarted> started;
    std::map<MeetingChannel, std::vector<HelperToElectron::MeetingAudio>> live;
    int levels = 0;
    std::optional<HelperToElectron::MeetingStopped> stopped;
};

class MeetingOnDesktop : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("PULSE_SERVER") == nullptr) {
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop-session)";
        }
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(helper.readLine());
        }
        std::filesystem::remove_all(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void startMeeting(const std::string& extra = "") {
        helper.writeLine(R"({"type":"startMeeting","requestId":"m","meetingId":"desk","dir":")" + dir + "\"" +
                         extra + "}");
    }

    // Reads events for `duration`, or until meetingStopped.
    void read(Meeting& meeting, std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (!meeting.stopped) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left <= 0ms) {
                return;
            }
            auto line = helper.readLine(left);
            if (!line) {
                return;
            }
            auto event = helper::ipc::NDJSON::decodeEventLine(*line);
            ASSERT_TRUE(event.ok()) << *line;
            const auto& value = event.value().value;
            if (auto* started = std::get_if<HelperToElectron::MeetingStarted>(&value)) {
                meeting.started = *started;
            } else if (auto* chunk = std::get_if<HelperToElectron::MeetingAudio>(&value)) {
                meeting.live[chunk->channel].push_back(*chunk);
            } else if (std::holds_alternative<HelperToElectron::MeetingLevel>(value)) {
                ++meeting.levels;
            } else if (auto* stopped = std::get_if<HelperToElectron::MeetingStopped>(&value)) {
                meeting.stopped = *stopped;
            } else {
                ADD_FAILURE() << "unexpected " << *line;
            }
        }
    }

    Meeting record(std::chrono::milliseconds length, const std::string& extra = "") {
        Meeting meeting;
        startMeeting(extra);
        read(meeting, length);
        helper.writeLine(R"({"type":"stopMeeting","requestId":"s"})");
        read(meeting, 5s);
        return meeting;
    }

    // The file is AAC LC, 16 kHz, mono by ffprobe, and decodes to the length of the meeting.
    void expectMeetingFile(const helper::ipc::MeetingFile& file, std::int64_t durationMs) {
        EXPECT_EQ(file.contentType, "audio/aac");
        EXPECT_EQ(static_cast<std::uintmax_t>(file.bytes), std::filesystem::file_size(file.path))
            << file.path;
        auto facts = probe(file.path);
        EXPECT_EQ(facts["codec_name"], "aac") << file.path;
        EXPECT_EQ(facts["profile"], "LC") << file.path;
        EXPECT_EQ(facts["sample_rate"], "16000") << file.path;
        EXPECT_EQ(facts["channels"], "1") << file.path;
        // ffprobe estimates an ADTS stream's duration from its bit rate, which silence lowers: the decoded
        // length is the file's true length.
        const double decoded = double(decode(file.path).size()) / 16000 - primingSeconds;
        EXPECT_NEAR(decoded, double(durationMs) / 1000, 0.1) << file.path;
    }

    const std::string dir = testing::TempDir() + "meeting-desktop-" + std::to_string(::getpid());
    HelperProcess helper;
};

TEST_F(MeetingOnDesktop, AFiveSecondMeetingRecordsEachToneInItsOwnFileWithLiveChunksAndLevels) {
    ASSERT_TRUE(playTone(7, 440));
    playUnrelated(7, 880);
    std::this_thread::sleep_for(300ms);  // both players running before the meeting starts
    auto meeting = record(5s, R"(,"live":true)");

    ASSERT_TRUE(meeting.started);
    EXPECT_EQ(meeting.started->micDeviceName, "Virtual-Microphone");
    EXPECT_EQ(meeting.started->system, helper::ipc::MeetingSystemAudio::ok);
    EXPECT_NEAR(meeting.levels, 25, 2) << "five levels a second";
    for (auto channel : {MeetingChannel::mic, MeetingChannel::system}) {
        const auto& chunks = meeting.live[channel];
        ASSERT_GE(chunks.size(), 19u) << helper::ipc::toString(channel);
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].seq, static_cast<std::int64_t>(i));
            EXPECT_EQ(chunks[i].startMs, static_cast<std::int64_t>(i) * 250);
            if (i + 1 < chunks.size()) {
                EXPECT_EQ(chunks[i].data.size(), (4000u * 2 + 2) / 3 * 4) << "4,000 samples";
            }
        }
    }

    ASSERT_TRUE(meeting.stopped);
    EXPECT_EQ(meeting.stopped->requestId, "s");
    EXPECT_NEAR(double(meeting.stopped->durationMs), 5000, 300);
    ASSERT_EQ(meeting.stopped->files.size(), 2u);
    const auto& mic = meeting.stopped->files[0];
    const auto& system = meeting.stopped->files[1];
    EXPECT_EQ(mic.path, dir + "/mic.aac");
    EXPECT_EQ(system.path, dir + "/system.aac");
    expectMeetingFile(mic, meeting.stopped->durationMs);
    expectMeetingFile(system, meeting.stopped->durationMs);

    // A second of the middle of each file, clear of the starts of the players.
    auto micAudio = decode(mic.path);
    auto systemAudio = decode(system.path);
    ASSERT_GT(micAudio.size(), 48000u);
    ASSERT_GT(systemAudio.size(), 48000u);
    const auto middle = [](const std::vector<float>& all) { return std::span(all).subspan(24000, 16000); };
    EXPECT_GT(power(middle(micAudio), 440), 1e-3);
    EXPECT_GT(power(middle(micAudio), 440), 100 * power(middle(micAudio), 880)) << "the microphone's tone";
    EXPECT_GT(power(middle(systemAudio), 880), 1e-3);
    EXPECT_GT(power(middle(systemAudio), 880), 100 * power(middle(systemAudio), 440)) << "the speakers' tone";
}

// A source and a sink loaded for one test, unloaded when it is done.
class LoadedModule {
  public:
    explicit LoadedModule(const std::string& arguments) {
        auto [index, ok] = run("pactl load-module " + arguments);
        EXPECT_TRUE(ok) << arguments;
        index_ = ok ? std::stoi(index) : -1;
    }
    ~LoadedModule() { unload(); }
    void unload() {
        if (index_ >= 0) {
            (void)std::system(("pactl unload-module " + std::to_string(index_)).c_str());
            index_ = -1;
        }
    }

  private:
    int index_ = -1;
};

TEST_F(MeetingOnDesktop, AnUnpluggedMicrophoneGivesWayToTheDefaultAndANewDefaultSinkRebuildsTheTap) {
    LoadedModule feed("module-null-sink sink_name=usbfeed sink_properties=device.description=USB-feed");
    LoadedModule usb(
        "module-remap-source source_name=usbmic master=usbfeed.monitor "
        "source_properties=device.description=USB-Microphone");
    LoadedModule speakers("module-null-sink sink_name=spk2 sink_properties=device.description=Headphones");
    std::this_thread::sleep_for(300ms);

    Meeting meeting;
    startMeeting(R"(,"deviceId":"usbmic")");
    read(meeting, 1500ms);
    ASSERT_TRUE(meeting.started);
    EXPECT_EQ(meeting.started->micDeviceName, "USB-Microphone");

    usb.unload();
    EXPECT_TRUE(helper.waitForErrorOutput("meeting mic usbmic not available; using the default input"));
    EXPECT_TRUE(helper.waitForErrorOutput("meeting mic: Virtual-Microphone at"));
    read(meeting, 1000ms);

    ASSERT_EQ(std::system("pactl set-default-sink spk2"), 0);
    EXPECT_TRUE(helper.waitForErrorOutput("default output changed; rebuilding the system tap"));
    read(meeting, 1000ms);
    ASSERT_EQ(std::system("pactl set-default-sink spk"), 0);
    read(meeting, 500ms);
    helper.writeLine(R"({"type":"stopMeeting","requestId":"s"})");
    read(meeting, 5s);

    ASSERT_TRUE(meeting.stopped);
    EXPECT_EQ(meeting.stopped->reason, helper::ipc::MeetingStopReason::requested);
    ASSERT_EQ(meeting.stopped->files.size(), 2u);
    for (const auto& file : meeting.stopped->files) {
        expectMeetingFile(file, meeting.stopped->durationMs);
    }
    EXPECT_THAT(helper.errorOutput(), testing::Not(HasSubstr("system tap rebuild failed")));
}

TEST_F(MeetingOnDesktop, AHelperKilledMidMeetingLeavesFilesThatDecode) {
    ASSERT_TRUE(playTone(4, 440));
    Meeting meeting;
    startMeeting();
    read(meeting, 2000ms);
    ASSERT_TRUE(meeting.started);
    ASSERT_EQ(::kill(helper.pid(), SIGKILL), 0);
    helper.waitForExit();
    for (const auto* name : {"/mic.aac", "/system.aac"}) {
        auto samples = decode(dir + name);
        EXPECT_GT(samples.size(), 16000u) << name << ": more than a second of the two recorded";
        EXPECT_EQ(probe(dir + name)["codec_name"], "aac") << name;
    }
}

}  // namespace
}  // namespace tolva::integration
