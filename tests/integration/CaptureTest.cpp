// Dictation capture from the virtual microphone of the headless desktop (a tone played into "micsink"
// reaches the source "mic"), driven over the helper's pipes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <span>
#include <thread>

#include "helper/ipc/NDJSON.hpp"
#include "support/HelperProcess.hpp"
#include "support/SoundServerPause.hpp"
#include "support/Tone.hpp"

namespace tolva::integration {
namespace {

using namespace std::chrono_literals;
using helper::ipc::HelperToElectron;
using testing::ElementsAre;
using testing::HasSubstr;

// Drives the helper's audio capture with JSON command lines and checks the events that come back,
// while the tests play tones, press keys, or change and pause the sound server. A test writes
// commands, then read() decodes each line and flattens the events into a Capture, whose kinds keep
// the order of arrival across event types. decodePcm turns the base64 of an audio event into
// 16-bit samples, so frame lengths, pitch and loudness can be measured. The sound server is shared
// by the tests, so those that change its state put it back.
std::vector<std::int16_t> decodePcm(const std::string& base64) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    // Each character adds six bits, and a byte is taken as soon as eight are waiting. For "AAE="
    // the values 0, 0 and 4 give byte 0 with four bits left over, then 4 >> 2 = 1; the "=" is not
    // in the alphabet and ends the loop. The two bytes make one sample, 256.
    for (char c : base64) {
        auto value = alphabet.find(c);
        if (value == std::string::npos) {
            break;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            // Bits already used stay in the upper part of the word; the cast to eight bits drops
            // them.
            bytes.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    // The low byte comes first in each sample. An odd byte at the end is dropped by the division.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return samples;
}

// What one read() collected. An error entry in kinds also carries the message after the code, as
// in "error:captureFailed:noInputFormat". Each frame pairs the event's seq with its decoded
// samples.
struct Capture {
    std::vector<std::string> kinds;  // "started", "audio", "level", "stopped:<reason>", "error:<code>"
    std::vector<std::pair<std::int64_t, std::vector<std::int16_t>>> frames;
    std::string deviceName;
};

class CaptureOnDesktop : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("PULSE_SERVER") == nullptr) {
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop-session)";
        }
        // The helper writes three lines at start-up. They are consumed here so that the first line
        // a test reads can be the answer to its own command.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(helper.readLine());
        }
    }

    // Reads events until `stopped` (a captureStopped) or until nothing comes for a while.
    Capture read(bool untilStopped = true) {
        Capture capture;
        // The limit applies to each line, not to the whole read. If captureStopped never comes,
        // the loop ends after five quiet seconds and the missing last entry shows in the test's
        // check of kinds.
        while (auto line = helper.readLine(untilStopped ? 5s : 700ms)) {
            auto event = helper::ipc::NDJSON::decodeEventLine(*line);
            if (!event.ok()) {
                ADD_FAILURE() << *line;
                break;
            }
            const auto& value = event.value().value;
            if (auto* started = std::get_if<HelperToElectron::CaptureStarted>(&value)) {
                EXPECT_EQ(started->sampleRate, 16000);
                capture.deviceName = started->deviceName;
                capture.kinds.push_back("started");
            } else if (auto* audio = std::get_if<HelperToElectron::Audio>(&value)) {
                capture.kinds.push_back("audio");
                capture.frames.emplace_back(audio->seq, decodePcm(audio->data));
            } else if (std::get_if<HelperToElectron::AudioLevel>(&value)) {
                capture.kinds.push_back("level");
            } else if (auto* stopped = std::get_if<HelperToElectron::CaptureStopped>(&value)) {
                capture.kinds.push_back("stopped:" + std::string(helper::ipc::toString(stopped->reason)));
                if (untilStopped) {
                    break;
                }
            } else if (std::get_if<HelperToElectron::Permissions>(&value)) {
                // The permission poll reports on its own schedule.
            } else if (auto* error = std::get_if<HelperToElectron::Error>(&value)) {
                capture.kinds.push_back("error:" + error->code + ":" + error->message);
            } else {
                // Other events are recorded under their type name, such as "hotkey", so an
                // unexpected one makes an exact comparison of kinds fail instead of passing
                // unseen.
                capture.kinds.push_back(std::string(event.value().type()));
            }
        }
        return capture;
    }

    HelperProcess helper;
};

TEST_F(CaptureOnDesktop, ListsTheVirtualMicrophoneAsTheDefaultAndNoMonitors) {
    helper.writeLine(R"({"type":"listInputDevices","requestId":"l"})");
    auto line = helper.readLine();
    ASSERT_TRUE(line);
    // The text is compared literally, so the order of the JSON keys matters here and in the check
    // of the line's end.
    EXPECT_THAT(*line, HasSubstr(R"({"id":"mic","isDefault":true,"name":"Virtual-Microphone"})"));
    EXPECT_THAT(*line, testing::Not(HasSubstr("monitor")));
    EXPECT_THAT(*line, testing::EndsWith(R"("requestId":"l","type":"inputDevices"})"));
}

TEST_F(CaptureOnDesktop, StreamsTheMicrophoneAs16kHzFramesWithLevelsUntilStopped) {
    ASSERT_TRUE(playTone(3));
    // The tone gets a head start so that it is already sounding when the capture begins.
    std::this_thread::sleep_for(300ms);
    helper.writeLine(R"({"type":"startCapture"})");
    std::this_thread::sleep_for(1500ms);
    helper.writeLine(R"({"type":"stopCapture"})");
    auto capture = read();
    ASSERT_FALSE(capture.kinds.empty());
    EXPECT_EQ(capture.kinds.front(), "started");
    EXPECT_EQ(capture.deviceName, "Virtual-Microphone");
    EXPECT_EQ(capture.kinds.back(), "stopped:requested");
    // 1500 ms holds at most about fifteen frames of 100 ms; asking for ten leaves time for the
    // stream to open.
    ASSERT_GE(capture.frames.size(), 10u);
    const auto levels = std::count(capture.kinds.begin(), capture.kinds.end(), "level");
    // Two level events are expected for each audio frame, one per 50 ms, with a little slack at
    // the ends.
    EXPECT_NEAR(static_cast<double>(levels), 2.0 * static_cast<double>(capture.frames.size()), 3);

    std::vector<std::int16_t> all;
    for (std::size_t i = 0; i < capture.frames.size(); ++i) {
        EXPECT_EQ(capture.frames[i].first, static_cast<std::int64_t>(i)) << "seq counts from 0";
        // The last frame is left out, since stopping can cut it short.
        if (i + 1 < capture.frames.size()) {
            EXPECT_EQ(capture.frames[i].second.size(), 1600u) << "live frames are 100 ms";
        }
        all.insert(all.end(), capture.frames[i].second.begin(), capture.frames[i].second.end());
    }
    // The middle of the capture is the tone: 440 Hz at half scale.
    std::span<const std::int16_t> middle(all.data() + 3200, 9600);
    int crossings = 0;
    double sumSquares = 0;
    for (std::size_t i = 1; i < middle.size(); ++i) {
        // A sine changes sign twice per period: 440 Hz over 0.6 s gives about 528 crossings, and
        // 528 / 2 / 0.6 is 440 again.
        crossings += (middle[i - 1] < 0) != (middle[i] < 0);
        sumSquares += static_cast<double>(middle[i]) * middle[i];
    }
    const double hertz = crossings / 2.0 / (static_cast<double>(middle.size()) / 16000.0);
    const double rms = std::sqrt(sumSquares / static_cast<double>(middle.size())) / 32767.0;
    EXPECT_NEAR(hertz, 440, 15);
    // The RMS of a sine is its peak divided by the square root of two, here about 0.354 of full
    // scale.
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.06);
}

TEST_F(CaptureOnDesktop, AHotkeyWarmsTheMicrophoneAndTheCaptureStartsWithAudioFromBefore) {
    helper.writeLine(R"({"type":"setHotkeys","config":{"pushToTalk":"rightOption"}})");
    ASSERT_TRUE(playTone(3, 1000));
    std::this_thread::sleep_for(200ms);
    // Presses the right Alt key, X keycode 108, and leaves it down; the "-108" call below releases
    // it after the capture has started.
    ASSERT_EQ(std::system((std::string(TOLVA_XKEYS_PATH) + " +108").c_str()), 0);
    std::this_thread::sleep_for(600ms);  // the pre-roll fills with 300 ms of tone
    helper.writeLine(R"({"type":"startCapture"})");
    std::this_thread::sleep_for(400ms);
    ASSERT_EQ(std::system((std::string(TOLVA_XKEYS_PATH) + " -108").c_str()), 0);
    helper.writeLine(R"({"type":"stopCapture"})");
    auto capture = read();
    ASSERT_GE(capture.kinds.size(), 5u);
    EXPECT_EQ(capture.kinds[0], "hotkey");
    EXPECT_EQ(capture.kinds[1], "started");
    EXPECT_EQ(capture.kinds[2], "audio");
    EXPECT_EQ(capture.kinds[3], "audio");
    EXPECT_EQ(capture.kinds[4], "audio") << "three pre-roll frames right after captureStarted";
    ASSERT_GE(capture.frames.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        const auto& [seq, samples] = capture.frames[static_cast<std::size_t>(i)];
        EXPECT_EQ(seq, i);
        ASSERT_EQ(samples.size(), 1600u);
        auto peak = *std::max_element(samples.begin(), samples.end());
        EXPECT_GT(peak, 10000) << "pre-roll frame " << i << " holds the tone from before the request";
    }
}

TEST_F(CaptureOnDesktop, AnUnknownDeviceIsNotFound) {
    helper.writeLine(R"({"type":"startCapture","deviceId":"no-such-microphone"})");
    // A start that fails still ends with captureStopped after the error, and that is the event
    // read() waits for.
    EXPECT_THAT(read().kinds, ElementsAre("error:deviceNotFound:deviceNotFound", "stopped:deviceLost"));
    helper.writeLine(R"({"type":"startCapture","deviceId":"spk.monitor"})");
    EXPECT_THAT(read().kinds, ElementsAre("error:deviceNotFound:deviceNotFound", "stopped:deviceLost"))
        << "a monitor is not a microphone";
}

TEST_F(CaptureOnDesktop, AMicrophoneThatGoesAwayEndsTheCaptureWithDeviceLost) {
    // Builds a temporary microphone: a null sink, and a remapped source fed by that sink's
    // monitor. pactl prints the number of each loaded module, which is kept in a file for
    // unloading it later.
    ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=tmpfeed >/tmp/tolva-tmpfeed.id"), 0);
    ASSERT_EQ(std::system("pactl load-module module-remap-source source_name=tmpmic master=tmpfeed.monitor "
                          ">/tmp/tolva-tmpmic.id"),
              0);
    // The helper's device list follows the server's events: wait until it shows the new microphone.
    for (int i = 0; i < 100; ++i) {
        helper.writeLine(R"({"type":"listInputDevices","requestId":"l"})");
        auto line = helper.readLine();
        if (line && line->find(R"("id":"tmpmic")") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    helper.writeLine(R"({"type":"startCapture","deviceId":"tmpmic"})");
    std::this_thread::sleep_for(700ms);
    ASSERT_EQ(std::system("pactl unload-module $(cat /tmp/tolva-tmpmic.id)"), 0);
    auto capture = read();
    // The sink is unloaded before the assertions, so a failing one does not leave it behind in the
    // shared server.
    std::system("pactl unload-module $(cat /tmp/tolva-tmpfeed.id)");
    ASSERT_FALSE(capture.kinds.empty());
    EXPECT_EQ(capture.kinds.front(), "started");
    EXPECT_EQ(capture.kinds.back(), "stopped:deviceLost");
    if (!capture.frames.empty()) {
        EXPECT_LT(capture.frames.back().second.size(), 1600u) << "the tail is the only short frame";
    }
}

class CaptureWithAMonitorAsTheDefault : public CaptureOnDesktop {
  protected:
    // The default source belongs to the server, not to the test, so it is set back even when an
    // assertion has failed.
    void TearDown() override { std::system("pactl set-default-source mic"); }
};

TEST_F(CaptureWithAMonitorAsTheDefault, ThereIsNoDefaultInputAndACaptureDoesNotFollowTheDefaultOntoIt) {
    helper.writeLine(R"({"type":"startCapture"})");
    std::this_thread::sleep_for(300ms);
    // The running capture was started without a deviceId. Making a monitor the default must end it
    // with deviceLost, not switch it over to recording the speaker's output.
    ASSERT_EQ(std::system("pactl set-default-source micsink.monitor"), 0);
    auto followed = read();
    ASSERT_FALSE(followed.kinds.empty());
    EXPECT_EQ(followed.kinds.front(), "started");
    EXPECT_EQ(followed.kinds.back(), "stopped:deviceLost");

    helper.writeLine(R"({"type":"listInputDevices","requestId":"l"})");
    auto line = helper.readLine();
    ASSERT_TRUE(line);
    EXPECT_THAT(*line, testing::Not(HasSubstr(R"("isDefault":true)")));
    helper.writeLine(R"({"type":"startCapture"})");
    EXPECT_THAT(read().kinds, ElementsAre("error:captureFailed:noInputFormat", "stopped:error"));
}

class CaptureWithTheSoundServerStopped : public CaptureOnDesktop {
  protected:
    // Lets the server run again even if an assertion fails while it is stopped. After a passing
    // test this is a second resume, so resume() has to tolerate being called twice.
    void TearDown() override { pause.resume(); }

    SoundServerPause pause;
};

TEST_F(CaptureWithTheSoundServerStopped, APingIsAnsweredBeforeTheStartsOutcomeAndCaptureWorksAfterwards) {
    ASSERT_NE(pause.pid(), 0) << "the desktop's sound server";
    ASSERT_TRUE(pause.stop());
    helper.writeLine(R"({"type":"startCapture"})");
    helper.writeLine(R"({"type":"ping","requestId":"p"})");
    auto first = helper.readLine();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, R"({"requestId":"p","type":"pong"})") << "the start does not hold up the next command";
    // No line of any type may arrive in this half second.
    EXPECT_EQ(helper.readLine(500ms), std::nullopt) << "the start's outcome is still pending";
    // The helper has to give up on the stream within the five seconds read() waits for a line.
    EXPECT_THAT(
        read().kinds,
        ElementsAre("error:captureFailed:the sound server did not open the stream in time", "stopped:error"));

    pause.resume();
    helper.writeLine(R"({"type":"startCapture"})");
    std::this_thread::sleep_for(600ms);
    helper.writeLine(R"({"type":"stopCapture"})");
    auto capture = read();
    ASSERT_FALSE(capture.kinds.empty());
    EXPECT_EQ(capture.kinds.front(), "started");
    EXPECT_EQ(capture.kinds.back(), "stopped:requested");
    EXPECT_GE(capture.frames.size(), 3u);
}

}  // namespace
}  // namespace tolva::integration
