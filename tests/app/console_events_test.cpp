// The terminal front end's wake-ups: posts from other threads reach the
// loop's Wait.
#include <gtest/gtest.h>

#include <thread>

#include "app/console/console_events.h"

namespace {

TEST(ConsoleEvents, AWakeFromAnotherThreadEndsTheWait) {
    ConsoleEvents events;
    ASSERT_TRUE(events.Open());
    // The wake may come before or after Wait begins; either order must end it.
    std::thread waker([&events] { events.Wake(); });
    EXPECT_EQ(events.Wait(), int(ConsoleEvents::WOKEN));
    // Destroying a thread that was not joined would end the whole program.
    waker.join();
}

TEST(ConsoleEvents, WakesBeforeTheWaitAreNotLost) {
    ConsoleEvents events;
    ASSERT_TRUE(events.Open());
    events.Wake();
    events.Wake();
    EXPECT_EQ(events.Wait(), int(ConsoleEvents::WOKEN));
}

TEST(ConsoleEvents, AnObjectCanFollowAnother) {
    // The first object is destroyed at the end of its round, before the second opens.
    for (int round = 0; round < 2; round++) {
        ConsoleEvents events;
        ASSERT_TRUE(events.Open()) << round;
        events.Wake();
        EXPECT_EQ(events.Wait(), int(ConsoleEvents::WOKEN)) << round;
    }
}

} // namespace
