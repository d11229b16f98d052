// The main thread's wait for a blocking call: the call runs on a thread that the loop keeps
// for the next call, and the window's events run while it waits.

#include "ui/toolkit/WaitLoop.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "foundation/BlockingWait.hpp"

namespace lumo::tk {
namespace {

class WaitLoopCalls : public testing::Test {
  protected:
    void SetUp() override { setBlockingWaiter(&WaitLoop::shared()); }
    void TearDown() override { setBlockingWaiter(nullptr); }
};

// Calls one after another share the thread the loop keeps rather than make one each, and each
// can be given up there. A thread counts the calls it has run: a fresh one starts from none.
TEST_F(WaitLoopCalls, CallsRunOnTheThreadTheLoopKeeps) {
    constexpr int kCalls = 20;
    int mostOnOneThread = 0;
    bool onMainThread = false;
    for (int i = 0; i < kCalls; ++i) {
        const std::atomic<bool>* cancelled = nullptr;
        ASSERT_TRUE(runBlocking([&] {
            thread_local int callsHere = 0;
            mostOnOneThread = std::max(mostOnOneThread, ++callsHere);
            onMainThread = onMainThread || QThread::currentThread() == qApp->thread();
            cancelled = blockingCallCancelled();
        }));
        EXPECT_NE(cancelled, nullptr);
    }
    EXPECT_FALSE(onMainThread);
    EXPECT_GE(mostOnOneThread, kCalls / 2);
}

// While a call waits, the event loop runs: a timer of the window system's fires inside it.
TEST_F(WaitLoopCalls, TheEventLoopRunsWhileACallWaits) {
    std::atomic<bool> timerFired{false};
    QTimer::singleShot(0, [&] { timerFired = true; });
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ASSERT_TRUE(runBlocking([&] {
        while (!timerFired && std::chrono::steady_clock::now() < guard)
            std::this_thread::yield();
    }));
    EXPECT_TRUE(timerFired);
}

}  // namespace
}  // namespace lumo::tk
