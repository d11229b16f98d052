#pragma once

#include <atomic>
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
    // Starts `call` on a thread the waiter keeps for such calls and answers true, or answers
    // false when it has none free; runBlocking then makes a thread of its own for the call.
    virtual bool runElsewhere(const std::function<void()>& /*call*/) { return false; }
};

// The waiter every later runBlocking uses; not owned, null for none. Set on the main
// thread while no call is under way.
void setBlockingWaiter(BlockingWaiter* waiter);

// Runs `work` to its end and then returns, like a plain call. With a waiter installed, and
// called on the thread that installed it, the work runs on a thread of its own while the
// calling thread waits in the waiter, and the work can be given up (blockingCallCancelled).
// One call waits at a time: whatever could start another while one waits must be held by
// the waiter until the wait is over. A call made inside another's wait is a programming
// error that a debug build reports and aborts on; a release build still runs it.
// False when the work was not run at all, since blocking calls are stopped (stopBlocking);
// the caller then has no result, as when a request gets no answer.
bool runBlocking(const std::function<void()>& work);

// The cancel flag of the blocking call that the calling thread runs for a waiter, or null:
// the work gives up soon once it turns true, and its result counts as none.
const std::atomic<bool>* blockingCallCancelled();

// Gives up the call under way, if any, and refuses every later one until allowBlocking:
// the program is ending, and nothing may keep it waiting. On the waiter's thread.
void stopBlocking();
void allowBlocking();
bool isBlockingStopped();

// Whether a blocking call waits now on the waiter's thread.
bool isWaiting();
// How many calls were made inside another's wait since the program started.
int nestedWaits();

}  // namespace lumo
