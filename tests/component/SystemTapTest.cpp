/*
 * Drives the creation, capture and teardown of a system audio tap against fake hardware. Creation
 * looks up the audio processes of the host and its children, makes a tap that excludes them, wraps
 * it in an aggregate device, then installs and starts an I/O callback that puts mixed chunks into
 * the inbox. The tests play the hardware by calling cycle on the aggregate device and read the
 * outcome from the inbox. Failures are injected through status fields on the fakes, and a failed
 * creation must undo the steps already taken.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include "fakes/FakeAudioHardware.hpp"
#include "fakes/FakeAudioProcessTap.hpp"
#include "fakes/FakeSystemInfo.hpp"
#include "fakes/LoggedLines.hpp"
#include "tolva-helper/Log.hpp"
#include "tolva-helper/LogWriter.hpp"
#include "tolva-helper/SystemTap.hpp"

namespace tolva::app {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
namespace audio = platform::audio;
using Kind = SystemTapError::Kind;

class SystemTapTest : public testing::Test {
  protected:
    SystemTapTest() {
        system.self = 100;
        system.parent = 50;
        // The host (50) and its child 200 play; 300 is someone else's.
        hardware.processes = {{0x903, 300, std::nullopt, false},
                              {0x902, 200, std::nullopt, false},
                              {0x901, 50, std::nullopt, false}};
        // Maps a pid to its parent's. Process 200 descends from the host 50 and so counts as its
        // own; 300 hangs off 1 and stays in the recording.
        system.parents = {{200, 50}, {300, 1}, {50, 1}};
        hardware.statusTexts[audio::permissionsError] = "Access denied";
        hardware.statusTexts[5] = "No such entity";
    }

    helper::Result<std::unique_ptr<SystemTap>, SystemTapError> create() { return create(taps); }
    // Lets a test bring its own tap fake. The 4 is the generation that comes back on captured
    // chunks.
    helper::Result<std::unique_ptr<SystemTap>, SystemTapError> create(fakes::FakeAudioProcessTap& with) {
        return SystemTap::create({hardware, with, processes}, 4, inbox);
    }

    // Nothing the tap made is left registered.
    void expectNothingLeft(const fakes::FakeAudioProcessTap& made) {
        // These lists hold what still exists, unlike tapsMade and aggregatesMade, which keep the
        // descriptions given at creation.
        EXPECT_THAT(made.taps, IsEmpty());
        EXPECT_THAT(made.aggregates, IsEmpty());
        EXPECT_TRUE(hardware.ioProcs().empty());
    }

    // Members are built in the order of declaration. The tap fake and the process lookup are
    // constructed from the hardware and system fakes, so those must come first.
    fakes::FakeAudioHardware hardware;
    fakes::FakeSystemInfo system;
    fakes::FakeAudioProcessTap taps{hardware};
    AudioProcesses processes{hardware, system};
    MeetingInbox inbox;
};

TEST_F(SystemTapTest, ARunningTapExcludesTheOwnProcessesAndCapturesTheTapsChannels) {
    fakes::LoggedLines log;
    taps.aggregateRate = 48000;
    auto tap = create();
    const auto logged = log.lines();
    ASSERT_TRUE(tap.ok()) << tap.error().message;

    EXPECT_THAT(logged, ElementsAre("[tolva-helper] info: system tap running: 48000 Hz, 2 ch, excluding 2 "
                                    "processes\n"));
    // The fixture lists the processes as 300, 200, 50, so finding 50's object 0x901 ahead of 200's
    // 0x902 shows that the list is sorted and not taken as found.
    EXPECT_THAT((*tap)->excluded(), ElementsAre(0x901u, 0x902u)) << "in the order of their pids";
    EXPECT_EQ((*tap)->tolvaProcessObjects(), (*tap)->excluded());

    ASSERT_EQ(taps.tapsMade.size(), 1u);
    const auto& description = taps.tapsMade[0];
    EXPECT_EQ(description.excluded, (*tap)->excluded());
    EXPECT_EQ(description.name, "Tolva system audio");
    EXPECT_TRUE(description.isPrivate);
    EXPECT_FALSE(description.muted);
    // A version 4 UUID in capitals: the third group starts with 4, the fourth with 8, 9, A or B.
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(description.uuid, uuid)) << description.uuid;
    ASSERT_EQ(taps.aggregatesMade.size(), 1u);
    const auto& aggregate = taps.aggregatesMade[0];
    EXPECT_EQ(aggregate.name, "Tolva system audio");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The prefix has 10 characters, hence substr(10) below; stopping here on a mismatch keeps
    // substr from throwing on a shorter string.
    ASSERT_EQ(aggregate.uid.rfind("Tolva-tap-", 0), 0u) << aggregate.uid;
    EXPECT_TRUE(std::regex_match(aggregate.uid.substr(10), uuid));
    // The device has an identifier of its own; its tapUID repeats the tap's, which ties the two
    // together.
    EXPECT_NE(aggregate.uid.substr(10), description.uuid);
    EXPECT_EQ(aggregate.tapUID, description.uuid);
    EXPECT_TRUE(aggregate.isPrivate && aggregate.tapAutoStart && aggregate.driftCompensation);
    EXPECT_FALSE(aggregate.isStacked);

    // Of a mono and a stereo buffer, only the tap's two channels (the last buffer) are mixed.
    const std::vector<float> other{0.9f}, stereo{0.2f, 0.4f};
    // Each buffer gives its channels, its size in bytes and its samples, here one frame of 4-byte
    // floats. The expected sample is (0.2 + 0.4) / 2 = 0.3; mixing in the 0.9 as well would give
    // 1.5 / 3 = 0.5.
    const platform::AudioBuffer input[] = {{1, 4, other.data()}, {2, 8, stereo.data()}};
    hardware.cycle(taps.aggregates.at(0), input, {77, audio::timeStampHostTimeValid});
    auto chunks = inbox.takeAll();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].rate, 48000);
    EXPECT_EQ(chunks[0].generation, 4);
    EXPECT_EQ(chunks[0].hostTime, 77u);
    ASSERT_EQ(chunks[0].samples.size(), 1u);
    EXPECT_FLOAT_EQ(chunks[0].samples[0], 0.3f);
}

TEST_F(SystemTapTest, WithoutOwnAudioProcessesNothingIsExcludedAndTheTapRateStandsIn) {
    hardware.processes = {{0x903, 300, std::nullopt, false}};
    taps.aggregateRate = 0;  // unreadable
    // With the device rate at 0, chunks must carry the 44100 given here.
    taps.format = {44100, 2};
    auto tap = create();
    ASSERT_TRUE(tap.ok());
    EXPECT_THAT((*tap)->excluded(), IsEmpty());
    ASSERT_EQ(hardware.ioProcs().size(), 1u);
    const std::vector<float> stereo{0.5f, 0.5f};
    const platform::AudioBuffer input[] = {{2, 8, stereo.data()}};
    hardware.cycle(taps.aggregates.at(0), input, {1, audio::timeStampHostTimeValid});
    auto chunks = inbox.takeAll();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].rate, 44100);
}

TEST_F(SystemTapTest, FailuresAreDeniedOrFailedAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::function<void(fakes::FakeAudioHardware&, fakes::FakeAudioProcessTap&)> arrange;
        Kind kind;
        const char* message;
    };
    // A refusal at the tap, the aggregate device or the start is denied, and its message wraps the
    // failed step in brackets. Four-character codes are quoted, other codes print as numbers, and
    // a known description follows a colon. Reading the format differs: the status that shows as
    // 'nope' for the tap ends as 'what' here and counts as failed.
    const Case cases[] = {
        {"the tap refused", [](auto&, auto& t) { t.createTapStatus = audio::illegalOperation; }, Kind::denied,
         "System audio recording is not allowed (AudioHardwareCreateProcessTap failed ('nope'))"},
        {"the tap failed otherwise", [](auto&, auto& t) { t.createTapStatus = -1; }, Kind::failed,
         "AudioHardwareCreateProcessTap failed (-1)"},
        {"the format unreadable", [](auto&, auto& t) { t.formatStatus = audio::illegalOperation; },
         Kind::failed, "reading the tap format failed ('what')"},
        {"a format without channels",
         [](auto&, auto& t) {
             // No status is set here; the missing channels alone must lead to the same error as an
             // unreadable format.
             t.format = {48000, 0};
         },
         Kind::failed, "reading the tap format failed ('what')"},
        {"the aggregate device refused",
         [](auto&, auto& t) { t.createAggregateStatus = audio::permissionsError; }, Kind::denied,
         "System audio recording is not allowed (creating the aggregate device failed ('!hog': Access "
         "denied))"},
        {"the aggregate device failed", [](auto&, auto& t) { t.createAggregateStatus = 5; }, Kind::failed,
         "creating the aggregate device failed (5: No such entity)"},
        {"the I/O callback refused", [](auto& h, auto&) { h.createIOProcStatus = -50; }, Kind::failed,
         "AudioDeviceCreateIOProcIDWithBlock failed (-50)"},
        {"recording refused at the start",
         [](auto& h, auto&) { h.startIOProcStatus = audio::permissionsError; }, Kind::denied,
         "System audio recording is not allowed (AudioDeviceStart failed ('!hog': Access denied))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new tap fake, but the hardware is shared, so its two statuses are reset
        // by hand. Otherwise the -50 of the callback case would hide the start failure of the next
        // one.
        fakes::FakeAudioProcessTap failing(hardware);
        hardware.createIOProcStatus = 0;
        hardware.startIOProcStatus = 0;
        c.arrange(hardware, failing);
        auto tap = create(failing);
        ASSERT_FALSE(tap.ok());
        EXPECT_EQ(tap.error(), (SystemTapError{c.kind, c.message}));
        expectNothingLeft(failing);
    }
}

TEST_F(SystemTapTest, DestroyRemovesTheCaptureThenTheDeviceThenTheTapOnce) {
    auto tap = create();
    ASSERT_TRUE(tap.ok());
    // Noted now because the fake drops the device from its list on destruction, and the cycle at
    // the end still needs it.
    auto device = taps.aggregates.at(0);
    (*tap)->destroy();
    expectNothingLeft(taps);
    // The device refers to the tap, so it has to go first.
    EXPECT_THAT(taps.calls, ElementsAre("destroyAggregate", "destroyTap"));
    (*tap)->destroy();
    // Frees the object itself, whose destructor must find nothing left to remove; the log still
    // holds one pair of calls.
    tap.value().reset();
    EXPECT_THAT(taps.calls, ElementsAre("destroyAggregate", "destroyTap"));
    const std::vector<float> stereo{0.5f, 0.5f};
    const platform::AudioBuffer input[] = {{2, 8, stereo.data()}};
    // A late cycle for the removed device must not put anything into the inbox.
    hardware.cycle(device, input, {1, audio::timeStampHostTimeValid});
    EXPECT_THAT(inbox.takeAll(), IsEmpty());
}

}  // namespace
}  // namespace tolva::app
