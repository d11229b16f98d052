/*
 * Compares the client's login with the value last published and calls changed_ only when they
 * differ. Login() and adopt() start a one-shot timer for the expiry. When it finds the login gone
 * it calls expired_, and published_ stays as it was until notice() or adopt() runs.
 */
#include "player/LoginWatch.hpp"

#include <algorithm>

#include "foundation/Timings.hpp"

namespace lumo {

LoginWatch::LoginWatch(CDoubanFMAPI& client, std::shared_ptr<Scheduler> scheduler,
                       std::function<void(bool)> changed, std::function<void()> expired)
    : client_(client),
      scheduler_(std::move(scheduler)),
      changed_(std::move(changed)),
      expired_(std::move(expired)) {}

bool LoginWatch::Login(const std::string& userName, const std::string& Password) {
    const bool success = client_.Login(userName, Password);
    reachedService_ = client_.lastLoginAnswered();
    notice();
    if (success)
        watchExpiry();
    return success;
}

void LoginWatch::adopt() {
    published_ = client_.isLogined();
    if (published_)
        watchExpiry();
}

void LoginWatch::notice() {
    const bool loggedIn = client_.isLogined();
    if (!loggedIn)
        scheduler_->cancel(expiryTimer_);
    if (loggedIn == published_)
        return;
    // Set before the call, so that a notice() made from within changed_ finds nothing new.
    published_ = loggedIn;
    changed_(loggedIn);
}

void LoginWatch::watchExpiry() {
    scheduler_->cancel(expiryTimer_);
    const std::optional<WallClock::time_point> expiry = client_.loginExpiry();
    if (!expiry || !client_.isLogined())
        return;
    // Rounded up, so that the timer never fires while the login still holds.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*expiry - client_.wallClock());
    // An expiry already past waits 0 ms; one beyond the longest wait is reached in several waits,
    // as the timer starts another while the login holds.
    const auto wait = std::clamp(left, std::chrono::milliseconds(0), timing::kLongestExpiryWait);
    expiryTimer_ = scheduler_->startTimer(wait, false, [this] {
        expiryTimer_ = 0;
        if (client_.isLogined())
            watchExpiry();
        else
            expired_();
    });
}

}  // namespace lumo
