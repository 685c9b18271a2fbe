#include "tolva-helper/LogWriter.hpp"

#include <unistd.h>

#include <utility>

#include "platform/FileDescriptor.hpp"
#include "tolva-helper/Log.hpp"

namespace tolva::app {

LogWriter::LogWriter()
    : LogWriter([](std::string_view line) { (void)platform::writeAll(STDERR_FILENO, line); },
                defaultCapacity) {}

LogWriter::LogWriter(Sink sink, std::size_t capacity)
    : sink_(std::move(sink)), capacity_(capacity), thread_([this] { run(); }) {}

LogWriter::~LogWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void LogWriter::write(std::string line) {
    {
        std::lock_guard lock(mutex_);
        if (dropped_ > 0 || bufferedBytes_ + line.size() > capacity_) {
            if (dropped_++ == 0) {
                ++accepted_;  // the slot of the dropped-lines line that will close the gap
            }
            return;
        }
        bufferedBytes_ += line.size();
        lines_.push_back(std::move(line));
        ++accepted_;
    }
    wake_.notify_one();
}

bool LogWriter::flush(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    const auto target = accepted_;
    return written_.wait_for(lock, bound, [&] { return done_ >= target; });
}

void LogWriter::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || !lines_.empty() || dropped_ > 0; });
        if (lines_.empty() && dropped_ == 0) {
            return;  // stopping, and everything is written
        }
        // Everything buffered now was accepted before the gap (if there is one): write it, then close it.
        std::deque<std::string> batch;
        batch.swap(lines_);
        const auto gap = std::exchange(dropped_, 0);
        lock.unlock();
        for (const auto& line : batch) {
            sink_(line);
            std::lock_guard progress(mutex_);
            bufferedBytes_ -= line.size();  // its room is free only once it is written
            ++done_;
            written_.notify_all();
        }
        if (gap > 0) {
            sink_(Log::line(Log::error, std::to_string(gap) + " log lines dropped"));
        }
        lock.lock();
        if (gap > 0) {
            ++done_;
            written_.notify_all();
        }
    }
}

}  // namespace tolva::app
