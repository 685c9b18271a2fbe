/*
 * Runs whole meetings through MeetingRecorder with fake devices, taps, encoder and permissions on
 * a manual clock. run() advances time in small steps and delivers microphone and system audio
 * stamped with it; the recorder's periodic tick turns that into two encoded files, level events
 * and optional live chunks. The tests read the results from three places: the events written to
 * the output, the log lines, and the samples held by the fake encoder. Faults are staged by
 * setting a status or changing a device in the fakes and then calling notify(), since a changed
 * field alone tells the recorder nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "fakes/FakeAudioFileEncoder.hpp"
#include "fakes/FakeAudioHardware.hpp"
#include "fakes/FakeAudioProcessTap.hpp"
#include "fakes/FakePermissionServices.hpp"
#include "fakes/FakeSystemInfo.hpp"
#include "fakes/LoggedLines.hpp"
#include "fakes/ManualLoop.hpp"
#include "fakes/RecordingOutput.hpp"
#include "helper/ipc/NDJSON.hpp"
#include "tolva-helper/Log.hpp"
#include "tolva-helper/LogWriter.hpp"
#include "tolva-helper/MeetingRecorder.hpp"

namespace tolva::app {
namespace {

using namespace std::chrono_literals;
using helper::ipc::HelperToElectron;
using helper::ipc::MeetingChannel;
using helper::ipc::MeetingStopReason;
using helper::ipc::MeetingSystemAudio;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
namespace audio = platform::audio;
using Mic = platform::PermissionServices::MicrophoneAuthorization;
using Started = HelperToElectron::MeetingStarted;
using Stopped = HelperToElectron::MeetingStopped;
using Live = HelperToElectron::MeetingAudio;
using Level = HelperToElectron::MeetingLevel;
using Error = HelperToElectron::Error;

constexpr platform::AudioObjectID builtIn = 21, usb = 22, headset = 23;

using fakes::LoggedLines;

// Picks the events of one type and keeps their order, so a test can ignore the others that arrive
// in between.
template <class Event>
std::vector<Event> only(const std::vector<HelperToElectron>& events) {
    std::vector<Event> found;
    for (const auto& event : events) {
        if (const auto* e = std::get_if<Event>(&event.value)) {
            found.push_back(*e);
        }
    }
    return found;
}

class MeetingRecorderTest : public testing::Test {
  protected:
    // The recorder is already constructed when this body runs, because its member initializer
    // comes first. It works only since the recorder reads devices and permissions when a meeting
    // starts, not when it is created.
    MeetingRecorderTest() {
        hardware.clock = &clock;
        hardware.devices = {{builtIn, "builtin", "Built-in Mic", true, 48000},
                            {usb, "usb", "USB Mic", true, 44100},
                            {headset, "headset", "Headset", true, 16000}};
        hardware.defaultInput = builtIn;
        hardware.statusTexts[5] = "No such entity";
        permissions.microphone = Mic::authorized;
        // Own process 100 with parent 50; a player belonging to either family would be kept out of
        // the tap. Process 300 descends from 1, so it is foreign and the tap excludes 0 processes.
        system.self = 100;
        system.parent = 50;
        hardware.processes = {{0x901, 300, std::nullopt, false}};
        system.parents = {{300, 1}};
        taps.format = {48000, 2};
        taps.aggregateRate = 48000;
        clock.advance(1000s);  // the timeline does not start at host time 0
        std::filesystem::remove_all(dir);
    }
    ~MeetingRecorderTest() override { std::filesystem::remove_all(dir); }

    // `unsupported`, when set, is the reason why system audio cannot be recorded; it is fixed for
    // the recorder's lifetime, so a test needing another value makes a new recorder.
    std::shared_ptr<MeetingRecorder> make(std::optional<std::string> unsupported = std::nullopt) {
        return MeetingRecorder::create(recording.output,
                                       {hardware, taps, encoder, permissions, devices, processes, loop,
                                        [this](platform::Task task) {
                                            loop.post(std::move(task));
                                            loop.runUntilIdle();
                                        },
                                        std::move(unsupported)});
    }

    // Uses fixed request and meeting ids, which the expected events and logs repeat. The clock
    // does not move, so the meeting begins at the current manual time.
    void start(std::optional<std::string> deviceId = std::nullopt, bool live = false) {
        recorder->start("r1", "m1", dir, std::move(deviceId), live);
        loop.runUntilIdle();
    }

    // Takes the lines out of the recording, so each call returns only what came since the last
    // one; calling it and ignoring the result discards them.
    std::vector<HelperToElectron> events() {
        std::vector<HelperToElectron> decoded;
        for (const auto& line : recording.take()) {
            // Cuts off the newline that ends each line before decoding. A line that does not
            // decode fails the test and is left out.
            auto event =
                helper::ipc::NDJSON::decodeEventLine(std::string_view(line).substr(0, line.size() - 1));
            EXPECT_TRUE(event.ok()) << line;
            if (event.ok()) {
                decoded.push_back(event.value());
            }
        }
        return decoded;
    }

    // The device the microphone capture runs on; 0 when none runs.
    platform::AudioObjectID micDevice() const {
        for (const auto& [id, proc] : hardware.ioProcs()) {
            // The system tap's proc runs on an aggregate device, so a started proc on any other
            // device is the microphone's.
            if (proc.started && std::find(taps.aggregates.begin(), taps.aggregates.end(), proc.device) ==
                                    taps.aggregates.end()) {
                return proc.device;
            }
        }
        return 0;
    }
    double rateOf(platform::AudioObjectID device) const {
        for (const auto& d : hardware.devices) {
            if (d.id == device) {
                return d.sampleRate;
            }
        }
        return 0;
    }

    // Moves time on in 10 ms steps; after each, the running captures deliver the 10 ms just past.
    void run(std::chrono::milliseconds duration, bool feedMic = true, bool feedSystem = true) {
        for (auto done = 0ms; done < duration; done += 10ms) {
            loop.advance(10ms);
            // Stamps the cycle with the start of its 10 ms, not the end, as the samples were
            // captured over the step just finished.
            const auto stamp = static_cast<std::uint64_t>((clock.monotonic() - 10ms).count());
            // Looked up again at every step, because a tick or listener may have moved the capture
            // to another device.
            if (auto mic = micDevice(); feedMic && mic != 0) {
                // A hundredth of the rate is 10 ms of audio: 480 samples at 48000 Hz, 441 at
                // 44100, 160 at 16000.
                const std::vector<float> samples(static_cast<std::size_t>(rateOf(mic) / 100), micValue);
                const platform::AudioBuffer input[] = {
                    {1, static_cast<std::uint32_t>(samples.size() * sizeof(float)), samples.data()}};
                hardware.cycle(mic, input, {stamp, audio::timeStampHostTimeValid});
            }
            if (feedSystem && !taps.aggregates.empty()) {
                // Two interleaved channels, so twice the frame count: 960 floats at 48000 Hz.
                const std::vector<float> frames(static_cast<std::size_t>(taps.aggregateRate / 100) * 2,
                                                systemValue);
                const platform::AudioBuffer input[] = {
                    {2, static_cast<std::uint32_t>(frames.size() * sizeof(float)), frames.data()}};
                // The last aggregate is the newest, which matters after the tap has been rebuilt.
                hardware.cycle(taps.aggregates.back(), input, {stamp, audio::timeStampHostTimeValid});
            }
        }
    }

    // Returns the first file of that name, or null if none was created. In a test that records
    // twice this is still the first meeting's file.
    const fakes::FakeAudioFileEncoder::File* file(const std::string& name) const {
        for (const auto& f : encoder.files) {
            if (f->path.filename() == name) {
                return f.get();
            }
        }
        return nullptr;
    }

    // One per test process: ctest runs the tests side by side.
    const std::string dir = testing::TempDir() + "meeting-recorder-" + std::to_string(::getpid());
    fakes::ManualClock clock;
    fakes::ManualLoop loop{clock};
    fakes::FakeAudioHardware hardware;
    fakes::FakeAudioProcessTap taps{hardware};
    fakes::FakeAudioFileEncoder encoder;
    fakes::FakePermissionServices permissions;
    fakes::FakeSystemInfo system;
    AudioDevices devices{hardware};
    AudioProcesses processes{hardware, system};
    LoggedLines log;
    fakes::RecordingOutput recording;
    float micValue = 0.25f;
    float systemValue = 0.5f;
    // Declared last, so it is destroyed first, while the fakes and the loop it was given still
    // exist.
    std::shared_ptr<MeetingRecorder> recorder = make();
};

TEST_F(MeetingRecorderTest, AMeetingRecordsBothChannelsReportsLevelsAndEndsWithEqualFilesAndTheirSizes) {
    start();
    auto started = only<Started>(events());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (Started{"r1", "m1", "Built-in Mic", MeetingSystemAudio::ok, std::nullopt}));
    EXPECT_THAT(log.take(), ElementsAre("info: meeting mic: Built-in Mic at 48000 Hz",
                                        "info: system tap running: 48000 Hz, 2 ch, excluding 0 processes",
                                        "info: meeting m1 recording: mic Built-in Mic, system ok"));
    EXPECT_EQ(file("mic.aac")->path, std::filesystem::path(dir) / "mic.aac");
    EXPECT_EQ(file("system.aac")->path, std::filesystem::path(dir) / "system.aac");
    EXPECT_TRUE(std::filesystem::is_directory(dir));

    run(1000ms);
    auto levels = only<Level>(events());
    // One level event per 200 ms.
    ASSERT_EQ(levels.size(), 5u) << "five a second";
    for (const auto& level : levels) {
        EXPECT_EQ(std::round(level.mic * 1000), level.mic * 1000) << "three decimals: " << level.mic;
        EXPECT_GT(level.mic, 0);
        EXPECT_GT(level.system, level.mic) << "the louder channel";
    }
    // 0.25 is -12.04 dBFS: 1 - 12.04 / 60.
    EXPECT_DOUBLE_EQ(levels.back().mic, 0.799);

    // The encoder fake holds samples and writes no real file, so the sizes the stop reports are
    // set here by path.
    encoder.sizes[std::filesystem::path(dir) / "mic.aac"] = 1234;
    encoder.sizes[std::filesystem::path(dir) / "system.aac"] = 567;
    // Ends the meeting at 1030 ms, between two ticks, so the stop itself has to write what arrived
    // since the last one.
    run(30ms);
    recorder->stop("s1");
    loop.runUntilIdle();
    auto stopped = only<Stopped>(events());
    ASSERT_EQ(stopped.size(), 1u);
    const std::vector<helper::ipc::MeetingFile> files{
        {MeetingChannel::mic, dir + "/mic.aac", 1234, "audio/aac"},
        {MeetingChannel::system, dir + "/system.aac", 567, "audio/aac"}};
    EXPECT_EQ(stopped[0], (Stopped{"s1", "m1", MeetingStopReason::requested, 1030, files}));
    EXPECT_THAT(log.take(), ElementsAre("info: meeting m1 stopped (requested) after 1030 ms"));
    // The files run at 16000 Hz, 16 samples per millisecond: 1030 x 16 = 16480. Input at 48000 Hz
    // has been resampled.
    EXPECT_EQ(file("mic.aac")->samples.size(), 16480u) << "padded to the stop time";
    EXPECT_EQ(file("system.aac")->samples.size(), 16480u);
    EXPECT_EQ(file("mic.aac")->closes, 1);
    EXPECT_TRUE(hardware.ioProcs().empty());
    EXPECT_TRUE(taps.taps.empty() && taps.aggregates.empty());
    // Listeners have to go as well as captures and taps; one left behind could restart a device
    // after the meeting.
    EXPECT_EQ(hardware.listenerCount(), 0u);

    // Time passes between the two stops, so a duration worked out afresh would be 6030 ms. The
    // answer must be the stored one, with only the request id new.
    clock.advance(5s);
    recorder->stop("s2");
    loop.runUntilIdle();
    EXPECT_THAT(only<Stopped>(events()),
                ElementsAre(Stopped{"s2", "m1", MeetingStopReason::requested, 1030, files}))
        << "a second stop answers with the same meeting";
    run(1000ms);
    EXPECT_THAT(events(), IsEmpty()) << "no tick after the stop";
}

TEST_F(MeetingRecorderTest, AStartThatCannotRecordAnswersWithItsErrorAndLeavesNothingBehind) {
    std::filesystem::create_directories(testing::TempDir());
    // A regular file used as a parent directory, which makes creating the meeting's directory fail
    // without touching permissions.
    const std::string plainFile = dir + "-plain-file";
    std::ofstream(plainFile) << "x";
    // `arrange` sets one fault in the fakes; an empty `dirOverride` means the usual directory.
    // `micFileDeleted` says whether the mic.aac placed there beforehand is gone afterwards.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string dirOverride;
        Error expected;
        bool micFileDeleted;
    };
    // Ordered by how far the start gets. The first three fail before a new mic.aac exists, so the
    // old file must survive; the last two fail after it was created, so it must be removed.
    const Case cases[] = {
        {"no permission",
         [&] { permissions.microphone = Mic::denied; },
         "",
         {"r1", "microphoneDenied", "Microphone permission not granted"},
         false},
        {"no directory",
         [] {},
         plainFile + "/meeting",
         {"r1", "recordingFailed", "Could not create " + plainFile + "/meeting: Not a directory"},
         false},
        {"no mic.aac",
         [&] {
             encoder.createStatusOf["mic.aac"] = 5;
             encoder.texts[5] = "I/O error";
         },
         "",
         {"r1", "recordingFailed", "creating mic.aac failed (5: I/O error)"},
         false},
        {"no input device",
         [&] { hardware.defaultInput = 0; },
         "",
         {"r1", "deviceNotFound", "No microphone available"},
         true},
        {"capture fails",
         [&] { hardware.createIOProcStatus = audio::unavailable; },
         "",
         {"r1", "recordingFailed", "AudioDeviceCreateIOProcIDWithBlock failed ('nope')"},
         true},
    };
    // The cases share one recorder and one set of fakes, so every fault is undone first. That the
    // same recorder takes each new start also shows that the failed one before left it idle.
    for (const auto& c : cases) {
        permissions.microphone = Mic::authorized;
        encoder.createStatusOf.clear();
        hardware.defaultInput = builtIn;
        hardware.createIOProcStatus = 0;
        c.arrange();
        // Put back for every case, since a case that gets far enough deletes the file.
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/mic.aac") << "old";
        const auto filesBefore = encoder.files.size();
        recorder->start("r1", "m1", c.dirOverride.empty() ? dir : c.dirOverride, std::nullopt, true);
        loop.runUntilIdle();
        EXPECT_THAT(events(), ElementsAre(HelperToElectron(c.expected))) << c.name;
        EXPECT_EQ(!std::filesystem::exists(dir + "/mic.aac"), c.micFileDeleted) << c.name;
        // A file that was opened has to be closed exactly once, even though the start failed.
        if (encoder.files.size() > filesBefore) {
            EXPECT_EQ(encoder.files.back()->closes, 1) << c.name;
        }
        EXPECT_TRUE(hardware.ioProcs().empty()) << c.name;
        EXPECT_EQ(hardware.listenerCount(), 0u) << c.name;
        EXPECT_THAT(log.take(), Not(Contains(HasSubstr("recording")))) << c.name;
        // Long enough for five ticks or two microphone retries, had any timer been left running.
        loop.advance(1s);
        EXPECT_THAT(events(), IsEmpty()) << c.name << ": idle";
    }

    permissions.microphone = Mic::authorized;
    hardware.createIOProcStatus = 0;
    hardware.defaultInput = builtIn;
    // A failed start leaves no finished meeting behind, so stop has nothing to answer with and
    // reports an error, unlike the repeated stop after a real meeting.
    recorder->stop("s0");
    loop.runUntilIdle();
    EXPECT_THAT(events(),
                ElementsAre(HelperToElectron(Error{"s0", "notRecording", "No meeting is recording"})));
    recorder->setLive(true);
    loop.runUntilIdle();
    EXPECT_THAT(log.take(), IsEmpty()) << "live while idle does nothing";

    start();
    // Throws the Started event away so that the next check sees only the answer to the second
    // start.
    events();
    recorder->start("r2", "m2", dir, std::nullopt, false);
    loop.runUntilIdle();
    EXPECT_THAT(
        events(),
        ElementsAre(HelperToElectron(Error{"r2", "alreadyRecording", "A meeting is already recording"})));
    run(200ms);
    EXPECT_THAT(only<Level>(events()).size(), 1u) << "the running meeting goes on";
}

TEST_F(MeetingRecorderTest, WithoutSystemAudioTheMeetingRecordsTheMicrophoneOnly) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<std::string> unsupported;
        MeetingSystemAudio status;
        std::string message;
        std::vector<std::string> logged;
    };
    // A permissions error while creating the tap gives `denied`, other errors `failed`. Status 5
    // prints with text from the hardware but as a bare number from the encoder, which has no text
    // for it here. In the third case the tap is running before its file fails, hence the info
    // line.
    const Case cases[] = {
        {"denied",
         [&] { taps.createTapStatus = audio::permissionsError; },
         std::nullopt,
         MeetingSystemAudio::denied,
         "System audio recording is not allowed (AudioHardwareCreateProcessTap failed ('!hog'))",
         {"error: system audio: System audio recording is not allowed (AudioHardwareCreateProcessTap failed "
          "('!hog'))"}},
        {"failed",
         [&] { taps.createAggregateStatus = 5; },
         std::nullopt,
         MeetingSystemAudio::failed,
         "creating the aggregate device failed (5: No such entity)",
         {"error: system audio: creating the aggregate device failed (5: No such entity)"}},
        {"no system.aac",
         [&] { encoder.createStatusOf["system.aac"] = 5; },
         std::nullopt,
         MeetingSystemAudio::failed,
         "Could not create system.aac: creating system.aac failed (5)",
         {"info: system tap running: 48000 Hz, 2 ch, excluding 0 processes"}},
        {"unsupported",
         [] {},
         "System audio recording is not available",
         MeetingSystemAudio::unsupported,
         "System audio recording is not available",
         {}},
    };
    for (const auto& c : cases) {
        taps.createTapStatus = 0;
        taps.createAggregateStatus = 0;
        encoder.createStatusOf.clear();
        c.arrange();
        // Replaces the recorder of the previous case, whose meeting has been stopped by then.
        recorder = make(c.unsupported);
        start();
        EXPECT_THAT(only<Started>(events()),
                    ElementsAre(Started{"r1", "m1", "Built-in Mic", c.status, c.message}))
            << c.name;
        auto logged = log.take();
        // Two lines frame the case's own: the microphone's at the start and the summary at the
        // end. The comparison below takes what lies between.
        ASSERT_EQ(logged.size(), c.logged.size() + 2) << c.name;
        EXPECT_EQ(std::vector(logged.begin() + 1, logged.end() - 1), c.logged) << c.name;
        EXPECT_EQ(logged.back(), "info: meeting m1 recording: mic Built-in Mic, system " +
                                     std::string(helper::ipc::toString(c.status)))
            << c.name;
        EXPECT_TRUE(taps.taps.empty() && taps.aggregates.empty()) << c.name;
        EXPECT_EQ(hardware.listenerCount(), 3u)
            << c.name << ": the default input and the microphone; neither the output nor the processes";
        // With the system channel given up at the start, a new output must not lead to another
        // attempt. The count stays at the one tap tried, or at none where system audio is
        // unsupported.
        hardware.notify(audio::systemObject, audio::defaultOutputDevice);
        run(400ms);
        EXPECT_EQ(taps.tapsMade.size(), c.status == MeetingSystemAudio::unsupported ? 0u : 1u) << c.name;
        auto levels = only<Level>(events());
        // Two ticks in 400 ms. The system level is 0 because run() finds no aggregate to feed.
        ASSERT_EQ(levels.size(), 2u) << c.name;
        EXPECT_EQ(levels[1].system, 0) << c.name;
        recorder->stop("s1");
        loop.runUntilIdle();
        auto stopped = only<Stopped>(events());
        ASSERT_EQ(stopped.size(), 1u) << c.name;
        ASSERT_EQ(stopped[0].files.size(), 1u) << c.name;
        EXPECT_EQ(stopped[0].files[0].channel, MeetingChannel::mic) << c.name;
        // Empties what the fakes collected, so the next case counts from zero.
        log.take();
        taps.tapsMade.clear();
    }
}

TEST_F(MeetingRecorderTest, ALateFirstChunkIsPrecededBySilenceWithoutALog) {
    start();
    log.take();
    // Only the system channel gets audio for the first 300 ms, while the microphone's capture runs
    // without delivering.
    run(300ms, false, true);
    run(200ms);
    recorder->stop("s1");
    loop.runUntilIdle();
    const auto& mic = file("mic.aac")->samples;
    // 500 ms at 16 samples per millisecond make 8000, of which the first 300 ms, 4800 samples, are
    // silence. Sample 4800 itself is left unchecked.
    ASSERT_EQ(mic.size(), 8000u);
    EXPECT_TRUE(std::all_of(mic.begin(), mic.begin() + 4800, [](float s) { return s == 0; }));
    EXPECT_NE(mic[4801], 0) << "the audio follows the 0.3 s of silence";
    EXPECT_THAT(log.take(), Not(Contains(HasSubstr("gap"))));
}

TEST_F(MeetingRecorderTest, AHoleInTheSystemAudioIsPaddedBehindThePresentAndFilledWhenAudioReturns) {
    start();
    run(1000ms);
    log.take();
    // A reference into the encoder's file, so the sizes below are read live as the recorder
    // appends.
    const auto& systemFile = file("system.aac")->samples;
    const auto before = systemFile.size();
    run(1200ms, true, false);
    // Silent for more than a second at the tick at 2.2 s: padded up to 1.7 s.
    EXPECT_EQ(systemFile.size(), 27200u);
    EXPECT_GT(systemFile.size(), before);
    run(800ms, true, false);
    EXPECT_EQ(systemFile.size(), 40000u) << "half a second behind at 3.0 s";
    // Padding during the hole is silent; the log line comes only once audio returns and the gap's
    // length is known.
    EXPECT_THAT(log.take(), IsEmpty());
    // Audio returns at 3.0 s while the file stands at 2.5 s, which gives the 0.50 s in the log.
    run(400ms);
    EXPECT_THAT(log.take(), ElementsAre(HasSubstr("info: system: filled a 0.50 s gap with silence")));
    recorder->stop("s1");
    loop.runUntilIdle();
    EXPECT_EQ(systemFile.size(), file("mic.aac")->samples.size()) << "both end at the stop time";
    // 1.0 + 1.2 + 0.8 + 0.4 = 3.4 s, times 16000.
    EXPECT_EQ(systemFile.size(), 54400u);
}

TEST_F(MeetingRecorderTest, LiveChunksAreNumberedOnAcrossOffAndOnAndStartAtThePresent) {
    start(std::nullopt, true);
    // Ticks fall at 200, 400 and 600 ms. By the last one each channel has finished the chunks from
    // 0 and from 250 ms, four in all.
    run(600ms);
    auto live = only<Live>(events());
    // Chunks end 250 ms after their start; the resampler holds back one sample, so the chunk ending at
    // 500 ms completes with the next tick.
    ASSERT_GE(live.size(), 4u);
    std::map<MeetingChannel, std::vector<Live>> byChannel;
    for (const auto& chunk : live) {
        // The two channels share one event stream, but each numbers its chunks from 0, so they are
        // checked apart.
        byChannel[chunk.channel].push_back(chunk);
    }
    for (auto& [channel, chunks] : byChannel) {
        ASSERT_GE(chunks.size(), 2u);
        EXPECT_EQ(chunks[0].seq, 0);
        EXPECT_EQ(chunks[0].startMs, 0);
        EXPECT_EQ(chunks[1].seq, 1);
        EXPECT_EQ(chunks[1].startMs, 250);
        // Base64 turns each started group of 3 bytes into 4 characters: 8000 bytes make 2667
        // groups, 10668 characters.
        EXPECT_EQ(chunks[0].data.size(), (4000u * 2 + 2) / 3 * 4) << "4000 samples of 2 bytes in Base64";
    }
    // Numbering goes on from here after the pause, while the start time jumps to the present. A
    // receiver can thus tell a pause from a lost chunk.
    const auto nextMic = byChannel[MeetingChannel::mic].back().seq + 1;

    recorder->setLive(false);
    loop.runUntilIdle();
    EXPECT_THAT(log.take(), Contains("info: meeting m1: live audio off"));
    run(1000ms);
    EXPECT_THAT(only<Live>(events()), IsEmpty());
    // Moves the switch off the 10 ms grid and delivers no audio, so the start time below has to
    // come from the file's position and not from the clock.
    loop.advance(3ms);  // on at 1.603 s
    recorder->setLive(true);
    loop.runUntilIdle();
    EXPECT_THAT(log.take(), Contains("info: meeting m1: live audio on"));
    run(500ms);
    recorder->stop("s1");
    loop.runUntilIdle();
    std::vector<Live> mic;
    for (const auto& chunk : only<Live>(events())) {
        if (chunk.channel == MeetingChannel::mic) {
            mic.push_back(chunk);
        }
    }
    // Chunk boundaries stay at multiples of 250 ms of meeting time. From 1590 the first chunk is
    // therefore 160 ms long, the second runs from 1750 to 2000, and the stop at 2103 cuts the
    // third short.
    ASSERT_EQ(mic.size(), 3u) << "to the next boundary, one whole chunk, the partial one at the stop";
    EXPECT_EQ(mic[0].seq, nextMic);
    EXPECT_EQ(mic[1].seq, nextMic + 1);
    EXPECT_EQ(mic[2].seq, nextMic + 2);
    EXPECT_EQ(mic[0].startMs, 1590)
        << "where the file stood when live went on: drained at 1.6 s up to 1.59 s";
    EXPECT_EQ(mic[1].startMs, 1750);
    EXPECT_EQ(mic[2].startMs, 2000);
}

TEST_F(MeetingRecorderTest, AFailedWriteEndsTheMeetingWithReasonErrorAndAtTheEndOnlyLogs) {
    encoder.texts[28] = "No space left on device";
    start();
    run(200ms);
    events();
    log.take();
    // From now on every write fails, so the next tick's write ends the meeting without a stop
    // request.
    encoder.writeStatus = 28;
    run(200ms);
    auto stopped = only<Stopped>(events());
    ASSERT_EQ(stopped.size(), 1u);
    // No request caused this stop, so there is no id to answer to.
    EXPECT_EQ(stopped[0].requestId, std::nullopt);
    EXPECT_EQ(stopped[0].reason, MeetingStopReason::error);
    EXPECT_EQ(stopped[0].files.size(), 2u);
    auto logged = log.take();
    ASSERT_GE(logged.size(), 1u);
    EXPECT_EQ(logged[0], "error: meeting write failed: writing mic.aac failed (28: No space left on device)");
    EXPECT_TRUE(hardware.ioProcs().empty());

    // A meeting that ended with an error must not block the next start on the same recorder.
    encoder.writeStatus = 0;
    start();
    run(200ms);
    log.take();
    // Set after the tick at 200 ms, so the first write to fail is the final one inside stop. The
    // meeting is ending anyway: both failures are logged, one per channel, and the reason stays
    // `requested`.
    encoder.writeStatus = 28;
    recorder->stop("s1");
    loop.runUntilIdle();
    EXPECT_THAT(log.take(), ElementsAre("error: final mic write failed: writing mic.aac failed (28: No space "
                                        "left on device)",
                                        "error: final system write failed: writing system.aac failed (28: No "
                                        "space left on device)",
                                        "info: meeting m1 stopped (requested) after 200 ms"));
    stopped = only<Stopped>(events());
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].files.size(), 2u) << "the files are closed and listed";
}

TEST_F(MeetingRecorderTest, ARequestedMicrophoneThatGoesAwayGivesWayToTheDefaultWhichIsThenFollowed) {
    // The id names the device; the event and the log show its readable name.
    start("usb");
    EXPECT_EQ(micDevice(), usb);
    EXPECT_EQ(only<Started>(events())[0].micDeviceName, "USB Mic");
    run(400ms);
    log.take();

    // Changes the default while the requested device still works. It has no effect yet, but it
    // decides where the fallback goes further down.
    hardware.defaultInput = headset;
    hardware.notify(audio::systemObject, audio::defaultInputDevice);
    run(100ms);
    EXPECT_EQ(micDevice(), usb) << "a requested microphone in use ignores the default";

    // Index 1 is the USB device. The field alone does nothing; the notice on the next line makes
    // the recorder look.
    hardware.devices[1].alive = false;
    hardware.notify(usb, audio::deviceIsAlive);
    run(300ms);
    EXPECT_EQ(micDevice(), headset);
    auto logged = log.take();
    EXPECT_THAT(logged, ElementsAre("info: meeting mic usb not available; using the default input",
                                    "info: meeting mic: Headset at 16000 Hz"));

    // The default is already in use, so a restart here would only tear a hole into the recording.
    hardware.notify(audio::systemObject, audio::defaultInputDevice);
    run(100ms);
    EXPECT_THAT(log.take(), IsEmpty()) << "a notice naming the device in use";
    hardware.defaultInput = builtIn;
    hardware.notify(audio::systemObject, audio::defaultInputDevice);
    run(100ms);
    EXPECT_EQ(micDevice(), builtIn);
    EXPECT_THAT(log.take(), ElementsAre("info: default input changed; switching the meeting mic",
                                        "info: meeting mic usb not available; using the default input",
                                        "info: meeting mic: Built-in Mic at 48000 Hz"))
        << "every start tries the requested microphone first";

    recorder->stop("s1");
    loop.runUntilIdle();
    // Three devices at 44100, 16000 and 48000 Hz fed one file over 400 + 100 + 300 + 100 + 100 =
    // 1000 ms, which is 16000 samples.
    EXPECT_EQ(file("mic.aac")->samples.size(), 16000u) << "the file keeps the timeline's length";
    EXPECT_EQ(file("system.aac")->samples.size(), 16000u);
}

TEST_F(MeetingRecorderTest, ARateChangeRestartsTheMicrophoneAtTheNewRateAndAnUnchangedRateDoesNot) {
    start();
    run(200ms);
    const auto firstProc = hardware.ioProcs().begin()->first;
    log.take();
    // A notice without a change: the recorder has to compare the rate with the one it runs at. A
    // restart would have registered a new proc and logged a line.
    hardware.notify(builtIn, audio::nominalSampleRate);
    run(100ms);
    EXPECT_EQ(hardware.ioProcs().begin()->first, firstProc);
    EXPECT_THAT(log.take(), IsEmpty());

    // From here run() feeds 441 samples per step instead of 480, matching the new rate.
    hardware.devices[0].sampleRate = 44100;
    hardware.notify(builtIn, audio::nominalSampleRate);
    run(300ms);
    EXPECT_THAT(log.take(), ElementsAre("info: meeting mic: Built-in Mic at 44100 Hz"));
    recorder->stop("s1");
    loop.runUntilIdle();
    // 200 + 100 + 300 = 600 ms, times 16. The restart neither shortens nor stretches the file.
    EXPECT_EQ(file("mic.aac")->samples.size(), 9600u);
}

TEST_F(MeetingRecorderTest, FailedRestartsAreRetriedHalfASecondApartAndTheTenthInARowEndsTheMeeting) {
    start();
    run(200ms);
    events();
    log.take();
    // Set before the notice, so that the running capture is given up and its replacement fails at
    // once.
    hardware.createIOProcStatus = audio::unavailable;
    hardware.devices[0].alive = false;
    hardware.notify(builtIn, audio::deviceIsAlive);
    loop.runUntilIdle();
    const auto failure = [](int n) {
        return "error: meeting mic restart failed (" + std::to_string(n) +
               "): AudioDeviceCreateIOProcIDWithBlock failed ('nope')";
    };
    EXPECT_THAT(log.take(), ElementsAre(failure(1)));
    // The first attempt came directly with the notice; retries follow at 500 and 1000 ms.
    loop.advance(1000ms);
    EXPECT_THAT(log.take(), ElementsAre(failure(2), failure(3)));

    // The fourth attempt succeeds: the count starts again.
    hardware.createIOProcStatus = 0;
    loop.advance(500ms);
    EXPECT_THAT(log.take(), ElementsAre("info: meeting mic: Built-in Mic at 48000 Hz"));
    EXPECT_EQ(micDevice(), builtIn);
    hardware.createIOProcStatus = audio::unavailable;
    // The device is still marked as gone from above, so the notice alone is enough to force
    // another restart.
    hardware.notify(builtIn, audio::deviceIsAlive);
    loop.runUntilIdle();
    EXPECT_THAT(log.take(), ElementsAre(failure(1)));

    // A restart that succeeds through a listener before the retry cancels it.
    hardware.createIOProcStatus = 0;
    hardware.defaultInput = usb;
    hardware.notify(audio::systemObject, audio::defaultInputDevice);
    loop.runUntilIdle();
    EXPECT_THAT(log.take(), ElementsAre("info: default input changed; switching the meeting mic",
                                        "info: meeting mic: USB Mic at 44100 Hz"));
    // Runs past the 500 ms at which the retry was due.
    loop.advance(600ms);
    EXPECT_THAT(log.take(), IsEmpty()) << "the retry finds the microphone running";
    EXPECT_EQ(micDevice(), usb);
    events();

    hardware.createIOProcStatus = audio::unavailable;
    hardware.devices[1].alive = false;
    hardware.notify(usb, audio::deviceIsAlive);
    loop.runUntilIdle();
    // One immediate failure and nine retries at 500 ms steps: the tenth falls exactly at 4500 ms.
    // Fewer would leave the meeting running.
    loop.advance(4500ms);
    std::vector<std::string> expected;
    for (int n = 1; n <= 10; ++n) {
        expected.push_back(failure(n));
    }
    auto logged = log.take();
    // Ten failures and the line about the stop.
    ASSERT_EQ(logged.size(), 11u);
    EXPECT_EQ(std::vector(logged.begin(), logged.end() - 1), expected);
    EXPECT_THAT(logged.back(), HasSubstr("info: meeting m1 stopped (error) after"));
    auto stopped = only<Stopped>(events());
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].reason, MeetingStopReason::error);
    EXPECT_EQ(stopped[0].requestId, std::nullopt);
    EXPECT_EQ(stopped[0].files.size(), 2u) << "with the files recorded so far";
    // Time for four more retries, none of which may come.
    loop.advance(2s);
    EXPECT_THAT(log.take(), IsEmpty());
}

TEST_F(MeetingRecorderTest, TheSystemTapIsRebuiltOnANewDefaultOutputAndOnNewOwnPlayersOnly) {
    start();
    run(400ms);
    log.take();
    // Two more than a meeting with the microphone alone: the default output and the list of audio
    // processes.
    ASSERT_EQ(hardware.listenerCount(), 5u);
    const auto filesBefore = encoder.files.size();

    hardware.notify(audio::systemObject, audio::defaultOutputDevice);
    // Leaves time for the rebuild, which may follow the notice with a delay, and for audio from
    // the new aggregate.
    run(400ms);
    EXPECT_THAT(log.take(), ElementsAre("info: default output changed; rebuilding the system tap",
                                        "info: system tap running: 48000 Hz, 2 ch, excluding 0 processes"));
    // tapsMade keeps every tap ever created, `taps` only those still there; together they show
    // that the old one was destroyed.
    EXPECT_EQ(taps.tapsMade.size(), 2u);
    EXPECT_EQ(taps.taps.size(), 1u) << "the old tap is gone";
    EXPECT_EQ(encoder.files.size(), filesBefore) << "system.aac carries on";

    // Another application's player: no rebuild.
    hardware.processes.push_back({0x902, 301, std::nullopt, false});
    system.parents[301] = 1;
    hardware.notify(audio::systemObject, audio::processObjectList);
    run(100ms);
    EXPECT_THAT(log.take(), IsEmpty());
    // The host's new player: rebuilt, and excluded.
    hardware.processes.push_back({0x903, 50, std::nullopt, false});
    hardware.notify(audio::systemObject, audio::processObjectList);
    run(100ms);
    EXPECT_THAT(log.take(), ElementsAre("info: Tolva audio processes changed; rebuilding the system tap",
                                        "info: system tap running: 48000 Hz, 2 ch, excluding 1 processes"));
    EXPECT_THAT(taps.tapsMade.back().excluded, ElementsAre(0x903u));
    // It stops playing: nothing to rebuild for.
    hardware.processes.pop_back();
    hardware.notify(audio::systemObject, audio::processObjectList);
    run(100ms);
    EXPECT_THAT(log.take(), IsEmpty());

    // A rebuild that fails leaves the meeting going, silent on the system channel, and is tried again on
    // the next output change.
    taps.createTapStatus = 5;
    hardware.notify(audio::systemObject, audio::defaultOutputDevice);
    // Long enough for several ticks and for padding to set in. The two error lines come from the
    // failed build and from the rebuild that asked for it; no retry follows by itself.
    run(1800ms);
    EXPECT_THAT(
        log.take(),
        ElementsAre("info: default output changed; rebuilding the system tap",
                    "error: system audio: AudioHardwareCreateProcessTap failed (5: No such entity)",
                    "error: system tap rebuild failed (failed): AudioHardwareCreateProcessTap failed (5: "
                    "No such entity)"));
    EXPECT_EQ(only<Level>(events()).back().system, 0);
    taps.createTapStatus = 0;
    // The next notice is what brings the tap back. The first audio after it reveals how long the
    // hole was, so the gap line comes last.
    hardware.notify(audio::systemObject, audio::defaultOutputDevice);
    run(400ms);
    auto logged = log.take();
    ASSERT_GE(logged.size(), 3u);
    EXPECT_THAT(logged.back(), HasSubstr("info: system: filled a ")) << "the hole since the failure";
    recorder->stop("s1");
    loop.runUntilIdle();
    // Four builds, a failure and a long hole later, both files still have to end at the same time.
    EXPECT_EQ(file("system.aac")->samples.size(), file("mic.aac")->samples.size());
}

}  // namespace
}  // namespace tolva::app
