/*
 * Sends events through an Output whose writes and process exits are recorded. The first two tests
 * check that each event arrives as one whole line and in order for its sender; the last checks
 * that a failure ends the process a single time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

#include "fakes/RecordingOutput.hpp"
#include "helper/ipc/NDJSON.hpp"
#include "tolva-helper/Output.hpp"

namespace tolva::app {
namespace {

using H = helper::ipc::HelperToElectron;

TEST(Output, EventsFromOneThreadAreWholeLinesInSendOrder) {
    fakes::RecordingOutput recording;
    for (int i = 0; i < 200; ++i) {
        // The line break in the data must come out escaped, or one event would span two lines.
        recording.output.send(H::Audio{i, "x\ny"});
    }
    auto lines = recording.lines();
    ASSERT_EQ(lines.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(lines[i], "{\"data\":\"x\\ny\",\"seq\":" + std::to_string(i) + ",\"type\":\"audio\"}\n");
    }
}

TEST(Output, EventsFromManyThreadsNeverInterleave) {
    fakes::RecordingOutput recording;
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                // The sequence number carries the sender: 2005 is event 5 of thread 2, so dividing
                // by 1000 gives the thread back.
                recording.output.send(H::Audio{t * 1000 + i, std::string(100, 'a' + t)});
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    std::map<int, int> lastSeq;
    for (const auto& line : recording.lines()) {
        auto back = helper::ipc::NDJSON::decodeEventLine(line.substr(0, line.size() - 1));
        ASSERT_TRUE(back.ok()) << line;
        auto seq = static_cast<int>(std::get<H::Audio>(back.value().value).seq);
        // Inserts only for a thread not yet seen; otherwise `it` points at its previous number.
        auto [it, first] = lastSeq.emplace(seq / 1000, seq);
        if (!first) {
            EXPECT_LT(it->second, seq) << "one thread's events stay in order";
            it->second = seq;
        }
    }
}

TEST(Output, AFailedWriteOrAnUnencodableEventEndsTheProcessOnce) {
    fakes::RecordingOutput failing;
    failing.failWrites = true;
    failing.output.send(H::Pong{"a"});
    // A second event after the failure must not cause a second exit.
    failing.output.send(H::Pong{"b"});
    failing.output.flush();
    EXPECT_EQ(failing.exits, 1);

    fakes::RecordingOutput unencodable;
    // JSON has no form for NaN, so encoding fails here, not writing.
    unencodable.output.send(H::AudioLevel{std::nan("")});
    unencodable.output.flush();
    EXPECT_EQ(unencodable.exits, 1);
}

}  // namespace
}  // namespace tolva::app
