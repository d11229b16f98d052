#include "app/RadioStart.hpp"

#include <chrono>
#include <utility>

#include "foundation/Timings.hpp"
#include "ui/toolkit/Application.hpp"

namespace lumo {

RadioStart::~RadioStart() {
    if (timers_)
        timers_->cancel(retryTimer_);
}

std::shared_ptr<CLumoPlayer> RadioStart::attempt(const PlayerSetup& setup,
                                                 PlaylistOutcome& whyNot) {
    timers_ = setup.scheduler;
    timers_->cancel(retryTimer_);
    // The countdown goes while the attempt is under way; the failure that follows it, if
    // any, brings it back.
    countdown_.stop();
    // A start that got the channels and not the first playlist asks only for that next time.
    if (!startingPlayer_)
        startingPlayer_ = CLumoPlayer::makeUnstarted(setup);
    if (!startingPlayer_ || !startingPlayer_->StartUp(&whyNot)) {
        planNextAttempt(whyNot);
        return nullptr;
    }
    backoff_.reset();
    return std::move(startingPlayer_);
}

void RadioStart::planNextAttempt(PlaylistOutcome cause) {
    // The program is ending: no attempt follows.
    if (tk::Application::sharedApplication()->isTerminating())
        return;
    // A service that refused is not asked again as soon as one that could not be reached.
    const std::chrono::milliseconds delay =
        cause == PlaylistOutcome::refused ? timing::kLongestRetry : backoff_.next();
    retryTimer_ = timers_->startTimer(delay, false, [this] {
        retryTimer_ = 0;
        if (retry_)
            retry_();
    });
    countdown_.start(delay, timers_);
}

}  // namespace lumo
