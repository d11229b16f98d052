// Timers on Qt's event loop, waited for with a generous time-out.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/BlockingWait.hpp"
#include "tests/support/RunUntil.hpp"
#include "ui/toolkit/QtScheduler.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace lumo {
namespace {

using std::chrono::milliseconds;

using test::runUntil;

TEST(QtScheduler, AOneShotTimerFiresOnceAndIsForgotten) {
    QtScheduler scheduler;
    int fired = 0;
    const TimerId id = scheduler.startTimer(milliseconds(1), false, [&] { ++fired; });
    EXPECT_NE(id, 0u);
    EXPECT_EQ(fired, 0);  // never from inside startTimer
    ASSERT_TRUE(runUntil([&] { return fired == 1; }));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.stopTimer(id);  // finished: ignored
    scheduler.stopTimer(12345);
}

TEST(QtScheduler, ARepeatingTimerRunsUntilItStopsItself) {
    QtScheduler scheduler;
    int fired = 0;
    TimerId id = 0;
    id = scheduler.startTimer(milliseconds(1), true, [&] {
        if (++fired == 3)
            scheduler.stopTimer(id);
    });
    int other = 0;
    // The later timer fires well after the repeating one stopped.
    scheduler.startTimer(milliseconds(100), false, [&] { ++other; });
    ASSERT_TRUE(runUntil([&] { return other == 1; }));
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST(QtScheduler, AStoppedTimerNeverFires) {
    QtScheduler scheduler;
    int stopped = 0, later = 0;
    const TimerId id = scheduler.startTimer(milliseconds(1), false, [&] { ++stopped; });
    scheduler.stopTimer(id);
    scheduler.startTimer(milliseconds(30), false, [&] { ++later; });
    ASSERT_TRUE(runUntil([&] { return later == 1; }));
    EXPECT_EQ(stopped, 0);
}

// While a blocking call waits, a timer that fires during waits ticks on inside the wait; the
// others fire once it is over, in the order they fell due.
TEST(QtScheduler, OnlyTimersMeantForWaitsFireInsideOne) {
    setBlockingWaiter(&tk::WaitLoop::shared());
    QtScheduler scheduler;
    std::atomic<int> ticks{0};
    std::vector<std::string> after;
    int ticksWhenHeldFired = -1;
    const TimerId ticking =
        scheduler.startTimerDuringWaits(milliseconds(5), true, [&] { ++ticks; });
    scheduler.startTimer(milliseconds(1), false, [&] {
        after.push_back("first");
        ticksWhenHeldFired = ticks;
    });
    scheduler.startTimer(milliseconds(2), false, [&] { after.push_back("second"); });
    bool heldDuring = false;
    ASSERT_TRUE(runBlocking([&] {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ticks < 3 && std::chrono::steady_clock::now() < guard)
            std::this_thread::yield();
        heldDuring = ticks >= 3;
    }));
    EXPECT_TRUE(heldDuring) << "the ticks stood still during the wait";
    EXPECT_TRUE(after.empty()) << "a held timer fired inside the wait";
    ASSERT_TRUE(runUntil([&] { return after.size() == 2; }));
    EXPECT_EQ(after, (std::vector<std::string>{"first", "second"}));
    EXPECT_GE(ticksWhenHeldFired, 3);
    scheduler.stopTimer(ticking);
    setBlockingWaiter(nullptr);
}

}  // namespace
}  // namespace lumo
