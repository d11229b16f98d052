#include "foundation/BlockingWait.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace lumo {

namespace {

BlockingWaiter* installedWaiter = nullptr;
std::thread::id waiterThread;  // the thread that installed the waiter, the one it serves

// Touched on the waiter's thread only.
int waiting = 0;                                    // calls waiting now
std::atomic<bool>* waitingCallCancelled = nullptr;  // the innermost waiting call's flag

std::atomic<bool> stopped{false};  // set and cleared on the waiter's thread, read on any
std::atomic<int> nested{0};
// The cancel flag of every call nobody waits for: up once the program ends.
std::atomic<bool> backgroundCancelled{false};

// The flag of the call this thread runs for a waiter.
thread_local const std::atomic<bool>* runningCallCancelled = nullptr;

void reportNestedWait() {
    nested.fetch_add(1);
    std::fputs(
        "lumo: a blocking call was made while another waits; whatever starts it must "
        "be held until the wait is over\n",
        stderr);
#ifndef NDEBUG
    std::abort();
#endif
}

}  // namespace

void setBlockingWaiter(BlockingWaiter* waiter) {
    installedWaiter = waiter;
    waiterThread = std::this_thread::get_id();
}

const std::atomic<bool>* blockingCallCancelled() {
    return runningCallCancelled;
}

BlockingWaiter* blockingWaiter() {
    return installedWaiter;
}

bool onWaiterThread() {
    return installedWaiter && std::this_thread::get_id() == waiterThread;
}

void runAsBackgroundCall(const std::function<void()>& work) {
    const std::atomic<bool>* outer = runningCallCancelled;
    runningCallCancelled = &backgroundCancelled;
    work();
    runningCallCancelled = outer;
}

void stopBlocking() {
    stopped = true;
    backgroundCancelled = true;
    if (waitingCallCancelled)
        waitingCallCancelled->store(true);
}

void cancelBlockingCall() {
    if (waitingCallCancelled)
        waitingCallCancelled->store(true);
}

void allowBackgroundCalls() {
    backgroundCancelled = false;
}

void allowBlocking() {
    stopped = false;
}

bool isBlockingStopped() {
    return stopped.load();
}

bool isWaiting() {
    return waiting > 0;
}

int nestedWaits() {
    return nested.load();
}

bool runBlocking(const std::function<void()>& work) {
    BlockingWaiter* waiter = installedWaiter;
    const bool onItsThread = std::this_thread::get_id() == waiterThread;
    if (stopped.load())
        return false;
    // Another thread (a media pipeline's, say) simply blocks: the waiter runs its own
    // thread's event loop.
    if (!waiter || !onItsThread) {
        work();
        return true;
    }
    // Running it would re-enter whatever the outer wait holds: its caller gets no result.
    if (waiting > 0) {
        reportNestedWait();
        return false;
    }
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool>* outerCancelled = waitingCallCancelled;
    waitingCallCancelled = &cancelled;
    ++waiting;
    const auto finished = [&] { return done.load(std::memory_order_acquire); };
    // Once `done` is set the caller may return: only the waiter, which outlives the call, is
    // touched after it.
    const auto call = [&work, &done, &cancelled, waiter] {
        runningCallCancelled = &cancelled;
        work();
        runningCallCancelled = nullptr;
        done.store(true, std::memory_order_release);
        waiter->wake();
    };
    if (waiter->runElsewhere(call)) {
        waiter->waitUntil(finished);
    } else {
        // A waiter with no thread to spare (a test's, or a call inside another's wait, which
        // is a fault) gets one for this call alone.
        std::thread worker(call);
        waiter->waitUntil(finished);
        worker.join();
    }
    --waiting;
    waitingCallCancelled = outerCancelled;
    if (stopped.load() && outerCancelled)
        outerCancelled->store(true);
    return true;
}

}  // namespace lumo
