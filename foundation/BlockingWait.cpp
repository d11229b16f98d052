#include "foundation/BlockingWait.hpp"

#include <atomic>
#include <thread>

namespace lumo {

namespace {

BlockingWaiter* installedWaiter = nullptr;
std::thread::id waiterThread;  // the thread that installed the waiter, the one it serves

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
    std::thread worker([&] {
        work();
        done.store(true, std::memory_order_release);
        waiter->wake();
    });
    waiter->waitUntil([&] { return done.load(std::memory_order_acquire); });
    worker.join();
}

}  // namespace lumo
