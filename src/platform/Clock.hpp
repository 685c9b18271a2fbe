#pragma once

#include <chrono>

namespace tolva::platform {

// The two clocks the helper reads. Components take a `Clock&` so that tests can move time by hand.
class Clock {
  public:
    virtual ~Clock() = default;

    // Monotonic time since an arbitrary origin: keyboard event times, audio host time, timers.
    virtual std::chrono::nanoseconds monotonic() const = 0;

    // Wall-clock seconds since the Unix epoch.
    virtual double wallSeconds() const = 0;
};

// The system's clocks: CLOCK_MONOTONIC (which X server event times and audio time stamps also use) and
// the real-time clock.
class SystemClock final : public Clock {
  public:
    std::chrono::nanoseconds monotonic() const override;
    double wallSeconds() const override;
};

}  // namespace tolva::platform
