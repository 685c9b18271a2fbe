/*
 * Checks how a listener for one audio property registers with the hardware, hands notifications
 * over to a queue and lets go again. A fake hardware sends the notifications and counts
 * registrations, while the queue runs on a manual clock, so no handler runs until a test runs the
 * queue. The handlers bump one counter, fresh for each test, which shows whether and how often
 * they ran.
 */
#include <gtest/gtest.h>

#include "fakes/FakeAudioHardware.hpp"
#include "fakes/ManualClock.hpp"
#include "fakes/ManualLoop.hpp"
#include "tolva-helper/PropertyListener.hpp"

namespace tolva::app {
namespace {

namespace audio = platform::audio;

class PropertyListenerTest : public testing::Test {
  protected:
    fakes::FakeAudioHardware hardware;
    fakes::ManualClock clock;
    fakes::ManualLoop queue{clock};
    int calls = 0;
};

TEST_F(PropertyListenerTest, TheHandlerRunsOnTheQueueUntilRemoved) {
    PropertyListener listener(hardware, audio::systemObject, audio::processObjectList, audio::scopeGlobal,
                              queue, [this] { ++calls; });
    EXPECT_TRUE(listener.registered());
    hardware.notify(audio::systemObject, audio::processObjectList);
    EXPECT_EQ(calls, 0) << "not before the queue runs it";
    queue.runUntilIdle();
    EXPECT_EQ(calls, 1);

    listener.remove();
    // Removal can be repeated: the second call has nothing left to take out and must not disturb
    // the count.
    listener.remove();
    EXPECT_EQ(hardware.listenerCount(), 0u);
    hardware.notify(audio::systemObject, audio::processObjectList);
    queue.runUntilIdle();
    EXPECT_EQ(calls, 1);
}

TEST_F(PropertyListenerTest, ARefusedRegistrationLeavesAnInertListener) {
    hardware.listenersFail = true;
    {
        PropertyListener listener(hardware, 0x200, audio::deviceIsAlive, audio::scopeGlobal, queue,
                                  [this] { ++calls; });
        EXPECT_FALSE(listener.registered());
        // Removing without a registration must be harmless, and so must the destructor that runs
        // when this block ends.
        listener.remove();
        listener.remove();
    }
    // Registration works again from here, so the single call counted below belongs to the second
    // listener; a leftover of the refused one would make it two.
    hardware.listenersFail = false;
    PropertyListener other(hardware, 0x200, audio::deviceIsAlive, audio::scopeGlobal, queue,
                           [this] { ++calls; });
    hardware.notify(0x200, audio::deviceIsAlive);
    queue.runUntilIdle();
    EXPECT_EQ(calls, 1) << "the inert listener removed nobody else's registration";
}

TEST_F(PropertyListenerTest, DestroyingTheListenerRemovesIt) {
    {
        PropertyListener listener(hardware, 0x200, audio::deviceIsAlive, audio::scopeGlobal, queue,
                                  [this] { ++calls; });
        EXPECT_EQ(hardware.listenerCount(), 1u);
    }
    EXPECT_EQ(hardware.listenerCount(), 0u);
}

}  // namespace
}  // namespace tolva::app
