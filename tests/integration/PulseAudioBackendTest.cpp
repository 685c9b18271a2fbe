// The sound-server backend in-process on the headless desktop's PulseAudio: the hardware model over its
// sources and sinks, listeners on real device and default changes, the microphone engine recording a
// tone played into the virtual microphone, configuration changes, and the answers without a server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/SerialQueue.hpp"
#include "platform/linux/PulseAudioEngines.hpp"
#include "platform/linux/PulseAudioHardware.hpp"
#include "platform/linux/PulseContext.hpp"
#include "platform/linux/PulseDevices.hpp"
#include "platform/linux/PulseMicrophoneAccess.hpp"
#include "support/HelperProcess.hpp"
#include "support/SoundServerPause.hpp"

namespace tolva::integration {
namespace {

using namespace std::chrono_literals;
using platform::AudioEngine;
using platform::AudioHardware;
using platform::AudioObjectID;
using platform::AudioPropertyAddress;
using platform::AudioStatus;
namespace audio = platform::audio;
using platform::linuxdesktop::PulseAudioEngines;
using platform::linuxdesktop::PulseAudioHardware;
using platform::linuxdesktop::PulseContext;
using platform::linuxdesktop::PulseDevice;
using platform::linuxdesktop::PulseDevices;
using platform::linuxdesktop::PulseMicrophoneAccess;
using Mic = platform::PermissionServices::MicrophoneAuthorization;

// Addresses a property in the global scope at element 0, the element that the device properties in
// these tests are read at.
AudioPropertyAddress global(std::uint32_t selector) {
    return {selector, audio::scopeGlobal, 0};
}
AudioPropertyAddress input(std::uint32_t selector) {
    return {selector, audio::scopeInput, 0};
}

// The exit status is dropped: a failing command shows only through missing output, so callers have
// to check what they parse from it.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) {
            output.append(chunk, n);
        }
        pclose(pipe);
    }
    return output;
}

// ASSERT_EQ leaves only this function, so after a failed command the calling test carries on,
// though it is marked as failed. The call returns once the command has ended.
void shell(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// waitForFirstAnswer() takes a point in time and not a duration; this turns one into the other.
std::chrono::steady_clock::time_point in(std::chrono::milliseconds delay) {
    return std::chrono::steady_clock::now() + delay;
}

// Starts the engine and waits for the completion, with a watchdog: the failure, or none once running.
std::optional<std::string> startAndWait(AudioEngine& engine, platform::TaskRunner& queue) {
    // Shared with the callback, so that a completion arriving after the watchdog gave up still
    // finds a live promise. A second completion would make set_value throw, so the engine must
    // report exactly once per start.
    auto result = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = result->get_future();
    engine.start(queue,
                 [result](std::optional<std::string> failure) { result->set_value(std::move(failure)); });
    if (future.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the start never completed";
        // A text and not none, because callers read none as a successful start.
        return "no completion";
    }
    return future.get();
}

// Waits for something another thread does, with a watchdog instead of a hang.
class Counter {
  public:
    // Called from the queue's callbacks while the test's thread waits; both go through the mutex.
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // `count` is the total since construction, not a number of further events. An event that came
    // before the call therefore counts, and no wake-up is lost between the action and the wait. To
    // wait for the next one, pass the earlier count() plus one.
    bool waitFor(int count, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return count_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Reads through the seam, the way the components do.
struct Model {
    // Only a reference: the hardware has to outlive the model.
    AudioHardware& hardware;

    std::vector<AudioObjectID> devices() {
        // The size is asked first and the data second, and the list may change in between. The
        // buffer is therefore cut to the bytes really written, at four bytes per number. An error
        // in either step gives an empty list.
        std::uint32_t size = 0;
        if (hardware.propertyDataSize(audio::systemObject, global(audio::devices), size) != 0) {
            return {};
        }
        std::vector<AudioObjectID> numbers(size / 4);
        std::uint32_t written = 0;
        if (hardware.propertyData(audio::systemObject, global(audio::devices),
                                  std::as_writable_bytes(std::span(numbers)), written) != 0) {
            return {};
        }
        numbers.resize(written / 4);
        return numbers;
    }
    template <typename Number>
    std::optional<Number> number(AudioObjectID object, std::uint32_t selector) {
        Number value{};
        std::uint32_t written = 0;
        auto status = hardware.propertyData(object, global(selector),
                                            std::as_writable_bytes(std::span(&value, 1)), written);
        // The size must match as well as the status, so reading a property as a wrong, larger type
        // gives none and not a half-filled value.
        return status == 0 && written == sizeof value ? std::optional(value) : std::nullopt;
    }
    std::optional<std::string> string(AudioObjectID object, std::uint32_t selector) {
        std::optional<std::string> value;
        // None covers both an error and a property that exists without a text.
        return hardware.propertyString(object, global(selector), value) == 0 ? value : std::nullopt;
    }
    bool hasInput(AudioObjectID device) {
        std::uint32_t size = 0;
        // A device without input streams answers successfully with size 0, so the status alone
        // doesn't tell.
        return hardware.propertyDataSize(device, input(audio::streams), size) == 0 && size > 0;
    }
    // The device with that UID, or 0.
    AudioObjectID find(const std::string& uid) {
        for (auto device : devices()) {
            if (string(device, audio::deviceUID) == uid) {
                return device;
            }
        }
        // Usable as "not found" because the hardware never hands out 0 as a device number, which
        // the listing test checks.
        return 0;
    }
    AudioObjectID findWithin(const std::string& uid, std::chrono::milliseconds limit = 5s) {
        // The device list is updated by another thread after the server reports a change, so a
        // device just loaded may take a moment to appear. The list is read at least once, even
        // with a limit of zero.
        auto deadline = std::chrono::steady_clock::now() + limit;
        AudioObjectID device = 0;
        while ((device = find(uid)) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        return device;
    }
};

// A null sink loaded for one test, unloaded at the end unless the test did it.
class NullSink {
  public:
    explicit NullSink(const std::string& name) {
        // pactl prints the new module's index, which is kept for unloading. The name goes into the
        // shell line unquoted and so must be a single plain word.
        auto index = run("pactl load-module module-null-sink sink_name=" + name +
                         " sink_properties=device.description=" + name + "-description");
        // atoi gives 0 for empty or unreadable output; unload() then does nothing.
        module_ = std::atoi(index.c_str());
        EXPECT_GT(module_, 0) << index;
    }
    ~NullSink() { unload(); }
    void unload() {
        if (module_ > 0) {
            shell("pactl unload-module " + std::to_string(module_));
            // Clearing the index makes a second call harmless, so the destructor doesn't unload a
            // module that the test has already removed.
            module_ = 0;
        }
    }

  private:
    int module_ = 0;
};

// Runs against the desktop's own server, which the tests share: modules they load and the default
// source they change are visible to later tests and have to be put back. Callbacks arrive on
// `queue`, while the test's body waits for them with a Counter or a promise.
class PulseAudioBackend : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("PULSE_SERVER") == nullptr) {
            GTEST_SKIP() << "needs the headless desktop (scripts/desktop-session)";
        }
        // The device list comes from the server asynchronously; without this wait a test could
        // read it while it is still empty.
        hardware.waitForFirstAnswer(in(5s));
    }
    void TearDown() override {
        // Googletest calls TearDown after a skipped SetUp too, hence the same condition again.
        // Resetting the default here also covers a test that stopped halfway after changing it.
        if (std::getenv("PULSE_SERVER") != nullptr) {
            EXPECT_EQ(std::system("pactl set-default-source mic"), 0);
        }
    }

    // "s16le 2ch 44100Hz" of the named source or sink, as pactl lists it.
    static std::uint32_t serverRate(const std::string& name) {
        // The first six words of a line are read; for "s16le 2ch 44100Hz" the last is "44100Hz",
        // and atoi stops at the letter and gives 44100. Splitting at white space works because the
        // listed names contain none. An unknown name gives 0.
        std::istringstream lines(run("pactl list short sources; pactl list short sinks"));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string index, listed, driver, format, channels, rate;
            words >> index >> listed >> driver >> format >> channels >> rate;
            if (listed == name) {
                return static_cast<std::uint32_t>(std::atoi(rate.c_str()));
            }
        }
        return 0;
    }

    // The order matters: hardware refers to pulse, engines to both and model to hardware. Members
    // are destroyed in reverse, so each goes before what it uses.
    PulseContext pulse;
    PulseAudioHardware hardware{pulse};
    PulseAudioEngines engines{pulse, hardware};
    Model model{hardware};
    platform::SerialQueue queue{"tolva.test.audio"};
};

TEST_F(PulseAudioBackend, ListsSourcesAndSinksWithTheirProperties) {
    struct Expected {
        const char* uid;
        const char* name;
        bool hasInput;
    };
    // A sink's monitor is a source for the server, but the model shows it without input streams,
    // so it isn't offered as a microphone.
    const Expected table[] = {
        {"mic", "Virtual-Microphone", true},
        {"spk", "Speakers", false},
        {"micsink", "Microphone-feed", false},
        {"spk.monitor", "Monitor of Speakers", false},
        {"micsink.monitor", "Monitor of Microphone-feed", false},
    };
    auto devices = model.devices();
    // As a set, duplicates would collapse and make the sizes differ. 0 is excluded because it
    // stands for "no device", and the system object's number because it would be ambiguous.
    std::set<AudioObjectID> distinct(devices.begin(), devices.end());
    EXPECT_EQ(distinct.size(), devices.size());
    EXPECT_FALSE(distinct.contains(0));
    EXPECT_FALSE(distinct.contains(audio::systemObject));
    for (const auto& expected : table) {
        SCOPED_TRACE(expected.uid);
        auto device = model.find(expected.uid);
        ASSERT_NE(device, 0u);
        EXPECT_EQ(model.string(device, audio::name), expected.name);
        EXPECT_EQ(model.hasInput(device), expected.hasInput);
        EXPECT_EQ(model.number<std::uint32_t>(device, audio::deviceIsAlive), 1u);
        // The expected rate is read from the server through pactl, so the test doesn't depend on
        // how the desktop's devices are configured.
        EXPECT_EQ(model.number<double>(device, audio::nominalSampleRate), double(serverRate(expected.uid)));
    }
    EXPECT_EQ(model.number<AudioObjectID>(audio::systemObject, audio::defaultInputDevice), model.find("mic"));
    EXPECT_EQ(model.number<AudioObjectID>(audio::systemObject, audio::defaultOutputDevice),
              model.find("spk"));
}

TEST_F(PulseAudioBackend, AnswersUnknownObjectsPropertiesAndShortRoomWithAStatus) {
    auto mic = model.find("mic");
    ASSERT_NE(mic, 0u);
    std::uint32_t size = 0;
    std::optional<std::string> text;
    // In turn: a number no device has, a selector no object knows, a device's property asked of
    // the system object, and a list asked for as a string.
    EXPECT_NE(hardware.propertyDataSize(0xDEAD, global(audio::deviceUID), size), 0);
    EXPECT_NE(hardware.propertyDataSize(mic, global(platform::fourCharCode("zzzz")), size), 0);
    EXPECT_NE(hardware.propertyDataSize(audio::systemObject, global(audio::deviceUID), size), 0);
    EXPECT_NE(hardware.propertyString(audio::systemObject, global(audio::devices), text), 0);

    // A list takes as many whole numbers as fit; a single value needs all its room.
    std::byte room[6];
    std::uint32_t written = 0;
    // Six bytes hold one four-byte number and half of another, so one is written and the call
    // still succeeds. The sample rate is an eight-byte double, which doesn't fit, so it fails
    // instead of being cut.
    EXPECT_EQ(hardware.propertyData(audio::systemObject, global(audio::devices), room, written), 0);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(hardware.propertyData(mic, global(audio::nominalSampleRate), room, written),
              audio::badPropertySize);
}

TEST_F(PulseAudioBackend, ListenersHearADeviceComeAndGo) {
    Counter listChanged;
    auto listListener = hardware.addPropertyListener(audio::systemObject, global(audio::devices), queue,
                                                     [&] { listChanged.add(); });
    EXPECT_NE(listListener, 0u);

    NullSink sink("appearing");
    // The listener runs once the change is in the model, so the new devices can be looked up
    // straight after the wait.
    ASSERT_TRUE(listChanged.waitFor(1));
    auto device = model.find("appearing");
    auto monitor = model.find("appearing.monitor");
    ASSERT_NE(device, 0u);
    ASSERT_NE(monitor, 0u);
    EXPECT_EQ(model.string(device, audio::name), "appearing-description");
    EXPECT_FALSE(model.hasInput(monitor));

    Counter alive;
    auto aliveListener =
        hardware.addPropertyListener(device, global(audio::deviceIsAlive), queue, [&] { alive.add(); });
    // Taken before the unloading, so that the wait below is for a change that comes after this
    // point and not for the arrival.
    int before = listChanged.count();
    sink.unload();
    ASSERT_TRUE(listChanged.waitFor(before + 1));
    ASSERT_TRUE(alive.waitFor(1));
    std::uint32_t size = 0;
    // The number of a removed device is no longer valid: even the question whether it is alive
    // fails, where one might expect the answer 0.
    EXPECT_NE(hardware.propertyDataSize(device, global(audio::deviceIsAlive), size), 0);
    EXPECT_EQ(model.find("appearing"), 0u);
    // The callbacks refer to counters on this function's stack, so the listeners have to be
    // removed before it returns.
    hardware.removePropertyListener(aliveListener);
    hardware.removePropertyListener(listListener);
}

TEST_F(PulseAudioBackend, ListenerHearsTheDefaultSourceChange) {
    Counter changed;
    auto listener = hardware.addPropertyListener(audio::systemObject, global(audio::defaultInputDevice),
                                                 queue, [&] { changed.add(); });
    // A monitor can be the server's default source, which makes this a real default change that
    // the model nevertheless answers with 0.
    shell("pactl set-default-source micsink.monitor");
    ASSERT_TRUE(changed.waitFor(1));
    EXPECT_EQ(model.number<AudioObjectID>(audio::systemObject, audio::defaultInputDevice), 0u)
        << "a monitor as the default source is no default input";
    shell("pactl set-default-source mic");
    // Two in total: one for the change to the monitor and one for the change back.
    ASSERT_TRUE(changed.waitFor(2));
    EXPECT_EQ(model.number<AudioObjectID>(audio::systemObject, audio::defaultInputDevice), model.find("mic"));
    hardware.removePropertyListener(listener);
}

// What the tap received, channel by channel.
class Recording {
  public:
    AudioEngine::TapBlock tap() {
        // The block holds a plain pointer to this Recording, so the engine must be stopped before
        // the Recording goes. It runs on another thread than the test, hence the lock here and in
        // each reader.
        return [this](const float* const* channels, std::uint32_t channelCount, std::uint32_t frameCount) {
            std::lock_guard lock(mutex_);
            ++buffers_;
            sizes_.insert(frameCount);
            channelCounts_.insert(channelCount);
            samples_.resize(channelCount);
            for (std::uint32_t c = 0; c < channelCount; ++c) {
                // Each channel comes as an array of its own, not interleaved, and is valid here
                // only as far as frameCount; the samples are copied out.
                samples_[c].insert(samples_[c].end(), channels[c], channels[c] + frameCount);
            }
        };
    }
    int buffers() {
        std::lock_guard lock(mutex_);
        return buffers_;
    }
    std::set<std::uint32_t> sizes() {
        std::lock_guard lock(mutex_);
        return sizes_;
    }
    std::set<std::uint32_t> channelCounts() {
        std::lock_guard lock(mutex_);
        return channelCounts_;
    }
    // The loud part of one channel: every sample from the first to the last above `threshold`.
    std::vector<float> loud(std::uint32_t channel, float threshold) {
        std::lock_guard lock(mutex_);
        if (channel >= samples_.size()) {
            return {};
        }
        const auto& all = samples_[channel];
        // Compares the magnitude, so the negative half of a wave counts as loud too.
        auto above = [&](float sample) { return std::fabs(sample) > threshold; };
        auto first = std::find_if(all.begin(), all.end(), above);
        // base() of the reverse iterator points one behind the last loud sample. With a threshold
        // of 0.25, the samples 0, 0.3, 0.1, -0.4, 0 give 0.3, 0.1, -0.4: quiet samples in between
        // stay, as a sine passes through zero all the time. If nothing is loud, first is the end
        // and last the beginning, and the result is empty.
        auto last = std::find_if(all.rbegin(), all.rend(), above).base();
        return first < last ? std::vector<float>(first, last) : std::vector<float>{};
    }

  private:
    std::mutex mutex_;
    int buffers_ = 0;
    std::set<std::uint32_t> sizes_;
    std::set<std::uint32_t> channelCounts_;
    std::vector<std::vector<float>> samples_;
};

TEST_F(PulseAudioBackend, EngineRecordsAToneInBuffersOfExactly1024Frames) {
    auto engine = engines.create();
    auto format = engine->inputFormat();
    // Without a chosen device the engine takes the default source, which on this desktop is "mic".
    EXPECT_EQ(format.sampleRate, double(serverRate("mic")));
    EXPECT_EQ(format.channelCount, 2u);

    Recording recording;
    engine->installTap(1024, recording.tap());
    ASSERT_EQ(startAndWait(*engine, queue), std::nullopt);
    // Two seconds of a 440 Hz sine at amplitude 0.5 played into the virtual microphone.
    auto player = std::async(std::launch::async, [] {
        return std::system(
            "sox -n -t raw -r 48000 -c 2 -e floating-point -b 32 - synth 2 sine 440 vol 0.5 | "
            "pacat -p -d micsink --rate=48000 --channels=2 --format=float32le --raw");
    });
    // The tone is played on another thread so that this wait can have a limit. On a timeout the
    // test still ends only when the player does, because the destructor of a future from
    // std::async waits for its task.
    ASSERT_EQ(player.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(player.get(), 0);
    std::this_thread::sleep_for(300ms);  // the tail of the tone, through the server's buffers
    engine->stop();
    // Counted after stop() has returned; a single buffer delivered later would make the comparison
    // below fail.
    int atStop = recording.buffers();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recording.buffers(), atStop) << "the tap ran after stop() returned";

    // The set holds each size once, so a single element means that no buffer was shorter or
    // longer, not even the last one before the stop.
    EXPECT_THAT(recording.sizes(), testing::ElementsAre(1024u));
    EXPECT_THAT(recording.channelCounts(), testing::ElementsAre(2u));
    for (std::uint32_t channel : {0u, 1u}) {
        SCOPED_TRACE(channel);
        // The threshold is half the tone's amplitude, which cuts off the silence before and after
        // it but keeps the tone itself.
        auto tone = recording.loud(channel, 0.25f);
        double seconds = double(tone.size()) / format.sampleRate;
        ASSERT_GT(seconds, 1.5);
        int crossings = 0;
        double energy = 0;
        for (std::size_t i = 0; i < tone.size(); ++i) {
            energy += double(tone[i]) * tone[i];
            // Counts changes of sign. A sine has two per period, so 440 Hz gives about 880 a
            // second; halved and divided by the length, the result must lie between 426.8 and
            // 453.2.
            if (i > 0 && (tone[i - 1] < 0) != (tone[i] < 0)) {
                ++crossings;
            }
        }
        EXPECT_NEAR(crossings / 2.0 / seconds, 440.0, 440.0 * 0.03);
        // The root mean square of a sine is its amplitude divided by the square root of two, here
        // 0.5 / 1.414 = 0.354. This shows that the level isn't changed on the way.
        EXPECT_NEAR(std::sqrt(energy / double(tone.size())), 0.5 / std::sqrt(2.0), 0.05);
    }
}

TEST_F(PulseAudioBackend, EngineReportsOnceWhenItsSourceGoesAway) {
    NullSink sink("vanishing");
    // Although the model lists a monitor without input streams, the engine accepts it when it is
    // chosen explicitly; that gives the test a source it can remove.
    auto source = model.findWithin("vanishing.monitor");
    ASSERT_NE(source, 0u);
    auto engine = engines.create();
    EXPECT_NE(engine->setInputDevice(model.find("vanishing")), 0) << "a sink is no input";
    EXPECT_NE(engine->setInputDevice(0xDEAD), 0);
    ASSERT_EQ(engine->setInputDevice(source), 0);
    EXPECT_EQ(engine->inputFormat().sampleRate, double(serverRate("vanishing.monitor")));
    Recording recording;
    engine->installTap(1024, recording.tap());
    Counter changes;
    // Registered before the start, so that a change right after it isn't missed.
    engine->observeConfigurationChange(queue, [&] { changes.add(); });
    ASSERT_EQ(startAndWait(*engine, queue), std::nullopt);

    sink.unload();
    ASSERT_TRUE(changes.waitFor(1));
    // By the time the change is reported, the device list shows it.
    EXPECT_EQ(model.find("vanishing.monitor"), 0u);
    // Leaves time for a second, unwanted report, as the source's removal can show in several ways:
    // in the stream and in the device list.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(changes.count(), 1);
    engine->stop();
}

TEST_F(PulseAudioBackend, EngineFollowingTheDefaultReportsADefaultChange) {
    // No setInputDevice() here: this engine follows the default source, so a new default alone is
    // a configuration change for it, though its old source still exists.
    auto engine = engines.create();
    engine->inputFormat();
    Recording recording;
    engine->installTap(1024, recording.tap());
    Counter changes;
    engine->observeConfigurationChange(queue, [&] { changes.add(); });
    ASSERT_EQ(startAndWait(*engine, queue), std::nullopt);
    shell("pactl set-default-source micsink.monitor");
    // The default isn't put back here; TearDown does that, also when this wait fails.
    ASSERT_TRUE(changes.waitFor(1));
    engine->stop();
}

TEST_F(PulseAudioBackend, EngineStartFailsWithATextWhenItsSourceIsGone) {
    auto engine = engines.create();
    NullSink sink("brief");
    auto source = model.findWithin("brief.monitor");
    ASSERT_NE(source, 0u);
    // Chosen and asked for its format while the source still exists, so the failure can only come
    // from the start.
    ASSERT_EQ(engine->setInputDevice(source), 0);
    engine->inputFormat();
    // With the client thread held, the removal is not yet in the device list when start() asks for the
    // stream, so that the server itself refuses it (most of the time: it is a race).
    pulse.withLock([&](pa_context*) { sink.unload(); });
    auto failure = startAndWait(*engine, queue);
    // The server's own text, or ours when the device list was quicker.
    ASSERT_TRUE(failure.has_value());
    EXPECT_THAT(*failure, testing::AnyOf("No such entity", "the input device is gone"));
}

// What a microphone request answers; none if it never did.
std::optional<bool> requestAndWait(PulseMicrophoneAccess& microphone) {
    // Shared with the callback for the same reason as in startAndWait(): an answer after the time
    // limit must still find the promise.
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    microphone.request([answer](bool granted) { answer->set_value(granted); });
    if (future.wait_for(10s) != std::future_status::ready) {
        // None means "never answered" and stays distinct from a refusal, which is false.
        return std::nullopt;
    }
    return future.get();
}

TEST_F(PulseAudioBackend, TheMicrophoneIsGrantedOnceTheServerAcceptsARecordingClient) {
    PulseMicrophoneAccess microphone(pulse);
    // The authorization is known only after the server has answered, so it is read after this
    // wait.
    microphone.waitForFirstAnswer(in(5s));
    EXPECT_EQ(microphone.authorization(), Mic::authorized);
    EXPECT_EQ(requestAndWait(microphone), true);
}

// The source outputs the server has, as pactl lists them.
int sourceOutputs() {
    auto listed = run("pactl list short source-outputs");
    // pactl writes one line per source output, so the line breaks are the count. It includes those
    // of other clients; compare it with an earlier count and not with zero.
    return static_cast<int>(std::count(listed.begin(), listed.end(), '\n'));
}

TEST_F(PulseAudioBackend, AStoppedServerHoldsUpNoCallAndLeavesNoRecordingBehind) {
    SoundServerPause pause;
    ASSERT_NE(pause.pid(), 0) << "the desktop's sound server";
    PulseMicrophoneAccess microphone(pulse);
    microphone.waitForFirstAnswer(in(5s));
    // Counted before the server is stopped, since pactl is a client too and would wait for its
    // answer.
    const int outputsBefore = sourceOutputs();
    auto engine = engines.create();
    engine->inputFormat();
    Recording recording;
    engine->installTap(1024, recording.tap());

    ASSERT_TRUE(pause.stop());
    std::promise<std::optional<std::string>> started;
    // Set only after start() has returned. The callback stores whether it ran before that, which
    // would mean that it was called inside start() and not through the queue.
    std::atomic<bool> returned = false;
    std::atomic<bool> completedBeforeReturn = false;
    engine->start(queue, [&](std::optional<std::string> failure) {
        completedBeforeReturn = !returned;
        started.set_value(std::move(failure));
    });
    returned = true;
    auto outcome = started.get_future();
    // The server's process exists but doesn't answer, so only the engine's own time limit can end
    // the start. It has to do so within these 10 seconds.
    ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(completedBeforeReturn);
    EXPECT_EQ(outcome.get(), "the sound server did not open the stream in time");
    EXPECT_TRUE(requestAndWait(microphone).has_value()) << "a request answers by its bound";
    // The earlier grant stays: silence from the server isn't a refusal. A server that has never
    // answered gives "denied" instead, as the tests without a server show.
    EXPECT_EQ(microphone.authorization(), Mic::authorized) << "a slow probe does not deny";
    engine->stop();

    pause.resume();
    EXPECT_EQ(requestAndWait(microphone), true);
    // The same engine is started again, which shows that a start that timed out leaves it usable.
    ASSERT_EQ(startAndWait(*engine, queue), std::nullopt) << "the server is back";
    // The start completes before sound has to arrive, so the first buffer gets up to 100 times 20
    // ms, two seconds.
    for (int i = 0; i < 100 && recording.buffers() == 0; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GT(recording.buffers(), 0);
    engine->stop();
    // The stream abandoned while the server was stopped is closed as soon as the server answered it.
    for (int i = 0; i < 100 && sourceOutputs() != outputsBefore; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(sourceOutputs(), outputsBefore);
}

// A sound server of the test's own, on a private socket, that it can stop and start again.
class PrivateServer {
  public:
    // The process id keeps the directory of a parallel run apart.
    PrivateServer()
        : directory_(std::filesystem::temp_directory_path() / ("tolva-pulse-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(directory_);
        // The server is started with auth-anonymous=1 and asks clients for no credentials, so the
        // directory's rights decide who reaches the socket.
        std::filesystem::permissions(directory_, std::filesystem::perms::owner_all);
    }
    ~PrivateServer() {
        // The server goes first, as it has its socket and state in the directory that is removed
        // next.
        stop();
        std::filesystem::remove_all(directory_);
    }
    std::string address() const { return "unix:" + (directory_ / "native").string(); }
    void start() {
        HelperProcess::Options options;
        options.environment = {{"PULSE_RUNTIME_PATH", (directory_ / "runtime").string()},
                               {"PULSE_STATE_PATH", (directory_ / "state").string()},
                               {"XDG_RUNTIME_DIR", directory_.string()}};
        // Away from the desktop's session bus, where the desktop's own server holds the name.
        options.unset = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY"};
        // Without its default script (-n) the server loads just the two modules given here, the
        // socket and one sink. It stays in the foreground, so that it remains the child process
        // that stop() ends, and doesn't exit when idle.
        options.command = {
            "pulseaudio",
            "--daemonize=no",
            "--exit-idle-time=-1",
            "-n",
            "--use-pid-file=no",
            "--log-level=error",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + (directory_ / "native").string(),
            "--load=module-null-sink sink_name=own"};
        // Returns as soon as the process is started; the socket may appear later, so callers wait
        // for the devices.
        process_.emplace(options);
    }
    void stop() { process_.reset(); }

  private:
    std::filesystem::path directory_;
    std::optional<HelperProcess> process_;
};

TEST_F(PulseAudioBackend, ReconnectsAfterTheServerRestarts) {
    // Declared before its clients, so that it is destroyed after them. The directory is kept
    // between stop() and start(), and with it the address that the context connects to again.
    PrivateServer server;
    server.start();
    PulseContext own(server.address());
    PulseAudioHardware ownHardware(own);
    ownHardware.waitForFirstAnswer(in(5s));
    Model ownModel{ownHardware};
    auto before = ownModel.findWithin("own");
    ASSERT_NE(before, 0u);

    Counter changed;
    auto listener = ownHardware.addPropertyListener(audio::systemObject, global(audio::devices), queue,
                                                    [&] { changed.add(); });
    server.stop();
    // Losing the connection counts as a change of the device list, which is then empty and not
    // left at its last state.
    ASSERT_TRUE(changed.waitFor(1));
    EXPECT_TRUE(ownModel.devices().empty());

    server.start();
    // The second change in total is the list of the restarted server. The longer limit leaves room
    // for the server's start and the renewed connection.
    ASSERT_TRUE(changed.waitFor(2, 10s));
    auto after = ownModel.findWithin("own");
    ASSERT_NE(after, 0u);
    EXPECT_NE(after, before) << "a device of the new server gets a new number";
    ownHardware.removePropertyListener(listener);
}

// Without a server (nothing at the address, or something that accepts and never answers), every read
// fails, listeners can still be added, and the engine cannot start; each of these returns promptly.
class PulseAudioWithoutServer : public testing::TestWithParam<const char*> {};

TEST_P(PulseAudioWithoutServer, FailsEveryReadAndTheEngine) {
    std::string address = GetParam();
    // Stays -1 when there is no socket; later checks use that to tell the two cases apart.
    int listening = -1;
    auto path = std::filesystem::temp_directory_path() / ("tolva-mute-" + std::to_string(getpid()));
    if (address == "silent") {
        // Accepts connections into its backlog and never answers.
        listening = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        // bind() fails if the path exists, as it would after an earlier run that was broken off.
        std::filesystem::remove(path);
        // One byte less than the field, which was zeroed above, so the path always ends with a
        // NUL.
        std::strncpy(where.sun_path, path.c_str(), sizeof where.sun_path - 1);
        ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        // The kernel completes connections into this queue without a call to accept(), so a client
        // sees itself connected and then waits for an answer that doesn't come.
        ASSERT_EQ(listen(listening, 16), 0);
        address = "unix:" + path.string();
    }
    // The block that follows also puts the destructors inside the measured time, so a context that
    // hangs while closing is noticed. It ends before the listening socket is closed.
    auto started = std::chrono::steady_clock::now();
    {
        PulseContext pulse(address);
        PulseAudioHardware hardware(pulse);
        PulseAudioEngines engines(pulse, hardware);
        Model model{hardware};
        platform::SerialQueue queue("tolva.test.audio");

        std::uint32_t size = 0;
        EXPECT_NE(hardware.propertyDataSize(audio::systemObject, global(audio::devices), size), 0);
        EXPECT_TRUE(model.devices().empty());
        EXPECT_EQ(model.number<AudioObjectID>(audio::systemObject, audio::defaultInputDevice), std::nullopt);
        EXPECT_EQ(model.string(0x100, audio::deviceUID), std::nullopt);
        auto listener = hardware.addPropertyListener(audio::systemObject, global(audio::defaultInputDevice),
                                                     queue, [] {});
        // Adding a listener needs no connection: it gets a valid number and can be removed again.
        EXPECT_NE(listener, 0u);
        hardware.removePropertyListener(listener);

        // A silent server never answers: the wait ends at its deadline.
        hardware.waitForFirstAnswer(in(listening >= 0 ? 300ms : 5s));
        PulseMicrophoneAccess microphone(pulse);
        microphone.waitForFirstAnswer(in(300ms));
        EXPECT_EQ(microphone.authorization(), Mic::denied);
        EXPECT_EQ(requestAndWait(microphone), false);

        auto engine = engines.create();
        EXPECT_NE(engine->setInputDevice(0x100), 0);
        // No channels is the answer for "no format", so a caller has to check for 0 before it uses
        // the format.
        EXPECT_EQ(engine->inputFormat().channelCount, 0u);
        EXPECT_EQ(startAndWait(*engine, queue), "the sound server is not available");
    }
    // A hang guard, not a speed check: a few timeouts of a few hundred milliseconds at most.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    if (listening >= 0) {
        close(listening);
        std::filesystem::remove(path);
    }
}

INSTANTIATE_TEST_SUITE_P(PulseAudio, PulseAudioWithoutServer,
                         testing::Values("unix:/nonexistent/tolva/native", "silent"));

// The property model over a snapshot, without a server.
TEST(PulseAudioDevices, ModelsTheSnapshot) {
    PulseDevices devices;
    devices.connected = true;
    // The second device is the monitor of the third and has no description; the different numbers
    // of channels and rates keep the entries distinguishable.
    devices.devices = {
        {0x100, false, 0, "mic", "Microphone", 48000, 1, {0}, false, ""},
        {0x101, false, 1, "spk.monitor", std::nullopt, 44100, 2, {1, 2}, true, ""},
        {0x102, true, 0, "spk", "Speakers", 44100, 2, {1, 2}, false, "spk.monitor"},
    };
    devices.defaultSourceName = "spk.monitor";
    devices.defaultSinkName = "gone";

    // Builds the expected answer, four bytes in the machine's own order with the other fields at
    // their defaults, so that status and data are compared together.
    auto number = [](std::uint32_t value) {
        PulseDevices::Value result;
        result.data.resize(4);
        std::memcpy(result.data.data(), &value, 4);
        return result;
    };
    EXPECT_EQ(devices.value(audio::systemObject, global(audio::defaultInputDevice)), number(0))
        << "a monitor is no default input";
    devices.defaultSourceName = "mic";
    EXPECT_EQ(devices.value(audio::systemObject, global(audio::defaultInputDevice)), number(0x100));
    // The default sink's name matches no entry; the property still answers, with 0 for "none", and
    // not with an error.
    EXPECT_EQ(devices.value(audio::systemObject, global(audio::defaultOutputDevice)), number(0))
        << "no such sink";
    // Three devices at four bytes each.
    EXPECT_EQ(devices.value(audio::systemObject, global(audio::devices)).data.size(), 12u);
    // A known selector isn't enough: the scope and the element have to fit as well, here and in
    // the next line.
    EXPECT_EQ(devices.value(audio::systemObject, input(audio::devices)).status, audio::unknownProperty);
    EXPECT_EQ(devices.value(0x100, {audio::deviceUID, audio::scopeGlobal, 3}).status, audio::unknownProperty);

    struct Streams {
        AudioObjectID device;
        std::uint32_t scope;
        std::size_t size;
    };
    // Four bytes mean one stream. The microphone has one in the input scope, the monitor and the
    // sink have none there, and the sink's own stream shows in the global scope.
    for (auto [device, scope, size] :
         {Streams{0x100, audio::scopeInput, 4}, Streams{0x101, audio::scopeInput, 0},
          Streams{0x102, audio::scopeInput, 0}, Streams{0x102, audio::scopeGlobal, 4}}) {
        EXPECT_EQ(devices.value(device, {audio::streams, scope, 0}).data.size(), size) << device;
    }
    auto unnamed = devices.value(0x101, global(audio::name));
    // The property exists and is a string, but without a value; that is a different answer from an
    // unknown property.
    EXPECT_TRUE(unnamed.isString);
    EXPECT_FALSE(unnamed.hasString);

    // The entries are still in the list, but without a connection they no longer count: the system
    // object answers that it is unavailable, and a device's number is treated as unknown.
    devices.connected = false;
    EXPECT_EQ(devices.value(audio::systemObject, global(audio::devices)).status, audio::unavailable);
    EXPECT_EQ(devices.value(0x100, global(audio::deviceUID)).status, audio::badObject);
}

}  // namespace
}  // namespace tolva::integration
