/*
 * Moves lines from a descriptor to the main loop through a detached thread that waits whenever the
 * loop falls too far behind. Thread and posted tasks share one `Backlog`: the thread adds a line's
 * size before posting it, and the task takes the same size off once its handler has returned.
 */
#include "tolva-helper/StdinReader.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/LineReader.hpp"

namespace tolva::app {

namespace {

// What the reader has handed to the main loop and the main loop has not handled yet.
struct Backlog {
    std::mutex mutex;
    std::condition_variable drained;
    std::size_t bytes = 0;
    std::size_t lines = 0;

    void add(std::size_t size) {
        std::unique_lock lock(mutex);
        drained.wait(lock, [&] {
            // An empty backlog admits a line of any size, since no pending task would be left to
            // end the wait. Otherwise both limits apply: with 10 MiB pending, a 6 MiB line passes
            // and a 7 MiB line waits.
            return lines == 0 ||
                   (bytes + size <= StdinReader::maxBacklogBytes && lines < StdinReader::maxBacklogLines);
        });
        bytes += size;
        ++lines;
    }
    void remove(std::size_t size) {
        {
            std::lock_guard lock(mutex);
            bytes -= size;
            --lines;
        }
        drained.notify_one();
    }
};

}  // namespace

StdinReader::StdinReader(int fd, platform::TaskRunner& main, LineHandler onLine,
                         std::function<void()> onTooLong, std::function<void()> onEnd)
    : fd_(fd),
      main_(main),
      onLine_(std::move(onLine)),
      onTooLong_(std::move(onTooLong)),
      onEnd_(std::move(onEnd)) {}

void StdinReader::start() {
    // The thread copies what it needs: it may outlive this object's scope in main.
    std::thread([fd = fd_, &main = main_, onLine = onLine_, onTooLong = onTooLong_, onEnd = onEnd_] {
        platform::LineReader reader(fd, maxLineBytes);
        // Shared with the tasks, which may still be queued after the thread has ended.
        auto backlog = std::make_shared<Backlog>();
        while (auto line = reader.next()) {
            // Measured before the line is moved into the task.
            const std::size_t size = line->text.size();
            backlog->add(size);
            main.post([onLine, onTooLong, backlog, size, line = std::move(*line)] {
                if (line.tooLong) {
                    onTooLong();
                } else {
                    onLine(line.text);
                }
                backlog->remove(size);
            });
        }
        main.post(onEnd);
    }).detach();
}

}  // namespace tolva::app
