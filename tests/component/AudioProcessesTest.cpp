/*
 * Checks what AudioProcesses derives from two fakes, the audio process list and the system's
 * process information: process objects, bundle identifiers, executable paths and the set of pids
 * that count as Tolva's own. The tests change the fakes between calls on one AudioProcesses, so
 * its answers have to follow the current state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeAudioHardware.hpp"
#include "fakes/FakeSystemInfo.hpp"
#include "tolva-helper/AudioProcesses.hpp"

namespace tolva::app {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Process = fakes::FakeAudioHardware::Process;

Process process(platform::AudioObjectID id, std::optional<std::int32_t> pid,
                std::optional<std::string> bundleId = std::nullopt) {
    return {id, pid, std::move(bundleId), false};
}

class AudioProcessesTest : public testing::Test {
  protected:
    fakes::FakeAudioHardware hardware;
    fakes::FakeSystemInfo system;
    AudioProcesses processes{hardware, system};
};

TEST_F(AudioProcessesTest, ObjectsAreTheProcessListOrNothing) {
    hardware.processes = {process(0x900, 300), process(0x901, 301)};
    EXPECT_THAT(processes.objects(), ElementsAre(0x900u, 0x901u));
    // An unreadable list and an empty one both come back as no objects, so a caller cannot tell
    // them apart.
    hardware.processListReadable = false;
    EXPECT_THAT(processes.objects(), IsEmpty());
    hardware.processListReadable = true;
    hardware.processes.clear();
    EXPECT_THAT(processes.objects(), IsEmpty());
}

TEST_F(AudioProcessesTest, TolvaPidsAreThisProcessItsHostAndTheHostsAudioChildren) {
    hardware.processes = {
        process(0x900, 200),           // a child of the host
        process(0x901, 300),           // someone else's
        process(0x902, std::nullopt),  // unreadable
        process(0x903, 0),             // no pid
        process(0x904, 400),           // parent unknown
    };
    system.parents = {{200, 50}, {300, 7}};
    struct Case {
        std::int32_t parent;
        std::set<std::int32_t> expected;
    };
    // With parent 50 the result is the host 50, this process 100, and 200, whose parent is 50.
    // Process 300 belongs to 7, and an entry without a usable pid or a known parent adds nothing.
    // Parents 1 and 0 are no host, which leaves 100 alone.
    const Case cases[] = {
        {50, {50, 100, 200}},
        {1, {100}},  // adopted by the launch process: no host
        {0, {100}},
    };
    for (const auto& c : cases) {
        system.parent = c.parent;
        EXPECT_EQ(processes.tolvaPids(), c.expected) << "parent " << c.parent;
    }
}

TEST_F(AudioProcessesTest, BundleIdsAndPathsAreAbsentWhenUnknownOrEmpty) {
    hardware.processes = {process(0x900, 200, "org.example.Call"), process(0x901, 201, ""),
                          process(0x902, 202)};
    EXPECT_EQ(processes.bundleId(0x900), "org.example.Call");
    EXPECT_EQ(processes.bundleId(0x901), std::nullopt);
    EXPECT_EQ(processes.bundleId(0x902), std::nullopt);
    EXPECT_EQ(processes.bundleId(0x999), std::nullopt);
    EXPECT_EQ(processes.pid(0x900), 200);

    // The bytes 0xFF and 0xFE never occur in UTF-8, so the whole path is given up rather than
    // repaired.
    system.executables = {{200, "/usr/bin/call"}, {201, "/opt/\xff\xfe/app"}};
    EXPECT_EQ(processes.executablePath(200), "/usr/bin/call");
    EXPECT_EQ(processes.executablePath(201), std::nullopt) << "not UTF-8";
    EXPECT_EQ(processes.executablePath(202), std::nullopt);
}

}  // namespace
}  // namespace tolva::app
