#pragma once

#include <optional>

namespace tolva::helper::micusers {

// Decides when a burst of change notifications has settled enough to report: `quiet` seconds after the
// latest change, but never later than `maxWait` seconds after the first change not yet reported. Time is
// given by the caller in seconds on any monotonic clock.
class ChangeDebouncer {
  public:
    ChangeDebouncer(double quiet, double maxWait) : quiet_(quiet), maxWait_(maxWait) {}

    double quiet() const { return quiet_; }
    double maxWait() const { return maxWait_; }

    // Whether a change is waiting to be reported.
    bool isPending() const { return firstPending_.has_value(); }

    // Records a change at `now` and returns the time at which to report.
    double event(double now);

    // Records that the report was made; the next change starts a new burst.
    void fired() { firstPending_.reset(); }

    bool operator==(const ChangeDebouncer&) const = default;

  private:
    double quiet_;
    double maxWait_;
    std::optional<double> firstPending_;
};

}  // namespace tolva::helper::micusers
