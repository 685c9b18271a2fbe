#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tolva::app {

// Writes log lines from a thread of its own, so that a reader that stops reading standard error never
// stalls the thread that logs. `write` only copies the line into a bounded buffer (the lines waiting and
// the ones being written hold at most `capacity` bytes) and returns. When a line does not fit, it and
// every line after it are dropped and counted until the writer takes up what the buffer held; after
// writing those lines it writes one error line saying how many were dropped, in the place of the gap.
// Lines are written in the order they were accepted, one sink call per line.
class LogWriter {
  public:
    // Writes one whole line (with its LF); its failures are ignored. Runs on the writer's thread.
    using Sink = std::function<void(std::string_view line)>;

    static constexpr std::size_t defaultCapacity = 256 * 1024;

    // Standard error.
    LogWriter();
    // For tests: another destination and buffer size (in bytes of lines waiting).
    LogWriter(Sink sink, std::size_t capacity);
    // Writes what is buffered, then stops: it waits for the sink, so a sink that never returns blocks it.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Takes one formatted line; never blocks on the sink. May be called from any thread.
    void write(std::string line);

    // Waits until every line accepted before the call (and the dropped-lines line of a gap before it) has
    // been handed to the sink, or until `bound` has passed. Whether everything was written.
    bool flush(std::chrono::milliseconds bound);

  private:
    void run();

    const Sink sink_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable wake_;     // the writer: a line or the stop
    std::condition_variable written_;  // flush: progress
    std::deque<std::string> lines_;
    std::size_t bufferedBytes_ = 0;  // of the lines accepted and not yet written
    std::uint64_t dropped_ = 0;      // lines of the current gap; while non-zero every line is dropped
    // Counts of items (accepted lines and dropped-lines notices) in writing order.
    std::uint64_t accepted_ = 0;
    std::uint64_t done_ = 0;
    bool stopping_ = false;
    std::thread thread_;  // last: starts after every member above exists
};

}  // namespace tolva::app
