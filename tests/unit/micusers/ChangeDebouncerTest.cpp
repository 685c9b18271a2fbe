/*
 * Checks the deadline calculation for bursts of changes. Each event returns the earlier of its own
 * time plus the quiet time and the burst's first event plus the maximum delay. Times are passed in
 * as seconds, so nothing waits on a clock, and a burst lasts until fired() is called.
 */
#include <gtest/gtest.h>

#include <vector>

#include "helper/micusers/ChangeDebouncer.hpp"

namespace tolva::helper::micusers {
namespace {

TEST(ChangeDebouncer, ReportsAfterTheQuietTimeButNoLaterThanTheMaximumDelay) {
    struct Case {
        const char* what;
        std::vector<double> events;
        std::vector<double> deadlines;
    };
    const Case cases[] = {
        {"one change", {10.0}, {10.3}},
        {"a later change moves the report", {10.0, 10.2}, {10.3, 10.5}},
        {"a burst that never pauses is reported 1.5 s after its first change",
         {10.0, 10.2, 10.4, 10.6, 10.8, 11.0, 11.2, 11.4, 11.6},
         {10.3, 10.5, 10.7, 10.9, 11.1, 11.3, 11.5, 11.5, 11.5}},
        {"the quiet time ending exactly at the maximum delay", {10.0, 11.2}, {10.3, 11.5}},
    };
    for (const Case& c : cases) {
        ChangeDebouncer debouncer(0.3, 1.5);
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            // The change at 11.4 would give 11.7 but is capped at 10.0 + 1.5 = 11.5.
            EXPECT_DOUBLE_EQ(debouncer.event(c.events[i]), c.deadlines[i]) << c.what << ", change " << i;
        }
    }
}

TEST(ChangeDebouncer, FiringEndsTheBurst) {
    ChangeDebouncer debouncer(0.3, 1.5);
    EXPECT_FALSE(debouncer.isPending());
    debouncer.event(10.0);
    debouncer.event(11.4);
    EXPECT_TRUE(debouncer.isPending());
    debouncer.fired();
    EXPECT_FALSE(debouncer.isPending());
    // Equality with a new object shows that no trace of the old burst remains.
    EXPECT_EQ(debouncer, ChangeDebouncer(0.3, 1.5));
    EXPECT_DOUBLE_EQ(debouncer.event(20.0), 20.3);
    // The cap now counts from 20.0, giving 21.5 instead of 21.7.
    EXPECT_DOUBLE_EQ(debouncer.event(21.4), 21.5);
}

}  // namespace
}  // namespace tolva::helper::micusers
