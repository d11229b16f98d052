/*
 * Checks the two timer schedulers against the same expectations: one whose time moves only when
 * the test advances it, and one whose timers run in real time on a GLib loop. Scripted tests can
 * therefore assert exact times and orders, while the GLib ones wait with runUntil and check flags
 * and counts that the callbacks set by reference.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

#include "tests/support/GLibScheduler.hpp"
#include "tests/support/RunUntil.hpp"
#include "tests/support/ScriptedScheduler.hpp"

namespace {

using lumo::TimerId;
using std::chrono::milliseconds;

TEST(ScriptedScheduler, FiresDueTimersInOrderOfTheirDueTimes) {
    lumo::ScriptedScheduler clock;
    std::vector<std::string> fired;
    clock.startTimer(milliseconds(300), false, [&] { fired.push_back("c300"); });
    clock.startTimer(milliseconds(100), true,
                     [&] { fired.push_back("r" + std::to_string(clock.now().count())); });
    clock.startTimer(milliseconds(100), false, [&] {
        fired.push_back("a100");
        clock.startTimer(milliseconds(50), false, [&] { fired.push_back("n150"); });
    });
    clock.advance(milliseconds(99));
    EXPECT_TRUE(fired.empty());
    // Time goes from 99 to 300. Timers due together fire in the order they were set: r100 before
    // a100, and c300, waiting since 0, before the repeat set again at 200.
    clock.advance(milliseconds(201));
    EXPECT_EQ(fired, (std::vector<std::string>{"r100", "a100", "n150", "r200", "c300", "r300"}));
    EXPECT_EQ(clock.now(), milliseconds(300));
    EXPECT_EQ(clock.pendingCount(), 1u);
    // Only the repeating timer is left, next due at 400.
    EXPECT_EQ(clock.nextDueIn(), milliseconds(100));
}

TEST(ScriptedScheduler, ATimerStoppedFromInsideItselfNeverFiresAgain) {
    lumo::ScriptedScheduler clock;
    int count = 0;
    TimerId id = 0;
    // Captured by reference because the id is assigned only after startTimer returns. The stop
    // comes at 20 ms, leaving eight further periods unfired.
    id = clock.startTimer(milliseconds(10), true, [&] {
        if (++count == 2)
            clock.stopTimer(id);
    });
    clock.advance(milliseconds(100));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(clock.pendingCount(), 0u);
    // Stopping a timer twice, or an id never received here, must do no harm.
    clock.stopTimer(id);
    clock.stopTimer(12345);
}

TEST(GLibScheduler, RunsTimersOnTheDefaultContextAndStopsThemFromInside) {
    lumo::GLibScheduler scheduler;
    int repeats = 0;
    bool once = false;
    bool stopped = false;
    TimerId repeating = 0;
    repeating = scheduler.startTimer(milliseconds(5), true, [&] {
        if (++repeats == 3)
            scheduler.stopTimer(repeating);
    });
    scheduler.startTimer(milliseconds(1), false, [&] { once = true; });
    const TimerId never = scheduler.startTimer(milliseconds(1), false, [&] { stopped = true; });
    // Stopped before the loop runs, so its callback must never be called.
    scheduler.stopTimer(never);
    ASSERT_TRUE(lumo::test::runUntil([&] { return repeats >= 3 && once; }));
    // Started once the repeating timer has stopped itself, so that however late a busy
    // machine runs the loop, the repeating one had its chances to fire again in between.
    bool last = false;
    // 60 ms spans twelve 5 ms periods, so a surviving repeat would push the count past 3.
    scheduler.startTimer(milliseconds(60), false, [&] { last = true; });
    ASSERT_TRUE(lumo::test::runUntil([&] { return last; }));
    EXPECT_TRUE(once);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(repeats, 3);
}

TEST(GLibScheduler, DestroyingItCancelsPendingTimers) {
    bool fired = false;
    {
        lumo::GLibScheduler scheduler;
        scheduler.startTimer(milliseconds(1), false, [&] { fired = true; });
    }
    lumo::GLibScheduler other;
    bool later = false;
    // Keeps the loop running well past the 1 ms at which the destroyed scheduler's timer was due.
    other.startTimer(milliseconds(20), false, [&] { later = true; });
    ASSERT_TRUE(lumo::test::runUntil([&] { return later; }));
    EXPECT_FALSE(fired);
}

}  // namespace
