/*
 * Each event pushes the report time back, up to a cap set by the burst's first change.
 */
#include "helper/micusers/ChangeDebouncer.hpp"

#include <algorithm>

namespace tolva::helper::micusers {

double ChangeDebouncer::event(double now) {
    if (!firstPending_) {
        firstPending_ = now;
    }
    return std::min(now + quiet_, *firstPending_ + maxWait_);
}

}  // namespace tolva::helper::micusers
