// The blocking wait with a waiter of the test's own: a call is given up when blocking calls
// are stopped, later ones are refused until they are allowed again, and a call made inside
// another's wait is reported.

#include "foundation/BlockingWait.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

using lumo::blockingCallCancelled;
using lumo::runBlocking;

// Waits on a condition the worker wakes; `duringWait` runs once, on the waiting thread,
// as an event loop would run something while a call waits.
class TestWaiter : public lumo::BlockingWaiter {
  public:
    std::function<void()> duringWait;

    void waitUntil(const std::function<bool()>& finished) override {
        if (duringWait) {
            std::function<void()> once = std::move(duringWait);
            duringWait = nullptr;
            once();
        }
        std::unique_lock lock(mutex_);
        while (!finished()) {
            woken_.wait(lock, [this] { return woken; });
            woken = false;
        }
    }

    void wake() override {
        std::lock_guard lock(mutex_);
        woken = true;
        woken_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool woken = false;
};

class BlockingWait : public testing::Test {
  protected:
    void SetUp() override { lumo::setBlockingWaiter(&waiter); }
    void TearDown() override {
        lumo::allowBlocking();
        lumo::setBlockingWaiter(nullptr);
    }
    TestWaiter waiter;
};

// Work that runs until it is given up, with a generous guard so that a fault fails the test
// instead of hanging it.
bool runsUntilCancelled() {
    const std::atomic<bool>* cancelled = blockingCallCancelled();
    if (!cancelled)
        return false;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cancelled->load()) {
        if (std::chrono::steady_clock::now() > guard)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(BlockingWait, StoppingGivesUpTheCallUnderWayAndRefusesLaterOnesUntilAllowed) {
    EXPECT_EQ(blockingCallCancelled(), nullptr) << "outside a call";
    bool sawCancel = false;
    waiter.duringWait = [] { lumo::stopBlocking(); };
    EXPECT_TRUE(runBlocking([&] { sawCancel = runsUntilCancelled(); }));
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(lumo::isBlockingStopped());

    bool ran = false;
    EXPECT_FALSE(runBlocking([&] { ran = true; }));
    EXPECT_FALSE(ran);

    lumo::allowBlocking();
    const std::atomic<bool>* flag = nullptr;
    EXPECT_TRUE(runBlocking([&] {
        ran = true;
        flag = blockingCallCancelled();
    }));
    EXPECT_TRUE(ran);
    ASSERT_NE(flag, nullptr);
}

TEST_F(BlockingWait, ACallIsWaitingOnlyWhileItWaits) {
    bool waitingInside = false;
    waiter.duringWait = [&] { waitingInside = lumo::isWaiting(); };
    runBlocking([] {});
    EXPECT_TRUE(waitingInside);
    EXPECT_FALSE(lumo::isWaiting());
}

// Whatever runs inside a wait must not start another: the second call is a fault of the
// program, which holds too little while it waits.
TEST_F(BlockingWait, ACallInsideAnothersWaitIsReported) {
    const int before = lumo::nestedWaits();
    runBlocking([] {});
    runBlocking([] {});
    EXPECT_EQ(lumo::nestedWaits(), before) << "one call after another";
    bool innerRan = false;
    bool innerAccepted = true;
    auto nest = [&] {
        waiter.duringWait = [&] { innerAccepted = runBlocking([&] { innerRan = true; }); };
        runBlocking([] {});
    };
#ifdef NDEBUG
    nest();
    EXPECT_EQ(lumo::nestedWaits(), before + 1);
    EXPECT_FALSE(innerAccepted) << "refused, as when no answer comes";
    EXPECT_FALSE(innerRan);
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(nest(), "while another waits");
#endif
}

}  // namespace
