#pragma once

#include <cstdint>

namespace tolva::helper::meeting {

// Where a captured chunk goes on a channel's timeline: `silence` samples are written before it, and its
// first `dropFront` samples are discarded because they overlap what is already written.
struct Placement {
    std::int64_t silence = 0;
    std::int64_t dropFront = 0;

    bool operator==(const Placement&) const = default;
};

}  // namespace tolva::helper::meeting
