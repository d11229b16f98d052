#include "player/SongWatch.hpp"

#include "foundation/Timings.hpp"

namespace lumo {

SongWatch::SongWatch(std::shared_ptr<Scheduler> scheduler, std::function<void()> stalled,
                     std::function<void()> moveOn)
    : scheduler_(std::move(scheduler)), stalled_(std::move(stalled)), moveOn_(std::move(moveOn)) {}

void SongWatch::songChanged() {
    scheduler_->cancel(moveOnTimer_);
    scheduler_->cancel(stallTimer_);
    lastTickSeconds_.reset();
}

bool SongWatch::progressed(int64_t seconds) {
    if (seconds > 0) {
        consecutiveFailures_ = 0;
        failureBackoff_.reset();
    }
    if (lastTickSeconds_ == seconds)
        return false;
    lastTickSeconds_ = seconds;
    return true;
}

void SongWatch::watchForStall(bool sounding) {
    scheduler_->cancel(stallTimer_);
    if (!sounding)
        return;
    // The media player reports a stream that breaks, but not one that only trickles.
    stallTimer_ = scheduler_->startTimer(timing::kStreamStall, false, [this] {
        stallTimer_ = 0;
        stalled_();
    });
}

void SongWatch::passOver() {
    scheduler_->cancel(stallTimer_);
    ++consecutiveFailures_;
    std::chrono::milliseconds delay(0);
    if (consecutiveFailures_ > kFailuresBeforeBackOff)
        delay = failureBackoff_.next();
    // The media layer may report from inside its own polling; the song is left on a later
    // turn of the event loop, never from inside the call that reported it.
    scheduler_->cancel(moveOnTimer_);
    moveOnTimer_ = scheduler_->startTimer(delay, false, [this] {
        moveOnTimer_ = 0;
        moveOn_();
    });
}

}  // namespace lumo
