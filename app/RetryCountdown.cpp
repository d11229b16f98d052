/*
 * Holds the state of the wait between attempts and reports its changes through one callback. A
 * repeating timer only lowers the number shown; it starts no attempt itself.
 */
#include "app/RetryCountdown.hpp"

#include <utility>

namespace lumo {

namespace {

constexpr std::chrono::milliseconds kCountdownStep{1000};

}  // namespace

RetryCountdown::~RetryCountdown() {
    if (timers_)
        timers_->cancel(timer_);
}

void RetryCountdown::start(std::chrono::milliseconds delay, std::shared_ptr<Scheduler> timers) {
    // Must come before timers_ is replaced, as the old timer is cancelled on the scheduler that
    // made it.
    stop();
    timers_ = std::move(timers);
    unreachable_ = true;
    networkBack_ = false;
    // Rounded up: 1500 ms shows 2, not 1. The step below stops at 1, so 0 is never counted down
    // to.
    seconds_ = static_cast<int>((delay.count() + 999) / 1000);
    timer_ = timers_->startTimer(kCountdownStep, true, [this] {
        if (seconds_ && *seconds_ > 1)
            --*seconds_;
        if (changed_)
            changed_();
    });
    if (changed_)
        changed_();
}

void RetryCountdown::networkBack() {
    networkBack_ = true;
    if (timers_)
        timers_->cancel(timer_);
    seconds_.reset();
    if (changed_)
        changed_();
}

void RetryCountdown::stop() {
    if (timers_)
        timers_->cancel(timer_);
    if (seconds_) {
        seconds_.reset();
        if (changed_)
            changed_();
    }
}

}  // namespace lumo
