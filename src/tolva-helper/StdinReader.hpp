#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#include "platform/TaskRunner.hpp"

namespace tolva::app {

// Reads standard input line by line on its own thread and hands each line to the main loop, in order.
// At the end of input it posts `onEnd` and stops. It never touches controller state itself.
//
// Memory stays bounded whatever the host writes: a line longer than `maxLineBytes` is dropped as it
// arrives and handed on as `onTooLong`, and the reader stops reading while the lines it has handed over
// and the main loop has not yet handled hold more than `maxBacklogBytes` or number `maxBacklogLines`.
class StdinReader {
  public:
    static constexpr std::size_t maxLineBytes = 8 << 20;
    static constexpr std::size_t maxBacklogBytes = 16 << 20;
    static constexpr std::size_t maxBacklogLines = 4096;

    using LineHandler = std::function<void(const std::string& line)>;

    StdinReader(int fd, platform::TaskRunner& main, LineHandler onLine, std::function<void()> onTooLong,
                std::function<void()> onEnd);
    StdinReader(const StdinReader&) = delete;
    StdinReader& operator=(const StdinReader&) = delete;
    // The reader blocks in read(2) and lives until the process exits, so it is detached, never joined.
    ~StdinReader() = default;

    void start();

  private:
    int fd_;
    platform::TaskRunner& main_;
    LineHandler onLine_;
    std::function<void()> onTooLong_;
    std::function<void()> onEnd_;
};

}  // namespace tolva::app
