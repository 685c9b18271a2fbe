// The main loop the helper runs on: tasks from many threads run one at a time in each thread's order,
// delayed tasks after their delay, cancelled ones never.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "platform/linux/GLibMainLoop.hpp"

namespace tolva::platform::linuxdesktop {
namespace {

using namespace std::chrono_literals;

TEST(GLibMainLoop, PostedTasksKeepEachThreadsOrderAndDelayedOnesTheirs) {
    GLibMainLoop loop;
    std::map<int, std::vector<int>> seen;  // touched on the loop only
    bool cancelledRan = false;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&loop, &seen, t] {
            for (int i = 0; i < 500; ++i) {
                loop.post([&seen, t, i] { seen[t].push_back(i); });
            }
        });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    auto cancelled = loop.postDelayed(20ms, [&] { cancelledRan = true; });
    loop.cancel(cancelled);
    std::vector<int> delayed;
    loop.postDelayed(60ms, [&] {
        delayed.push_back(60);
        loop.quit();
    });
    loop.postDelayed(30ms, [&] { delayed.push_back(30); });
    loop.run();
    for (int t = 0; t < 4; ++t) {
        ASSERT_EQ(seen[t].size(), 500u);
        EXPECT_TRUE(std::is_sorted(seen[t].begin(), seen[t].end())) << t;
    }
    EXPECT_THAT(delayed, testing::ElementsAre(30, 60));
    EXPECT_FALSE(cancelledRan);
}

TEST(GLibMainLoop, TasksOfALoopThatWentNeverRunOnTheNextOne) {
    bool staleRan = false;
    {
        GLibMainLoop gone;
        gone.post([&] { staleRan = true; });
        gone.postDelayed(1ms, [&] { staleRan = true; });
    }
    GLibMainLoop loop;
    loop.postDelayed(20ms, [&] { loop.quit(); });
    loop.run();
    EXPECT_FALSE(staleRan);
}

}  // namespace
}  // namespace tolva::platform::linuxdesktop
