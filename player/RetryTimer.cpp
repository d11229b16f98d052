/*
 * Times the next playlist ask; a refusal waits the longest time without advancing the backoff.
 */
#include "player/RetryTimer.hpp"

namespace lumo {

std::chrono::milliseconds RetryTimer::start(PlaylistOutcome outcome, std::function<void()> ask) {
    cancel();
    const std::chrono::milliseconds wait =
        outcome == PlaylistOutcome::refused ? timing::kLongestRetry : backoff_.next();
    timer_ = scheduler_->startTimer(wait, false, [this, ask = std::move(ask)] {
        // Cleared first, because ask may call start, whose new id must stay.
        timer_ = 0;
        ask();
    });
    return wait;
}

void RetryTimer::succeeded() {
    cancel();
    backoff_.reset();
}

}  // namespace lumo
