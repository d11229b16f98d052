#include "foundation/BlockingWait.hpp"

#include <atomic>
#include <thread>

namespace lumo {

namespace {

BlockingWaiter* installedWaiter = nullptr;

}  // namespace

void setBlockingWaiter(BlockingWaiter* waiter) {
    installedWaiter = waiter;
}

BlockingWaiter* blockingWaiter() {
    return installedWaiter;
}

void runBlocking(const std::function<void()>& work) {
    BlockingWaiter* waiter = installedWaiter;
    if (!waiter) {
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
