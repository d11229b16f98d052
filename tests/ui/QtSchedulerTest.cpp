// Timers on Qt's event loop, waited for with a generous time-out.

#include <chrono>

#include <gtest/gtest.h>

#include "tests/support/RunUntil.hpp"
#include "ui/toolkit/QtScheduler.hpp"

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

}  // namespace
}  // namespace lumo
