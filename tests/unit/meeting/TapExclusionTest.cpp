/*
 * Checks which process ids are excluded for a given process and its parent: both of them and the
 * parent's other children, unless the parent is 0 or 1.
 */
#include <gtest/gtest.h>

#include <vector>

#include "helper/meeting/TapExclusion.hpp"

namespace tolva::helper::meeting {
namespace {

TEST(TapExclusion, ExcludesThisProcessTheHostAndTheHostsChildren) {
    // Each entry is a pid followed by its parent's pid, so 200 and 400 are children of 50.
    const std::vector<TapExclusion::Process> processes{{200, 50}, {300, 7}, {400, 50}, {2, 1}};
    struct Case {
        std::int32_t selfPid;
        std::int32_t parentPid;
        std::set<std::int32_t> expected;
    };
    const Case cases[] = {
        {100, 50, {100, 50, 200, 400}},
        {100, 1, {100}},  // the launch process adopts everything; its children are not ours
        {100, 0, {100}},
        {100, 2, {100, 2}},
        {100, 7, {100, 7, 300}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TapExclusion::excludedPids(c.selfPid, c.parentPid, processes), c.expected)
            << "parent " << c.parentPid;
    }
}

}  // namespace
}  // namespace tolva::helper::meeting
