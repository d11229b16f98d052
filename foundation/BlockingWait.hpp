#pragma once

#include <functional>

namespace lumo {

// How the program waits for a call that blocks, such as a request to the radio service.
// The waiting thread must not run anything of the program's own in the meantime, but a
// program with a window keeps it painted and answering the desktop while it waits.
class BlockingWaiter {
  public:
    virtual ~BlockingWaiter() = default;
    // Returns once `finished` holds. `finished` is read on the waiting thread only, after
    // each wake().
    virtual void waitUntil(const std::function<bool()>& finished) = 0;
    // Called from the worker thread when `finished` may have come to hold.
    virtual void wake() = 0;
};

// The waiter every later runBlocking uses; not owned, null for none. Set on the main
// thread while no call is under way.
void setBlockingWaiter(BlockingWaiter* waiter);
BlockingWaiter* blockingWaiter();

// Runs `work` to its end and then returns, like a plain call. With a waiter installed, and
// called on the thread that installed it, the work runs on a thread of its own while the
// calling thread waits in the waiter.
void runBlocking(const std::function<void()>& work);

}  // namespace lumo
