/*
 * Drives a MicUsersMonitor against fake audio hardware, workspace and system information, and
 * checks the JSON lines it sends. A test edits the fake process list, then raises the notification
 * that the sound server would send; the edit alone tells the monitor nothing. The monitor's work
 * and its delays run on a hand-driven queue and clock, so a report appears only once the test
 * advances the time far enough. Taking the recorded lines also empties the record, so each check
 * sees just what was sent since the one before.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeAudioHardware.hpp"
#include "fakes/FakeSystemInfo.hpp"
#include "fakes/FakeWorkspace.hpp"
#include "fakes/ManualLoop.hpp"
#include "fakes/RecordingOutput.hpp"
#include "tolva-helper/MicUsersMonitor.hpp"

namespace tolva::app {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
namespace audio = platform::audio;

// Whole lines are compared, so the key order and the closing newline are part of what is expected.
constexpr std::string_view noUsers = "{\"apps\":[],\"type\":\"micUsers\"}\n";
constexpr std::string_view talkUser =
    "{\"apps\":[{\"bundleId\":\"org.example.Talk\",\"name\":\"Talk\",\"pid\":700}],\"type\":\"micUsers\"}\n";

class MicUsersMonitorTest : public testing::Test {
  protected:
    MicUsersMonitorTest() {
        // These two applications are known by pid, which lets a process of pid 700 or 800 resolve
        // to a name and bundle id directly.
        workspace.running[700] = {700, "org.example.Talk", "Talk", "/opt/talk", false};
        workspace.running[800] = {800, "org.example.Notes", "Notes", "/opt/notes", false};
    }

    // Takes the line that start sends, so that later checks see changes only. A failed ASSERT here
    // leaves this helper but not the calling test.
    void started() {
        monitor->start();
        ASSERT_EQ(recording.take().size(), 1u);
    }

    // Process object `id` of `pid`, recording or not.
    void setProcess(platform::AudioObjectID id, std::int32_t pid, bool records) {
        // An id that is already listed keeps its pid, and only its recording flag changes. A new
        // one is appended without a bundle id of its own, so its application has to be found
        // through the pid.
        for (auto& process : hardware.processes) {
            if (process.id == id) {
                process.runningInput = records;
                return;
            }
        }
        hardware.processes.push_back({id, pid, std::nullopt, records});
    }
    // What the sound server tells when a process comes, goes or starts or stops recording.
    void processListChanged() { hardware.notify(audio::systemObject, audio::processObjectList); }
    void inputChanged(platform::AudioObjectID id) { hardware.notify(id, audio::processIsRunningInput); }

    fakes::ManualClock clock;
    fakes::ManualLoop queue{clock};
    fakes::FakeAudioHardware hardware;
    fakes::FakeSystemInfo system;
    fakes::FakeWorkspace workspace;
    fakes::RecordingOutput recording;
    // Declared last, so it is destroyed before the fakes it was given. The callback posts a task
    // and runs the queue until idle, so a task handed to it is done when the call returns; this is
    // how a test can expect a line without advancing the time.
    std::shared_ptr<MicUsersMonitor> monitor = MicUsersMonitor::create(
        recording.output, {hardware, system, workspace, queue, clock, [this](platform::Task task) {
                               queue.post(std::move(task));
                               queue.runUntilIdle();
                           }});
};

TEST_F(MicUsersMonitorTest, StartSendsTheCurrentListEvenEmptyAndAfterwardsOnlyChanges) {
    monitor->start();
    EXPECT_THAT(recording.take(), ElementsAre(noUsers)) << "sent before start returns";

    setProcess(31, 800, false);  // a player: the list of users stays empty
    processListChanged();
    queue.advance(2s);
    EXPECT_THAT(recording.take(), IsEmpty());

    // The same process object now records, so the input notification alone has to bring Notes into
    // the list.
    setProcess(31, 800, true);
    inputChanged(31);
    queue.advance(2s);
    EXPECT_THAT(recording.take(),
                ElementsAre("{\"apps\":[{\"bundleId\":\"org.example.Notes\",\"name\":\"Notes\",\"pid\":800}],"
                            "\"type\":\"micUsers\"}\n"));
    inputChanged(31);  // nothing changed in fact
    queue.advance(2s);
    EXPECT_THAT(recording.take(), IsEmpty());
}

TEST_F(MicUsersMonitorTest, ABurstWithinTheQuietTimeGivesOneEventAfterItsLastNotification) {
    started();
    setProcess(31, 700, true);
    processListChanged();
    queue.runUntilIdle();
    for (int i = 0; i < 4; ++i) {
        // Each step of 200 ms is shorter than the quiet time of 300 ms, so every notification puts
        // the report off again.
        queue.advance(200ms);
        inputChanged(31);
        hardware.notify(31, audio::processDevices);
    }
    // The last notification came at 0.8 s: the report is due at 1.1 s.
    queue.advance(299ms);
    EXPECT_THAT(recording.take(), IsEmpty());
    queue.advance(1ms);
    EXPECT_THAT(recording.take(), ElementsAre(talkUser));
    queue.advance(5s);
    EXPECT_THAT(recording.take(), IsEmpty());
}

TEST_F(MicUsersMonitorTest, ASteadyStreamOfChangesIsReportedAtMostOneAndAHalfSecondsApart) {
    started();
    // Every 0.2 s from 0 s to 4 s another recorder starts, so that every snapshot differs from the last.
    std::vector<double> sentAt;
    // Changes 0.2 s apart never leave 0.3 s of quiet, so only the upper limit of 1.5 s can release
    // a report while they last. The change at 0 s gives the report at 1.5 s, the one at 1.6 s
    // gives 3.1 s, and the one at 3.2 s would give 4.7 s; but the last change, at 3.8 s, is
    // followed by quiet, so that report comes at 4.1 s.
    for (int tick = 0; tick < 20; ++tick) {
        const std::int32_t pid = 1000 + tick;
        // These pids belong to no running application, so each recorder needs an executable path
        // to get a name.
        system.executables[pid] = "/usr/bin/recorder" + std::to_string(tick);
        setProcess(static_cast<platform::AudioObjectID>(40 + tick), pid, true);
        processListChanged();
        for (int step = 0; step < 20; ++step) {
            queue.advance(10ms);
            if (!recording.take().empty()) {
                sentAt.push_back(std::chrono::duration<double>(clock.monotonic()).count());
            }
        }
    }
    // One more second, from 4 s to 5 s, to catch the report that follows the last change.
    for (int step = 0; step < 100; ++step) {
        queue.advance(10ms);
        if (!recording.take().empty()) {
            sentAt.push_back(std::chrono::duration<double>(clock.monotonic()).count());
        }
    }
    // Seen at the end of the 10 ms step in which each was sent.
    constexpr double step = 0.01 + 1e-6;
    ASSERT_EQ(sentAt.size(), 3u);
    EXPECT_NEAR(sentAt[0], 1.5, step) << "1.5 s after the first change (at 0 s)";
    EXPECT_NEAR(sentAt[1], 1.6 + 1.5, step) << "1.5 s after the first change after that report";
    EXPECT_NEAR(sentAt[2], 3.8 + 0.3, step) << "0.3 s after the last change";
}

TEST_F(MicUsersMonitorTest, ProcessesGetTheirTwoListenersWithTheListChangeAndLoseThemWhenGone) {
    started();
    EXPECT_EQ(hardware.listenerCount(), 1u) << "the process list only";
    setProcess(31, 700, true);
    setProcess(32, 800, false);
    processListChanged();
    queue.runUntilIdle();
    // One listener on the list and two for each of the two processes: 1 + 2 * 2 = 5. Listeners
    // must not wait for the debounce, or a change of input within that time would be missed.
    EXPECT_EQ(hardware.listenerCount(), 5u) << "before the debounced report";
    EXPECT_THAT(recording.take(), IsEmpty());

    // The first entry is 31, the recorder. Process 32 stays, which leaves 1 + 2 = 3 listeners.
    hardware.processes.erase(hardware.processes.begin());
    processListChanged();
    queue.runUntilIdle();
    EXPECT_EQ(hardware.listenerCount(), 3u);
    queue.advance(2s);
    EXPECT_THAT(recording.take(), IsEmpty()) << "the recorder came and went within one burst";

    // A refused registration leaves the process unwatched; the list still reports it.
    hardware.listenersFail = true;
    setProcess(33, 700, true);
    processListChanged();
    queue.advance(2s);
    EXPECT_THAT(recording.take(), ElementsAre(talkUser)) << "seen through the list listener";
    // Still the list and the two of process 32; process 33 got none.
    EXPECT_EQ(hardware.listenerCount(), 3u);
}

TEST_F(MicUsersMonitorTest, ProcessesThatAppearOrVanishBetweenListingAndReadingAreSkippedOrFoundLater) {
    started();
    setProcess(31, 700, true);
    // Listed, then gone before its properties are read: nothing to read, nothing reported.
    hardware.afterProcessListRead = [this] { hardware.processes.clear(); };
    processListChanged();
    queue.advance(2s);
    EXPECT_THAT(recording.take(), IsEmpty());

    // A process whose pid cannot be read any more is skipped; one that appears after the listeners'
    // listing is in the snapshot, and gets its listeners with the next change of the list.
    hardware.processes = {{31, std::nullopt, std::nullopt, true}, {32, 700, std::nullopt, true}};
    hardware.afterProcessListRead = [this] {
        hardware.afterProcessListRead = nullptr;
        hardware.processes.push_back({33, 800, std::nullopt, true});
    };
    processListChanged();
    queue.advance(2s);
    EXPECT_THAT(recording.take(),
                ElementsAre("{\"apps\":[{\"bundleId\":\"org.example.Notes\",\"name\":\"Notes\",\"pid\":800},"
                            "{\"bundleId\":\"org.example.Talk\",\"name\":\"Talk\",\"pid\":700}],"
                            "\"type\":\"micUsers\"}\n"));
    // The list plus two each for 31 and 32: a process without a readable pid is watched all the
    // same. Process 33 came too late for this round and brings the count to 7 with the next list
    // change, which sends nothing because the users are the same.
    EXPECT_EQ(hardware.listenerCount(), 5u);
    processListChanged();
    queue.advance(2s);
    EXPECT_EQ(hardware.listenerCount(), 7u);
    EXPECT_THAT(recording.take(), IsEmpty());
}

TEST_F(MicUsersMonitorTest, ResolvesThroughBundlesAndResponsibleProcessesWithoutTheApplicationsOwn) {
    // The host (50) and its audio child (51), this helper (100), a worker of Talk, an unknown recorder
    // that names itself, and two running applications at one bundle path (the first listed wins).
    system.parents = {{51, 50}};
    system.responsible = {{701, 700}, {702, 51}};
    system.executables = {{705, "/usr/bin/arecord"}, {900, "/Applications/Meet.app/Contents/MacOS/meetd"}};
    workspace.running[600] = {600, "org.example.Meet", "Meet", "/Applications/Meet.app", false};
    workspace.running[601] = {601, "org.example.MeetCopy", "Meet copy", "/Applications/Meet.app", false};
    workspace.running[602] = {602, std::nullopt, "No id", std::nullopt, false};
    // Pid 100 is the helper itself, and 51 leads to the host through its parent; 702 leads to 51
    // and is left out too, although it states Talk's bundle id. Pid 701 resolves to Talk through
    // its responsible process, and 900 to Meet because its executable lies inside that bundle. Pid
    // 705 has only an executable, so its file name serves as the name and the bundle id is empty.
    // Application 602 has no bundle id, so the one the process states is used for both id and
    // name.
    hardware.processes = {
        {1, 100, std::nullopt, true},       {2, 51, std::nullopt, true},  {3, 701, std::nullopt, true},
        {4, 702, "org.example.Talk", true}, {5, 705, std::nullopt, true}, {6, 900, std::nullopt, true},
        {7, 602, "org.example.NoId", true},
    };
    monitor->start();
    EXPECT_THAT(recording.take(),
                ElementsAre("{\"apps\":[{\"bundleId\":\"\",\"name\":\"arecord\",\"pid\":705},"
                            "{\"bundleId\":\"org.example.Meet\",\"name\":\"Meet\",\"pid\":600},"
                            "{\"bundleId\":\"org.example.NoId\",\"name\":\"org.example.NoId\",\"pid\":602},"
                            "{\"bundleId\":\"org.example.Talk\",\"name\":\"Talk\",\"pid\":700}],"
                            "\"type\":\"micUsers\"}\n"));
}

TEST_F(MicUsersMonitorTest, WhatItSendsIsLoggedAsAListOfEntries) {
    // Capturing begins before start, because the first list is logged there. The whole captured
    // text is compared, so any further line on stderr would fail the test; an emptied list is
    // logged as well.
    testing::internal::CaptureStderr();
    hardware.processes = {{31, 700, std::nullopt, true}, {32, 800, std::nullopt, true}};
    monitor->start();
    recording.take();
    hardware.processes.clear();
    processListChanged();
    queue.advance(2s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[tolva-helper] info: micUsers: [\"Notes [org.example.Notes 800]\", \"Talk [org.example.Talk "
              "700]\"]\n"
              "[tolva-helper] info: micUsers: []\n");
}

TEST_F(MicUsersMonitorTest, NotificationsAfterTheMonitorIsGoneDoNothing) {
    started();
    setProcess(31, 700, true);
    processListChanged();
    queue.runUntilIdle();
    inputChanged(31);  // a report is pending and a notification queued
    // Releases the fixture's reference while work is still queued. The following advance runs that
    // work, which must find the monitor gone and send nothing, and no listener may remain on the
    // hardware.
    monitor.reset();
    queue.advance(2s);
    EXPECT_THAT(recording.take(), IsEmpty());
    EXPECT_EQ(hardware.listenerCount(), 0u);
}

}  // namespace
}  // namespace tolva::app
