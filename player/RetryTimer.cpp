/*
 * Keeps one pending ask as a timer and the function it runs: start replaces both, while hurry
 * replaces only the timer.
 */
#include "player/RetryTimer.hpp"

namespace lumo {

std::chrono::milliseconds RetryTimer::start(PlaylistOutcome outcome, std::function<void()> ask) {
    cancel();
    // A refusal takes no step of the back-off, so a noAnswer after it waits as long as it would
    // have without the refusal.
    const std::chrono::milliseconds wait =
        outcome == PlaylistOutcome::refused ? timing::kLongestRetry : backoff_.next();
    unreached_ = outcome == PlaylistOutcome::noAnswer;
    ask_ = std::move(ask);
    timer_ = scheduler_->startTimer(wait, false, [this] { askNow(); });
    return wait;
}

bool RetryTimer::hurry() {
    if (!isPending() || !unreached_)
        return false;
    cancel();
    timer_ = scheduler_->startTimer(std::chrono::milliseconds(0), false, [this] { askNow(); });
    return true;
}

void RetryTimer::askNow() {
    timer_ = 0;
    // The ask may start the next wait, which replaces the function.
    const std::function<void()> ask = ask_;
    ask();
}

void RetryTimer::succeeded() {
    cancel();
    backoff_.reset();
}

}  // namespace lumo
