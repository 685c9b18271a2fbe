// The task-running pieces every component builds on: timers owned by their user, the labelled serial
// queue, and coroutine pauses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fakes/ManualLoop.hpp"
#include "platform/Async.hpp"
#include "platform/PauseScope.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/Timer.hpp"

namespace tolva::platform {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

// The loop takes its time from the clock, so timers come due only when a test calls advance. The
// clock is declared first because the loop is built on it.
struct TimerTest : testing::Test {
    fakes::ManualClock clock;
    fakes::ManualLoop loop{clock};
    std::vector<int> fired;
};

TEST_F(TimerTest, OnceFiresOnceAfterItsDelay) {
    Timer timer;
    timer.once(loop, 2s, [&] { fired.push_back(1); });
    // One millisecond short of the delay. The ten seconds that follow leave ample room for a wrong
    // second firing to show.
    loop.advance(1999ms);
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(timer.active());
    loop.advance(10s);
    EXPECT_THAT(fired, ElementsAre(1));
    EXPECT_FALSE(timer.active());
}

TEST_F(TimerTest, RepeatingFiresEveryIntervalUntilCancelledFromItsOwnTask) {
    Timer timer;
    timer.repeating(loop, 1s, [&] {
        // While advancing, the loop moves the clock to each due time before running the task, so
        // this records 1, 2, 3 and not 10 three times.
        fired.push_back(static_cast<int>(clock.monotonic() / 1s));
        if (fired.size() == 3) {
            // Cancelling from inside the running task must prevent the firing due at 4 s and leave
            // no timer pending.
            timer.cancel();
        }
    });
    loop.advance(10s);
    EXPECT_THAT(fired, ElementsAre(1, 2, 3));
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(TimerTest, DestroyingOrRestartingCancels) {
    {
        Timer timer;
        timer.once(loop, 1s, [&] { fired.push_back(1); });
    }
    Timer restarted;
    restarted.once(loop, 1s, [&] { fired.push_back(2); });
    // Starting the same timer again drops the task due at 1 s, so only the one due at 3 s fires.
    restarted.once(loop, 3s, [&] { fired.push_back(3); });
    loop.advance(5s);
    EXPECT_THAT(fired, ElementsAre(3));
}

TEST_F(TimerTest, PausesOfCoroutinesFollowTheLoopsClock) {
    // Captures live in the lambda object, not in the coroutine frame, so the lambda is named and
    // outlives the pauses.
    auto steps = [&]() -> Async<int> {
        fired.push_back(0);
        co_await sleep(loop, 25ms);
        fired.push_back(25);
        co_await sleep(loop, 75ms);
        fired.push_back(100);
        co_return 7;
    };
    auto outer = [&]() -> Async<int> { co_return co_await steps() * 6; };
    std::optional<int> result;
    outer().start([&](int value) { result = value; });
    EXPECT_THAT(fired, ElementsAre(0)) << "runs to its first pause at once";
    // The second pause counts from 25 ms, where the first ended, so it is due at 25 + 75 = 100 ms
    // and still pending at 99. One more millisecond lets steps return 7, and outer makes it 7 * 6
    // = 42.
    loop.advance(99ms);
    EXPECT_THAT(fired, ElementsAre(0, 25));
    loop.advance(1ms);
    EXPECT_EQ(result, 42);
}

TEST_F(TimerTest, AScopeDestroysItsPausedCoroutinesInsteadOfResumingThem) {
    // Logs its negated id when its frame is torn down, so destruction shows up in the same list as
    // the resumed steps.
    struct Marker {
        std::vector<int>& log;
        int id;
        ~Marker() { log.push_back(-id); }
    };
    auto inner = [&]() -> Async<> {
        Marker marker{fired, 2};
        co_await sleep(loop, 10ms);
        fired.push_back(2);
        co_await sleep(loop, 10ms);
        fired.push_back(3);
    };
    auto outer = [&](int id) -> Async<int> {
        Marker marker{fired, id};
        co_await inner();
        co_return id;
    };
    std::vector<int> results;
    {
        platform::PauseScope scope(loop);
        scope.start(outer(1), [&](int id) { results.push_back(id); });
        scope.start(outer(5), [&](int id) { results.push_back(id); });
        // Both coroutines pass the first pause at 10 ms and wait in the second until 20 ms, so
        // each has logged a single 2.
        loop.advance(15ms);
        EXPECT_THAT(fired, ElementsAre(2, 2));
        EXPECT_EQ(scope.running(), 2u);
        // Emptied so that the entries checked next come from the scope's destructor alone.
        fired.clear();
    }
    EXPECT_THAT(fired, testing::UnorderedElementsAre(-2, -1, -2, -5)) << "both frames, inner ones first";
    EXPECT_EQ(loop.pendingTimers(), 0u) << "their pauses are cancelled";
    loop.advance(1s);
    EXPECT_THAT(results, IsEmpty()) << "nothing resumed, nothing completed";

    platform::PauseScope scope(loop);
    scope.start(outer(7), [&](int id) { results.push_back(id); });
    // Exactly the two pauses of 10 ms, so this coroutine runs to its end.
    loop.advance(20ms);
    EXPECT_THAT(results, ElementsAre(7));
    EXPECT_EQ(scope.running(), 0u) << "a finished coroutine leaves its scope";
}

TEST(SerialQueue, RunsTasksInPostingOrderAndDelayedOnesByDueTime) {
    SerialQueue queue("tolva.helper.test");
    std::vector<int> order;
    std::atomic<bool> cancelledRan = false;
    // Posted ahead of the 20 ms task to show that due time decides, not posting order.
    queue.postDelayed(30ms, [&] { order.push_back(30); });
    auto cancelled = queue.postDelayed(10ms, [&] { cancelledRan = true; });
    queue.postDelayed(20ms, [&] { order.push_back(20); });
    queue.cancel(cancelled);
    for (int i = 0; i < 5; ++i) {
        // The index is captured by value because the loop moves on without waiting for the task.
        queue.post([&order, i] { order.push_back(i); });
    }
    queue.sync([] {});
    EXPECT_THAT(order, ElementsAre(0, 1, 2, 3, 4)) << "sync returns after every earlier task";
    while (true) {
        std::size_t count = 0;
        // Reading the size on the queue keeps it from overlapping with a task that appends. Seven
        // entries are the five posted tasks plus two delayed ones; the cancelled task was due
        // before either of those, so its flag is conclusive by then.
        queue.sync([&] { count = order.size(); });
        if (count == 7) {
            break;
        }
        std::this_thread::yield();
    }
    EXPECT_THAT(order, ElementsAre(0, 1, 2, 3, 4, 20, 30));
    EXPECT_FALSE(cancelledRan);
}

}  // namespace
}  // namespace tolva::platform
