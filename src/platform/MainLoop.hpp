#pragma once

#include "platform/TaskRunner.hpp"

namespace tolva::platform {

// The main thread's event loop. Everything the controller does runs here: posted tasks, timers and
// completions, one at a time in posting order.
class MainLoop : public TaskRunner {
  public:
    // Runs the loop on the calling thread until `quit`.
    virtual void run() = 0;
    virtual void quit() = 0;
};

}  // namespace tolva::platform
