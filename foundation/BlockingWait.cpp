#include "foundation/BlockingWait.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lumo {

namespace {

BlockingWaiter* installedWaiter = nullptr;
std::thread::id waiterThread;  // the thread that installed the waiter, the one it serves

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
    bool run(const std::function<void()>* work, std::atomic<bool>* done, BlockingWaiter* waiter) {
        std::lock_guard lock(mutex_);
        if (job_)
            return false;
        job_ = work;
        done_ = done;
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
            lock.unlock();
            (*work)();
            lock.lock();
            job_ = nullptr;
            done->store(true, std::memory_order_release);
            waiter->wake();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    const std::function<void()>* job_ = nullptr;  // the call under way; null while idle
    std::atomic<bool>* done_ = nullptr;
    BlockingWaiter* waiter_ = nullptr;
    bool started_ = false;
};

}  // namespace

void setBlockingWaiter(BlockingWaiter* waiter) {
    installedWaiter = waiter;
    waiterThread = std::this_thread::get_id();
}

BlockingWaiter* blockingWaiter() {
    return installedWaiter;
}

void runBlocking(const std::function<void()>& work) {
    BlockingWaiter* waiter = installedWaiter;
    // Another thread (a media pipeline's, say) simply blocks: the waiter runs its own
    // thread's event loop.
    if (!waiter || std::this_thread::get_id() != waiterThread) {
        work();
        return;
    }
    std::atomic<bool> done{false};
    if (Worker::shared().run(&work, &done, waiter)) {
        waiter->waitUntil([&] { return done.load(std::memory_order_acquire); });
        return;
    }
    std::thread worker([&] {
        work();
        done.store(true, std::memory_order_release);
        waiter->wake();
    });
    waiter->waitUntil([&] { return done.load(std::memory_order_acquire); });
    worker.join();
}

}  // namespace lumo
