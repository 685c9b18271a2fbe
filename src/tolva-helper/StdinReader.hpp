#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/TaskRunner.hpp"

namespace tolva::app {

// Reads standard input line by line on its own thread and hands each line to the main loop, in order.
// At the end of input it posts `onEnd` and stops. It never touches controller state itself.
class StdinReader {
  public:
    using LineHandler = std::function<void(const std::string& line)>;

    StdinReader(int fd, platform::TaskRunner& main, LineHandler onLine, std::function<void()> onEnd);
    StdinReader(const StdinReader&) = delete;
    StdinReader& operator=(const StdinReader&) = delete;
    // The reader blocks in read(2) and lives until the process exits, so it is detached, never joined.
    ~StdinReader() = default;

    void start();

  private:
    int fd_;
    platform::TaskRunner& main_;
    LineHandler onLine_;
    std::function<void()> onEnd_;
};

}  // namespace tolva::app
