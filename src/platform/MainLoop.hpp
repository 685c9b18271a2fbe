#pragma once

#include "platform/TaskRunner.hpp"

namespace tolva::platform {

// The main thread's event loop. Everything the controller does runs here: posted tasks, timers and
// completions, one at a time in posting order.
class MainLoop : public TaskRunner {
  public:
    using WatchId = std::uint64_t;

    // Calls `onReady` on the loop whenever `fd` is readable or has hung up, until `unwatch`. Loop
    // thread only.
    virtual WatchId watchReadable(int fd, std::function<void()> onReady) = 0;
    virtual void unwatch(WatchId id) = 0;

    // Runs the loop on the calling thread until `quit`.
    virtual void run() = 0;
    virtual void quit() = 0;
};

}  // namespace tolva::platform
