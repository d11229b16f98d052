#include "foundation/BlockingWait.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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

// The flag of the call this thread runs for a waiter.
thread_local const std::atomic<bool>* runningCallCancelled = nullptr;

void reportNestedWait() {
    nested.fetch_add(1);
#ifndef NDEBUG
    std::fputs(
        "lumo: a blocking call was made while another waits; whatever starts it must "
        "be held until the wait is over\n",
        stderr);
    std::abort();
#endif
}

// One thread that runs the blocking calls, kept for the whole run: a thread of its own for
// every request would cost the allocator a fresh arena now and then, and a long run's
// memory would grow with them. Never destroyed, as it may still be waiting when the
// program's statics go.
class Worker {
  public:
    static Worker& shared() {
        static Worker* worker = new Worker();
        return *worker;
    }

    // False when the thread is busy with another call; the caller then makes its own.
    bool run(const std::function<void()>* work, std::atomic<bool>* done,
             const std::atomic<bool>* cancelled, BlockingWaiter* waiter) {
        std::lock_guard lock(mutex_);
        if (job_)
            return false;
        job_ = work;
        done_ = done;
        cancelled_ = cancelled;
        waiter_ = waiter;
        if (!started_) {
            started_ = true;
            std::thread([this] { loop(); }).detach();
        }
        wake_.notify_one();
        return true;
    }

  private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return job_ != nullptr; });
            const std::function<void()>* work = job_;
            std::atomic<bool>* done = done_;
            BlockingWaiter* waiter = waiter_;
            runningCallCancelled = cancelled_;
            lock.unlock();
            (*work)();
            lock.lock();
            runningCallCancelled = nullptr;
            job_ = nullptr;
            done->store(true, std::memory_order_release);
            waiter->wake();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    const std::function<void()>* job_ = nullptr;  // the call under way; null while idle
    std::atomic<bool>* done_ = nullptr;
    const std::atomic<bool>* cancelled_ = nullptr;
    BlockingWaiter* waiter_ = nullptr;
    bool started_ = false;
};

}  // namespace

void setBlockingWaiter(BlockingWaiter* waiter) {
    installedWaiter = waiter;
    waiterThread = std::this_thread::get_id();
}

const std::atomic<bool>* blockingCallCancelled() {
    return runningCallCancelled;
}

void stopBlocking() {
    stopped = true;
    if (waitingCallCancelled)
        waitingCallCancelled->store(true);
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
    const bool onWaiterThread = std::this_thread::get_id() == waiterThread;
    if (stopped.load())
        return false;
    // Another thread (a media pipeline's, say) simply blocks: the waiter runs its own
    // thread's event loop.
    if (!waiter || !onWaiterThread) {
        work();
        return true;
    }
    if (waiting > 0)
        reportNestedWait();
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool>* outerCancelled = waitingCallCancelled;
    waitingCallCancelled = &cancelled;
    ++waiting;
    const auto finished = [&] { return done.load(std::memory_order_acquire); };
    if (Worker::shared().run(&work, &done, &cancelled, waiter)) {
        waiter->waitUntil(finished);
    } else {
        std::thread worker([&] {
            runningCallCancelled = &cancelled;
            work();
            done.store(true, std::memory_order_release);
            waiter->wake();
        });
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
