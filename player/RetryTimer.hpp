#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "foundation/Backoff.hpp"
#include "foundation/Scheduler.hpp"
#include "player/PlaylistAnswer.hpp"

namespace lumo {

// The next ask for a playlist that brought none: the wait grows at each such ask and starts
// over once one brings songs. A service that refused is asked again only after the longest
// wait, not as soon as one that could not be reached.
class RetryTimer {
  public:
    explicit RetryTimer(std::shared_ptr<Scheduler> scheduler) : scheduler_(std::move(scheduler)) {}
    RetryTimer(const RetryTimer&) = delete;
    RetryTimer& operator=(const RetryTimer&) = delete;
    ~RetryTimer() { cancel(); }

    // Calls `ask` after the wait that follows an ask that came to `outcome`, in place of the
    // one pending, if any; answers the wait.
    std::chrono::milliseconds start(PlaylistOutcome outcome, std::function<void()> ask);
    bool isPending() const { return timer_ != 0; }
    // The network is back: a pending ask after one that got no answer is made on the next
    // turn of the event loop instead of at the end of its wait, which goes on growing as
    // before. False when none such is pending (an ask after a refusal waits on).
    bool hurry();
    // The pending ask is not made; the wait goes on growing from where it stood.
    void cancel() { scheduler_->cancel(timer_); }
    // An ask brought songs: nothing is pending, and the next wait is the shortest again.
    void succeeded();

  private:
    void askNow();

    std::shared_ptr<Scheduler> scheduler_;
    TimerId timer_ = 0;
    std::function<void()> ask_;  // the pending ask's, while one is pending
    bool unreached_ = false;     // the ask before the pending one got no answer
    Backoff backoff_;
};

}  // namespace lumo
