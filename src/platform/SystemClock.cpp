/*
 * Reads the system's clocks afresh on each call and joins the seconds and nanoseconds into one
 * value.
 */
#include <time.h>

#include "platform/Clock.hpp"

namespace tolva::platform {

std::chrono::nanoseconds SystemClock::monotonic() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

double SystemClock::wallSeconds() const {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // For example, 2 s and 500000000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace tolva::platform
