/*
 * Tests LogWriter, which takes lines from callers and passes them to a sink on a thread of its
 * own, and the static Log in front of it. A sink that can be shut holds that thread inside a call,
 * so the tests can fill the byte budget to a known level. From there they check that writers do
 * not block, that a gap is reported with its count, and that flush() tells whether everything got
 * out.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tolva-helper/Log.hpp"
#include "tolva-helper/LogWriter.hpp"

namespace tolva::app {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::ElementsAreArray;

// A destination that records lines and, while closed, holds the writer inside its call, like a host that
// has stopped reading standard error.
class GatedSink {
  public:
    void operator()(std::string_view line) {
        std::unique_lock lock(mutex_);
        // Counted before the wait, so waitEntered() returns while the call is still held; the line
        // is recorded only after the sink opens. The wait releases the mutex, which lets open()
        // and lines() in.
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        lines_.emplace_back(line);
    }
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Until the writer is inside its `count`th call.
    void waitEntered(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_ >= count; });
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int entered_ = 0;
    std::vector<std::string> lines_;
};

struct Fixture {
    // The callback captures `this`, so a Fixture has to stay where it was built.
    explicit Fixture(std::size_t capacity)
        : writer([this](std::string_view line) { sink(line); }, capacity) {}
    GatedSink sink;
    LogWriter writer;  // after the sink: it stops before the sink goes
};

TEST(LogWriter, WritesLinesInOrderAndFlushWaitsForThem) {
    Fixture log(LogWriter::defaultCapacity);
    std::vector<std::string> expected;
    for (int i = 0; i < 500; ++i) {
        expected.push_back("line " + std::to_string(i) + "\n");
        log.writer.write(expected.back());
    }
    // The 10 s is an upper limit for a slow machine; flush returns as soon as the lines are out.
    EXPECT_TRUE(log.writer.flush(10s));
    EXPECT_THAT(log.sink.lines(), ElementsAreArray(expected));
}

TEST(LogWriter, AStalledSinkNeverBlocksWritersAndTheGapIsCountedOnceItResumes) {
    Fixture log(100);
    log.sink.close();
    log.writer.write("first\n");
    log.sink.waitEntered(1);  // the writer is stuck inside the sink with the first line, still counted
    const std::string ten = "123456789\n";
    // 6 bytes for the held line plus 9 times 10 make 96. The next line has 13 bytes and would
    // reach 109.
    for (int i = 0; i < 9; ++i) {
        log.writer.write(ten);  // 96 of the 100 bytes
    }
    log.writer.write("0123456789ab\n");  // over: dropped
    log.writer.write("x\n");  // would fit, but after a drop lines are taken again only once the gap closes
    log.writer.write(std::string(200, 'y') + "\n");
    EXPECT_FALSE(log.writer.flush(0ms)) << "the stalled line is not written";

    // Opens from another thread so that the flush below can already be waiting when the sink
    // resumes.
    std::thread resume([&] { log.sink.open(); });
    EXPECT_TRUE(log.writer.flush(10s));
    resume.join();
    log.writer.write("after\n");
    EXPECT_TRUE(log.writer.flush(10s));

    std::vector<std::string> expected{"first\n"};
    expected.insert(expected.end(), 9, ten);
    // All three refused lines count, including the short one that would have fitted, and the
    // report stands where they would have been.
    expected.push_back("[tolva-helper] error: 3 log lines dropped\n");
    expected.push_back("after\n");
    EXPECT_THAT(log.sink.lines(), ElementsAreArray(expected));
}

TEST(LogWriter, EachGapGetsItsOwnCount) {
    // Exactly full after two lines: 5 + 10 bytes. Each further line is therefore dropped.
    Fixture log(15);
    for (int gap : {2, 5}) {
        log.sink.close();
        log.writer.write("held\n");
        // Waits for the call that holds this round's line. In the second round three lines are
        // already recorded, the report among them, so it is the fourth call.
        log.sink.waitEntered(static_cast<int>(log.sink.lines().size()) + 1);
        log.writer.write("queued...\n");
        for (int i = 0; i < gap; ++i) {
            log.writer.write("dropped\n");
        }
        log.sink.open();
        EXPECT_TRUE(log.writer.flush(10s));
    }
    EXPECT_THAT(log.sink.lines(),
                ElementsAre("held\n", "queued...\n", "[tolva-helper] error: 2 log lines dropped\n", "held\n",
                            "queued...\n", "[tolva-helper] error: 5 log lines dropped\n"));
}

TEST(Log, FormatsLinesAndForwardsToTheInstalledWriter) {
    EXPECT_EQ(Log::line(Log::info, "stdin closed"), "[tolva-helper] info: stdin closed\n");
    EXPECT_EQ(Log::line(Log::error, "a\nb"), "[tolva-helper] error: a\nb\n");
    EXPECT_TRUE(Log::flush(0ms)) << "nothing to wait for without a writer";

    Fixture log(LogWriter::defaultCapacity);
    Log::install(&log.writer);
    Log::write(Log::info, "through the writer");
    EXPECT_TRUE(Log::flush(10s));
    // Log keeps only the pointer, so it has to be cleared before the local writer is destroyed.
    Log::install(nullptr);
    EXPECT_THAT(log.sink.lines(), ElementsAre("[tolva-helper] info: through the writer\n"));
}

}  // namespace
}  // namespace tolva::app
