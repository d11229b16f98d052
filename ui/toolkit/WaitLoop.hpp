#pragma once

#include <deque>
#include <functional>
#include <string>

#include "foundation/BlockingWait.hpp"

class QObject;
class QThreadPool;
class QTimer;

namespace lumo::tk {

// Waits for a blocking call on the main thread without freezing the windows: while it
// waits, the event loop runs for painting, for the window system (the window manager's
// pings) and for the user's input, and holds everything that could act in the middle of the
// call that waits. Timers of the toolkit's scheduler, actions sent to the application and
// other held work run after it, in the order they arrived; a quit is served inside the wait.
class WaitLoop : public BlockingWaiter {
  public:
    // The one loop of the program; it lives until the process ends.
    static WaitLoop& shared();

    void waitUntil(const std::function<bool()>& finished) override;
    void wake() override;
    // On the loop's own pool, whose one thread is kept for the run: a thread for every request
    // would cost the allocator a fresh arena now and then, and a long run's memory would
    // grow with them.
    bool runElsewhere(const std::function<void()>& call) override;
    // On a pool of its own, kept for the run too, so that a call nobody waits for never
    // delays one that is waited for.
    bool runInBackground(std::function<void()> call) override;
    // Posted to the main thread, and there held as a timer is while a wait is under way.
    bool deliver(std::function<void()> work) override;

    // While a wait is under way.
    bool isWaiting() const { return depth_ > 0; }
    // Neither waiting nor holding work from a wait that is over.
    bool isSettled() const { return depth_ == 0 && held_.empty(); }
    // Whether actions wait to run, from a wait under way or over.
    bool holdsActions() const;
    // Runs `work` now when no wait is under way; otherwise once the wait is over, after
    // whatever was held before it.
    void whenFree(std::function<void()> work);
    // As whenFree, for an action the user or the desktop asked for. When a repeat of it adds
    // nothing (`collapses`) and the action held last is the same one, this one takes its
    // place instead of following it.
    void whenFree(const std::string& action, bool collapses, std::function<void()> work);
    // Forgets everything held: the program is ending.
    void dropHeld();

    // Called with true once a wait has lasted timing::kSlowWait, and with false when that wait
    // is over. Runs inside the wait: it may change what the window shows, nothing else.
    std::function<void(bool slow)> onSlowWait;

    // Waits finished since the program started; for tests.
    int waitsDone() const { return waitsDone_; }

  private:
    WaitLoop();
    void drainLater();
    void drain();

    QObject* receiver_;  // lives on the main thread; wakes the loop and drains it
    QTimer* slowTimer_;
    QThreadPool* calls_;       // runs the blocking calls waited for; a child of receiver_
    QThreadPool* background_;  // runs the calls nobody waits for; a child of receiver_
    int depth_ = 0;
    bool slowShown_ = false;
    bool drainPending_ = false;
    int waitsDone_ = 0;
    struct Held {
        std::string action;  // empty for other work: a timer, a download's delivery
        std::function<void()> work;
    };
    std::deque<Held> held_;
};

}  // namespace lumo::tk
