/*
 * These tests run AudioCapture on fake devices, engines and permissions and check the events it
 * sends. Audio passed to engines.deliver goes through the capture, which keeps it as pre-roll
 * while warm or sends it as numbered frames of 16 kHz samples while capturing; the recording
 * collects the output lines and events() turns them into short text. Engine completions,
 * configuration changes and the warm timeout run on a manual loop, so a test has to run or advance
 * the loop before it sees their effect. Later tests hold engine starts back to look at what
 * happens in between.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeAudioEngines.hpp"
#include "fakes/FakeAudioHardware.hpp"
#include "fakes/FakePermissionServices.hpp"
#include "fakes/ManualLoop.hpp"
#include "fakes/RecordingOutput.hpp"
#include "helper/ipc/NDJSON.hpp"
#include "tolva-helper/AudioCapture.hpp"

namespace tolva::app {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using H = helper::ipc::HelperToElectron;
using Mic = platform::PermissionServices::MicrophoneAuthorization;

// One event in a short form that tables read well: "captureStarted 16000 Mic A", "audio 3 1600",
// "level", "stopped requested", "error deviceNotFound: deviceNotFound".
std::string brief(const std::string& line) {
    // The last character ends the line and is not part of the JSON, so it is cut off before
    // decoding.
    auto event = helper::ipc::NDJSON::decodeEventLine(line.substr(0, line.size() - 1));
    if (!event.ok()) {
        // Returned as text and not thrown, so that a bad line appears in the compared list and
        // fails the test there.
        return "undecodable " + line;
    }
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, H::CaptureStarted>) {
                return "captureStarted " + std::to_string(e.sampleRate) + " " + e.deviceName;
            } else if constexpr (std::is_same_v<E, H::Audio>) {
                // Base64 of 16-bit samples: 4 characters carry 3 bytes.
                std::size_t padding = std::count(e.data.begin(), e.data.end(), '=');
                // For 1600 samples, 3200 bytes become 4268 characters with one "=": 4268 / 4 * 3 -
                // 1 = 3200 bytes, halved to 1600 samples.
                return "audio " + std::to_string(e.seq) + " " +
                       std::to_string((e.data.size() / 4 * 3 - padding) / 2);
            } else if constexpr (std::is_same_v<E, H::AudioLevel>) {
                return "level";
            } else if constexpr (std::is_same_v<E, H::CaptureStopped>) {
                return "stopped " + std::string(helper::ipc::toString(e.reason));
            } else if constexpr (std::is_same_v<E, H::Error>) {
                return "error " + e.code + ": " + e.message;
            } else {
                // An event without a form of its own still shows up by its type, so unexpected
                // events break the exact lists below.
                return std::string(E::type);
            }
        },
        event.value().value);
}

// The capture engine with fake devices: "mic-a" (the default, 48 kHz stereo), "mic-b" (16 kHz mono) and
// an output-only "speakers".
struct CaptureRig {
    // Sets up a state in which a start succeeds; tests change one thing from there. The formats
    // are keyed by device id, and key 0 is what a start without a named device uses.
    CaptureRig() {
        permissions.microphone = Mic::authorized;
        hardware.devices = {{10, "mic-a", "Mic A", true, 48000},
                            {11, "mic-b", "USB Mic", true, 16000},
                            {12, "speakers", "Speakers", false, 48000}};
        hardware.defaultInput = 10;
        engines.formats = {{0, {48000, 2}}, {10, {48000, 2}}, {11, {16000, 1}}};
    }

    // Empties the recording, so each call gives what was sent since the one before. Some tests
    // call it just to throw earlier events away.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const auto& line : recording.take()) {
            out.push_back(brief(line));
        }
        return out;
    }
    // Drops the level events, to look at frames only.
    std::vector<std::string> frames() {
        // captureStarted, errors and stopped stay in the list. The levels are gone for good, as
        // events() has already emptied the recording.
        auto all = events();
        std::erase(all, "level");
        return all;
    }

    fakes::ManualClock clock;
    fakes::ManualLoop loop{clock};
    fakes::RecordingOutput recording;
    fakes::FakeAudioHardware hardware;
    fakes::FakeAudioEngines engines;
    fakes::FakePermissionServices permissions;
    AudioDevices devices{hardware};
    // Declared last: it is built from the members above, which must exist before it and outlive
    // it.
    std::shared_ptr<AudioCapture> capture =
        AudioCapture::create(recording.output, {loop, engines, devices, permissions});
};

// The rig is a separate struct so that table tests can build a new one for each row, outside the
// fixture.
class AudioCaptureTest : public testing::Test, protected CaptureRig {};

// A rig whose engine starts stay pending, for table rows that need a new capture each.
struct StartingRig : CaptureRig {
    StartingRig() { engines.holdStarts = true; }
};

// 300 ms of pre-roll at 16 kHz are 4800 samples, which makes the three frames of 1600 sent right
// after captureStarted. No loop run is needed after start, because the engine is already up.
TEST_F(AudioCaptureTest, AWarmStartSendsThePreRollFirstThenLiveFrames) {
    capture->prewarm();
    loop.runUntilIdle();
    EXPECT_EQ(capture->currentPhase(), AudioCapture::Phase::warm);
    ASSERT_NE(engines.running(), nullptr);
    EXPECT_EQ(engines.running()->bufferFrames(), 1024u);
    engines.deliver(48000);  // a second of audio before the request: the pre-roll keeps the last 300 ms
    EXPECT_THAT(events(), IsEmpty()) << "nothing is sent while warm";
    // Still within the two seconds after which a warm engine is closed.
    loop.advance(1500ms);
    capture->start(std::nullopt);
    EXPECT_THAT(events(),
                ElementsAre("captureStarted 16000 Mic A", "audio 0 1600", "audio 1 1600", "audio 2 1600"));
    // 4800 input frames at 48 kHz are 100 ms, or one frame of 1600 samples at 16 kHz. The three
    // extra ones make up for the converted output running slightly behind the input.
    engines.deliver(4800 + 3);
    auto live = events();
    EXPECT_EQ(std::count(live.begin(), live.end(), "level"), 2);
    std::erase(live, "level");
    EXPECT_THAT(live, ElementsAre("audio 3 1600"));
    EXPECT_EQ(engines.created, 1) << "the warm engine was taken over";
}

// The engine must be open 1999 ms after the prewarm and closed at 2000 ms, without an event, since
// nobody asked for a capture.
TEST_F(AudioCaptureTest, AWarmEngineClosesAfterTwoSecondsWithoutAStart) {
    capture->prewarm();
    loop.advance(1999ms);
    EXPECT_NE(engines.running(), nullptr);
    loop.advance(1ms);
    EXPECT_EQ(engines.running(), nullptr);
    EXPECT_EQ(capture->currentPhase(), AudioCapture::Phase::idle);
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(AudioCaptureTest, StartingOnAnotherDeviceThanTheWarmOneReopens) {
    capture->prewarm();
    loop.runUntilIdle();
    // Audio of the default microphone; it must not turn up in a capture from mic-b.
    engines.deliver(48000);
    capture->start("mic-b");
    loop.runUntilIdle();
    EXPECT_THAT(events(), ElementsAre("captureStarted 16000 USB Mic")) << "the pre-roll is lost";
    ASSERT_NE(engines.running(), nullptr);
    EXPECT_EQ(engines.running()->device(), 11u);
    // Well past the two seconds of the prewarm. A timeout left over from it would end this
    // capture.
    loop.advance(5s);
    EXPECT_EQ(capture->currentPhase(), AudioCapture::Phase::capturing) << "the warm timeout was cancelled";
}

// The first capture leaves mic-b as the device to warm up, although mic-a is the default. One
// engine for the capture and one for the prewarm make two; the last start adds none.
TEST_F(AudioCaptureTest, PrewarmOpensTheLastRequestedDevice) {
    capture->start("mic-b");
    loop.runUntilIdle();
    capture->stop();
    events();
    capture->prewarm();
    loop.runUntilIdle();
    ASSERT_NE(engines.running(), nullptr);
    EXPECT_EQ(engines.running()->device(), 11u);
    capture->start("mic-b");
    EXPECT_EQ(engines.created, 2) << "same device: the warm engine is used";
}

TEST_F(AudioCaptureTest, FailuresOfStartAreReported) {
    struct Case {
        std::string name;
        // Changes the new rig before the start, to bring about the failure.
        std::function<void(CaptureRig&)> arrange;
        std::optional<std::string> device;
        std::vector<std::string> expected;
    };
    // Each failure sends an error and then a stopped event, so the receiver learns that no capture
    // is running. A device that cannot be found ends with deviceLost, the rest with error.
    // Speakers are a known device without input and count as not found.
    const Case cases[] = {
        {"no permission",
         [](auto& t) { t.permissions.microphone = Mic::notDetermined; },
         std::nullopt,
         {"error microphoneDenied: Microphone permission not granted", "stopped error"}},
        {"unknown device",
         [](auto&) {},
         "mic-z",
         {"error deviceNotFound: deviceNotFound", "stopped deviceLost"}},
        {"output-only device",
         [](auto&) {},
         "speakers",
         {"error deviceNotFound: deviceNotFound", "stopped deviceLost"}},
        {"UIDs compare exactly",
         [](auto&) {},
         "MIC-B",
         {"error deviceNotFound: deviceNotFound", "stopped deviceLost"}},
        {"routing refused",
         [](auto& t) { t.engines.setDeviceStatus[11] = -50; },
         "mic-b",
         {"error captureFailed: setDeviceFailed(-50)", "stopped error"}},
        {"no input format",
         [](auto& t) {
             // A sample rate of 0 is no usable format, even with a channel present.
             t.engines.formats[11] = {0, 1};
         },
         "mic-b",
         {"error captureFailed: noInputFormat", "stopped error"}},
        {"no channels",
         [](auto& t) {
             // The start names no device, so the format under key 0 is the one that counts.
             t.engines.formats[0] = {48000, 0};
         },
         std::nullopt,
         {"error captureFailed: noInputFormat", "stopped error"}},
        {"engine refuses to start",
         [](auto& t) { t.engines.startFailure = "Access denied"; },
         std::nullopt,
         {"error captureFailed: Access denied", "stopped error"}},
    };
    for (const auto& c : cases) {
        CaptureRig t;
        c.arrange(t);
        t.capture->start(c.device);
        // The engine reports the result of its start through the loop, so the events are complete
        // only after this.
        t.loop.runUntilIdle();
        EXPECT_EQ(t.events(), c.expected) << c.name;
        EXPECT_EQ(t.engines.running(), nullptr) << c.name;
        EXPECT_EQ(t.capture->currentPhase(), AudioCapture::Phase::idle) << c.name;
    }
}

// The name is a label and must not stop a capture. First the default device has no name; then
// there is no default device id at all, and the engine still starts.
TEST_F(AudioCaptureTest, AUnreadableNameFallsBackToDefaultMicrophone) {
    hardware.devices[0].name.reset();
    capture->start(std::nullopt);
    loop.runUntilIdle();
    EXPECT_THAT(events(), ElementsAre("captureStarted 16000 Default microphone"));
    capture->stop();
    hardware.defaultInput = 0;
    capture->start(std::nullopt);
    loop.runUntilIdle();
    EXPECT_THAT(events(), ElementsAre("stopped requested", "captureStarted 16000 Default microphone"));
}

// The refusal sends an error but no stopped event, because the first capture is untouched.
TEST_F(AudioCaptureTest, ASecondStartIsRefusedAndCaptureGoesOn) {
    capture->start("mic-b");
    loop.runUntilIdle();
    capture->start(std::nullopt);
    EXPECT_THAT(events(), ElementsAre("captureStarted 16000 USB Mic",
                                      "error alreadyCapturing: Capture is already running"));
    // A full frame from 1601 input frames shows that mic-b at 16 kHz is still in use; at 48 kHz
    // they would give only about 533 samples.
    engines.deliver(1601);
    EXPECT_THAT(frames(), ElementsAre("audio 0 1600"));
}

// A stop is answered even when nothing runs, so a caller can wait for stopped in any state.
TEST_F(AudioCaptureTest, StopSendsTheTailThenStoppedEvenWhenIdle) {
    capture->stop();
    EXPECT_THAT(events(), ElementsAre("stopped requested"));

    capture->start("mic-b");  // 16 kHz: converted samples follow one sample behind the input
    loop.runUntilIdle();
    // 2001 input frames give 2000 converted samples: one full frame of 1600 and a tail of 400,
    // which must go out before stopped.
    engines.deliver(2001);
    capture->stop();
    EXPECT_THAT(frames(), ElementsAre("captureStarted 16000 USB Mic", "audio 0 1600", "audio 1 400",
                                      "stopped requested"));
    EXPECT_EQ(engines.running(), nullptr);
}

TEST_F(AudioCaptureTest, LevelsComeTwicePerFrameOnlyWhileCapturing) {
    capture->prewarm();
    loop.runUntilIdle();
    engines.deliver(9600);
    EXPECT_THAT(events(), IsEmpty());
    capture->start(std::nullopt);
    // Throws away captureStarted and the pre-roll, so that the count covers live audio alone.
    events();
    // 200 ms of input make two frames of 100 ms, with two levels each.
    engines.deliver(9600);
    auto all = events();
    EXPECT_EQ(std::count(all.begin(), all.end(), "level"), 4);
}

TEST_F(AudioCaptureTest, AConfigurationChangeReopensAndSeqRunsOn) {
    capture->start("mic-b");
    loop.runUntilIdle();
    // 2100 samples come out: 1600 as a full frame and 500 as a short one when the engine is
    // replaced. The new engine's conversion starts afresh and needs its own extra input sample.
    engines.deliver(1601 + 500);
    engines.changeConfiguration();
    loop.runUntilIdle();
    EXPECT_EQ(engines.created, 2);
    engines.deliver(1601);
    EXPECT_THAT(frames(),
                ElementsAre("captureStarted 16000 USB Mic", "audio 0 1600", "audio 1 500", "audio 2 1600"))
        << "a short frame, then frames with the next seq and no second captureStarted";
}

// The 800 samples already converted are sent before the end. The lost device is told by the
// stopped reason, with no error event.
TEST_F(AudioCaptureTest, AConfigurationChangeThatCannotReopenEndsWithDeviceLost) {
    capture->start("mic-b");
    loop.runUntilIdle();
    engines.deliver(801);
    hardware.devices.erase(hardware.devices.begin() + 1);  // unplugged
    engines.changeConfiguration();
    loop.runUntilIdle();
    EXPECT_THAT(frames(), ElementsAre("captureStarted 16000 USB Mic", "audio 0 800", "stopped deviceLost"));
    EXPECT_EQ(capture->currentPhase(), AudioCapture::Phase::idle);
    EXPECT_EQ(engines.running(), nullptr);
}

// With no capture to keep going, the engine is closed and not reopened.
TEST_F(AudioCaptureTest, AConfigurationChangeWhileWarmClosesSilently) {
    capture->prewarm();
    loop.runUntilIdle();
    engines.changeConfiguration();
    loop.runUntilIdle();
    EXPECT_EQ(capture->currentPhase(), AudioCapture::Phase::idle);
    EXPECT_EQ(engines.running(), nullptr);
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(AudioCaptureTest, PrewarmAndCancelOnlyActWhereTheyShould) {
    permissions.microphone = Mic::denied;
    capture->prewarm();
    EXPECT_EQ(engines.created, 0) << "no engine without permission";
    permissions.microphone = Mic::authorized;
    // The engine is created and then fails to start, so it counts in engines.created.
    engines.startFailure = "busy";
    capture->prewarm();
    loop.runUntilIdle();
    EXPECT_EQ(capture->currentPhase(), AudioCapture::Phase::idle);
    engines.startFailure.reset();
    EXPECT_THAT(events(), IsEmpty()) << "a failed prewarm is only logged";

    // The failed engine was the first, this one is the second, and the repeated prewarm adds none.
    capture->prewarm();
    capture->prewarm();
    EXPECT_EQ(engines.created, 2) << "already warm: unchanged";
    capture->cancelPrewarm();
    EXPECT_EQ(engines.running(), nullptr);

    capture->start(std::nullopt);
    loop.runUntilIdle();
    // Neither call may touch a running capture: no further engine is created and the phase stays
    // the same.
    capture->prewarm();
    capture->cancelPrewarm();
    EXPECT_EQ(capture->currentPhase(), AudioCapture::Phase::capturing) << "capture is not cancelled";
    EXPECT_EQ(engines.created, 3);
}

// Engines whose starts finish only when the test says so.
class StartingTest : public AudioCaptureTest {
  protected:
    StartingTest() { engines.holdStarts = true; }

    // Finishes the held start and runs its completion.
    void finish(std::optional<std::string> failure = std::nullopt) {
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_NE(engines.starting(), nullptr);
        engines.finishStart(std::move(failure));
        loop.runUntilIdle();
    }
    AudioCapture::Phase phase() const { return capture->currentPhase(); }
};

// The phase turns to warm when the completion runs, not when the engine is asked to start.
TEST_F(StartingTest, NothingIsSentBeforeTheEngineIsUpAndAWarmEngineBecomesWarm) {
    capture->prewarm();
    loop.runUntilIdle();
    EXPECT_EQ(phase(), AudioCapture::Phase::starting);
    capture->prewarm();
    EXPECT_EQ(engines.created, 1) << "a second prewarm while starting changes nothing";
    finish();
    EXPECT_EQ(phase(), AudioCapture::Phase::warm);
    EXPECT_THAT(events(), IsEmpty());
}

// The start takes over the pending prewarm instead of opening a second engine: the purpose changes
// to capture, and captureStarted waits for the completion. Of the second of audio that comes
// before it, the last 300 ms are sent as three frames.
TEST_F(StartingTest, AStartOnTheStartingPrewarmsDeviceBeginsWithItsPreRollOnceUp) {
    capture->prewarm();
    capture->start(std::nullopt);
    EXPECT_EQ(capture->startingFor(), AudioCapture::Purpose::capture);
    EXPECT_THAT(events(), IsEmpty());
    engines.finishStart();
    engines.deliver(48000);  // audio can come before the completion runs: it goes to the pre-roll
    loop.runUntilIdle();
    EXPECT_THAT(events(),
                ElementsAre("captureStarted 16000 Mic A", "audio 0 1600", "audio 1 1600", "audio 2 1600"));
    EXPECT_EQ(engines.created, 1);
    loop.advance(5s);
    EXPECT_EQ(phase(), AudioCapture::Phase::capturing) << "the warm timeout does not end a capture";
}

// The pending start is for the wrong device, so it is given up and a second engine is created.
// captureStarted comes once, for mic-b.
TEST_F(StartingTest, AStartOnAnotherDeviceDropsTheStartingPrewarm) {
    capture->prewarm();
    capture->start("mic-b");
    EXPECT_EQ(engines.created, 2);
    ASSERT_NE(engines.starting(), nullptr);
    EXPECT_EQ(engines.starting()->device(), 11u);
    finish();
    EXPECT_THAT(events(), ElementsAre("captureStarted 16000 USB Mic"));
}

// A pending capture counts as running: another start is refused, and prewarm and cancelPrewarm do
// nothing.
TEST_F(StartingTest, CommandsWhileACaptureStarts) {
    capture->start("mic-b");
    capture->start(std::nullopt);
    capture->prewarm();
    capture->cancelPrewarm();
    EXPECT_THAT(events(), ElementsAre("error alreadyCapturing: Capture is already running"));
    EXPECT_EQ(phase(), AudioCapture::Phase::starting) << "the start goes on";
    finish();
    EXPECT_THAT(events(), ElementsAre("captureStarted 16000 USB Mic"));
    EXPECT_EQ(engines.created, 1);
}

// A stop is answered with stopped even if just a prewarm was pending, while a cancel stays silent.
TEST_F(StartingTest, StopOrCancelAbandonsAStart) {
    struct Case {
        std::string name;
        bool prewarm;
        std::function<void(AudioCapture&)> act;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"stop while a capture starts", false, [](auto& c) { c.stop(); }, {"stopped requested"}},
        {"stop while a prewarm starts", true, [](auto& c) { c.stop(); }, {"stopped requested"}},
        {"cancel while a prewarm starts", true, [](auto& c) { c.cancelPrewarm(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartingRig t;
        if (c.prewarm) {
            t.capture->prewarm();
        } else {
            t.capture->start(std::nullopt);
        }
        c.act(*t.capture);
        // Long enough for the warm timeout and anything still queued to run, so a late event would
        // be seen.
        t.loop.advance(5s);
        EXPECT_EQ(t.events(), c.expected);
        EXPECT_EQ(t.engines.starting(), nullptr);
        EXPECT_EQ(t.engines.running(), nullptr);
        EXPECT_EQ(t.capture->currentPhase(), AudioCapture::Phase::idle);
    }
}

TEST_F(StartingTest, ACompletionQueuedBeforeAStopIsDropped) {
    engines.lateCompletions = true;  // the capture drops it by itself
    capture->start(std::nullopt);
    engines.finishStart();  // posted, not yet run
    capture->stop();
    // A new start is pending when the old completion runs. Taking that completion for the new
    // engine's would send captureStarted too early.
    capture->start("mic-b");
    loop.runUntilIdle();
    EXPECT_THAT(events(), ElementsAre("stopped requested")) << "the first engine's completion is dropped";
    finish();
    EXPECT_THAT(events(), ElementsAre("captureStarted 16000 USB Mic"));
}

TEST_F(StartingTest, TheWarmTimeoutRunsFromThePrewarmAndClosesAStartingEngine) {
    capture->prewarm();
    // The start is still held, so the timeout has to close an engine that has not come up yet.
    loop.advance(2s);
    EXPECT_EQ(engines.starting(), nullptr);
    EXPECT_EQ(phase(), AudioCapture::Phase::idle);
    EXPECT_THAT(events(), IsEmpty());

    capture->prewarm();
    loop.advance(1500ms);
    finish();
    EXPECT_EQ(phase(), AudioCapture::Phase::warm);
    // 1500 ms before the engine came up and 500 ms after add up to the two seconds.
    loop.advance(500ms);
    EXPECT_EQ(phase(), AudioCapture::Phase::idle) << "2 s after the prewarm, not after the engine came up";
}

// What happens depends on whom the start is for: a prewarm is given up, a capture gets another
// engine on the same device. The prewarm, the start and the second try make three engines.
TEST_F(StartingTest, AConfigurationChangeWhileStarting) {
    capture->prewarm();
    engines.changeConfiguration();
    loop.runUntilIdle();
    EXPECT_EQ(phase(), AudioCapture::Phase::idle) << "a prewarm's start is dropped silently";
    EXPECT_EQ(engines.starting(), nullptr);

    capture->start("mic-b");
    engines.changeConfiguration();
    loop.runUntilIdle();
    EXPECT_EQ(engines.created, 3) << "a capture's start begins again on a fresh engine";
    EXPECT_EQ(engines.starting()->device(), 11u);
    finish();
    EXPECT_THAT(events(), ElementsAre("captureStarted 16000 USB Mic"));
}

// A failure is reported according to the purpose at the time it arrives. In the last part a
// prewarm opened the engine, but a capture has since taken it over, so the error is sent.
TEST_F(StartingTest, AFailedStartReportsAsBefore) {
    capture->prewarm();
    finish("busy");
    EXPECT_THAT(events(), IsEmpty()) << "a failed prewarm is only logged";
    EXPECT_EQ(phase(), AudioCapture::Phase::idle);

    capture->start(std::nullopt);
    finish("Access denied");
    EXPECT_THAT(events(), ElementsAre("error captureFailed: Access denied", "stopped error"));
    EXPECT_EQ(phase(), AudioCapture::Phase::idle);

    capture->prewarm();
    capture->start(std::nullopt);  // the prewarm's start now serves the capture
    finish("busy");
    EXPECT_THAT(events(), ElementsAre("error captureFailed: busy", "stopped error"));
    EXPECT_EQ(engines.running(), nullptr);
}

TEST_F(StartingTest, ReopeningAfterAConfigurationChangeStartsInTheBackground) {
    capture->start("mic-b");
    finish();
    engines.deliver(801);
    engines.changeConfiguration();
    loop.runUntilIdle();
    EXPECT_THAT(frames(), ElementsAre("captureStarted 16000 USB Mic", "audio 0 800"));
    // The phase stays capturing while the new engine starts, so a start in between is refused like
    // any other.
    EXPECT_EQ(phase(), AudioCapture::Phase::capturing);
    capture->start(std::nullopt);
    EXPECT_THAT(events(), ElementsAre("error alreadyCapturing: Capture is already running"));
    engines.finishStart();
    // This audio arrives before the completion has run. It must be kept and sent with the next
    // seq, 1.
    engines.deliver(1601);
    loop.runUntilIdle();
    EXPECT_THAT(frames(), ElementsAre("audio 1 1600")) << "what came while reopening, seq running on";

    engines.changeConfiguration();
    loop.runUntilIdle();
    // The reopening fails, which ends the capture. No short frame comes first, because all 1600
    // converted samples were already sent.
    finish("gone");
    EXPECT_THAT(frames(), ElementsAre("stopped deviceLost"));
    EXPECT_EQ(phase(), AudioCapture::Phase::idle);
}

// The stop has to drop the pending engine as well, or it would come up with no capture left to
// serve. No audio was delivered, so no tail precedes stopped.
TEST_F(StartingTest, AStopWhileReopeningEndsTheCapture) {
    capture->start("mic-b");
    finish();
    engines.changeConfiguration();
    loop.runUntilIdle();
    events();
    capture->stop();
    EXPECT_THAT(events(), ElementsAre("stopped requested"));
    EXPECT_EQ(engines.starting(), nullptr);
}

// The permission is checked again on a start, even with a warm engine at hand. The refusal closes
// that engine at once, without a loop run and without waiting for the warm timeout.
TEST_F(AudioCaptureTest, AStartRefusedForThePermissionClosesTheWarmMicrophone) {
    capture->prewarm();
    loop.runUntilIdle();
    permissions.microphone = Mic::denied;
    capture->start(std::nullopt);
    EXPECT_THAT(events(),
                ElementsAre("error microphoneDenied: Microphone permission not granted", "stopped error"));
    EXPECT_EQ(engines.running(), nullptr);
    EXPECT_EQ(capture->currentPhase(), AudioCapture::Phase::idle);
}

}  // namespace
}  // namespace tolva::app
