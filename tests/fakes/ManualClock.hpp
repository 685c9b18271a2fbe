#pragma once

#include "platform/Clock.hpp"

namespace tolva::fakes {

// A clock that only moves when a test moves it.
class ManualClock final : public platform::Clock {
  public:
    std::chrono::nanoseconds monotonic() const override { return now_; }
    double wallSeconds() const override { return wallOrigin_ + std::chrono::duration<double>(now_).count(); }

    void advance(std::chrono::nanoseconds by) { now_ += by; }
    void setWallOrigin(double seconds) { wallOrigin_ = seconds; }

  private:
    std::chrono::nanoseconds now_{0};
    double wallOrigin_ = 1766300000.0;
};

}  // namespace tolva::fakes
