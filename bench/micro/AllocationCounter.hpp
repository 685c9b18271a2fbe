#pragma once

#include <cstdint>

namespace tolva::bench {

// Counts the heap allocations of the whole program: linking AllocationCounter.cpp replaces the global
// operator new and delete. Thread-safe; the count only grows, so measure the difference around the code
// under test.
struct AllocationCounter {
    static std::uint64_t count();
};

}  // namespace tolva::bench
