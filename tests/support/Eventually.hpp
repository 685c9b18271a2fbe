#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tolva::integration {

// Waits for another process or thread to get somewhere: true once `done` holds, false when `timeout` has
// passed first. Only for integration tests, whose subjects run outside the test's control.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace tolva::integration
