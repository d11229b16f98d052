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

#include "foundation/BackgroundJob.hpp"
#include "foundation/BlockingWait.hpp"
#include "tests/support/RunUntil.hpp"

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

// A transfer the test lets go on when it chooses, with a guard so that a fault fails the
// test instead of hanging it.
class Gate {
  public:
    void open() { opened_ = true; }
    bool waitOpen() const {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!opened_) {
            if (std::chrono::steady_clock::now() > guard)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

  private:
    std::atomic<bool> opened_{false};
};

enum class Taken { byTheLoop, duringAnotherWait, byAStep };

struct BackgroundCase {
    const char* name;
    Taken taken;
};

class BackgroundJobs : public WaitLoopCalls, public testing::WithParamInterface<BackgroundCase> {};

// A job's transfer runs off the main thread and nobody waits for it; its take comes on the
// main thread once no wait is under way (held through another call's wait), or at once, and
// only once, when a step takes it itself.
TEST_P(BackgroundJobs, TheTransferRunsApartAndTheTakeComesOnceWhenNothingWaits) {
    Gate gate;
    std::atomic<bool> transferred{false};
    std::atomic<bool> transferOnMain{true};
    int takes = 0;
    bool tookDuringAWait = false;
    const auto job = BackgroundJob::start(
        [&] {
            transferOnMain = QThread::currentThread() == qApp->thread();
            if (gate.waitOpen())
                transferred = true;
        },
        [&] {
            ++takes;
            tookDuringAWait = tookDuringAWait || isWaiting();
        });
    EXPECT_FALSE(transferred) << "start() returned before the transfer ended";
    EXPECT_TRUE(job->isUnderWay());
    switch (GetParam().taken) {
        case Taken::byTheLoop:
            gate.open();
            ASSERT_TRUE(test::runUntil([&] { return takes > 0; }));
            break;
        case Taken::duringAnotherWait:
            // Another call waits while the transfer ends: the take waits for it to be over.
            ASSERT_TRUE(runBlocking([&] {
                gate.open();
                const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!transferred && std::chrono::steady_clock::now() < guard)
                    std::this_thread::yield();
            }));
            ASSERT_TRUE(test::runUntil([&] { return takes > 0; }));
            break;
        case Taken::byAStep:
            QTimer::singleShot(0, [&] { gate.open(); });
            EXPECT_TRUE(job->takeNow());
            EXPECT_EQ(takes, 1) << "taken by the step";
            break;
    }
    EXPECT_TRUE(transferred);
    EXPECT_FALSE(transferOnMain);
    EXPECT_FALSE(tookDuringAWait);
    EXPECT_FALSE(job->isUnderWay());
    // Whatever the loop still holds for the job takes nothing more.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(takes, 1);
}

INSTANTIATE_TEST_SUITE_P(Takes, BackgroundJobs,
                         testing::Values(BackgroundCase{"ByTheLoop", Taken::byTheLoop},
                                         BackgroundCase{"DuringAnotherWait",
                                                        Taken::duringAnotherWait},
                                         BackgroundCase{"ByAStep", Taken::byAStep}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo::tk
