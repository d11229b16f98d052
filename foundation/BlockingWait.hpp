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
    // Starts `call` on a thread apart from the blocking calls' and returns at once; false when
    // the waiter has none (the caller then runs the call itself).
    virtual bool runInBackground(std::function<void()> /*call*/) { return false; }
    // From any thread: runs `work` on the waiter's thread once no wait is under way. False
    // when the waiter cannot (the caller then decides where the work runs).
    virtual bool deliver(std::function<void()> /*work*/) { return false; }
};

// The waiter every later runBlocking uses; not owned, null for none. Set on the main
// thread while no call is under way.
void setBlockingWaiter(BlockingWaiter* waiter);

// Runs `work` to its end and then returns, like a plain call. With a waiter installed, and
// called on the thread that installed it, the work runs on a thread of its own while the
// calling thread waits in the waiter, and the work can be given up (blockingCallCancelled).
// One call waits at a time: whatever could start another while one waits must be held by
// the waiter until the wait is over. A call made inside another's wait is a programming
// error: a debug build reports it and aborts; a shipped build reports it and refuses the
// call (false, its work not run) rather than re-enter what the outer wait holds.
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
// Gives up the call waiting now, if any, as the user asked; later calls run as usual. On
// the waiter's thread.
void cancelBlockingCall();
// Calls nobody waits for are given up from stopBlocking on, until this: a new run starts.
void allowBackgroundCalls();
bool isBlockingStopped();

// The waiter installed, or null.
BlockingWaiter* blockingWaiter();
// Whether the calling thread is the one the installed waiter serves.
bool onWaiterThread();

// Runs `work` as a call nobody waits for, on a thread of the waiter's: it sees the program's
// end as a blocking call sees its cancellation (blockingCallCancelled turns true once
// stopBlocking is called).
void runAsBackgroundCall(const std::function<void()>& work);

// Whether a blocking call waits now on the waiter's thread.
bool isWaiting();
// How many calls were made inside another's wait since the program started.
int nestedWaits();

}  // namespace lumo
