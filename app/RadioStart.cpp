#include "app/RadioStart.hpp"

#include <chrono>
#include <utility>

#include "ui/toolkit/Application.hpp"

namespace lumo {

std::shared_ptr<CLumoPlayer> RadioStart::attempt(const PlayerSetup& setup,
                                                 PlaylistOutcome& whyNot) {
    if (!nextAttempt_)
        nextAttempt_.emplace(setup.scheduler);
    nextAttempt_->cancel();
    // The countdown goes while the attempt is under way; the failure that follows it, if
    // any, brings it back.
    countdown_.stop();
    // A start that got the channels and not the first playlist asks only for that next time.
    if (!startingPlayer_)
        startingPlayer_ = CLumoPlayer::makeUnstarted(setup);
    bool started = false;
    if (earlyResult_) {
        started = *std::exchange(earlyResult_, std::nullopt);
        whyNot = earlyWhyNot_;
    } else {
        started = startingPlayer_ && startingPlayer_->StartUp(&whyNot);
    }
    if (!started) {
        planNextAttempt(whyNot, setup.scheduler);
        return nullptr;
    }
    nextAttempt_->succeeded();
    return std::move(startingPlayer_);
}

void RadioStart::sendAhead(const PlayerSetup& setup) {
    if (startingPlayer_)
        return;
    startingPlayer_ = CLumoPlayer::makeUnstarted(setup);
    if (startingPlayer_)
        startingPlayer_->SendStartRequests();
}

void RadioStart::startIfAnswered() {
    if (!startingPlayer_ || earlyResult_ || !startingPlayer_->StartRequestsAnswered())
        return;
    earlyResult_ = startingPlayer_->StartUp(&earlyWhyNot_);
    if (*earlyResult_)
        startingPlayer_->FetchFirstSongAhead();
}

void RadioStart::planNextAttempt(PlaylistOutcome cause, std::shared_ptr<Scheduler> timers) {
    // The program is ending: no attempt follows.
    if (tk::Application::sharedApplication()->isTerminating())
        return;
    const std::chrono::milliseconds delay = nextAttempt_->start(cause, [this] {
        if (retry_)
            retry_();
    });
    countdown_.start(delay, std::move(timers));
}

}  // namespace lumo
