#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Scheduler.hpp"

namespace lumo {

// While nothing plays: that the service could not be reached, and the seconds until the
// radio tries again, counted down once a second.
class RetryCountdown {
  public:
    // `changed` runs whenever what is to be said changes: at each start and step, and when
    // a countdown stops.
    explicit RetryCountdown(std::function<void()> changed) : changed_(std::move(changed)) {}
    ~RetryCountdown();
    RetryCountdown(const RetryCountdown&) = delete;
    RetryCountdown& operator=(const RetryCountdown&) = delete;

    // The next attempt comes after `delay`, on `timers`; the service counts as unreachable
    // from now on.
    void start(std::chrono::milliseconds delay, std::shared_ptr<Scheduler> timers);
    // The attempt is under way: the countdown goes; the service stays said unreachable.
    void stop();
    // A song plays: the service was reached.
    void serviceReached() {
        unreachable_ = false;
        networkBack_ = false;
    }
    // The network came back and the next attempt comes now, not when the count ends.
    void networkBack();

    // Whole seconds to the next attempt, while one is counted down.
    std::optional<int> seconds() const { return seconds_; }
    // The service could not be reached at the last attempt; it stays said while the next
    // attempt is under way.
    bool unreachable() const { return unreachable_; }
    // The attempt under way, or the one due now, was started by the network coming back.
    bool networkCameBack() const { return networkBack_; }

  private:
    std::function<void()> changed_;
    std::shared_ptr<Scheduler> timers_;
    TimerId timer_ = 0;
    std::optional<int> seconds_;
    bool unreachable_ = false;
    bool networkBack_ = false;  // until the next countdown starts or the service is reached
};

}  // namespace lumo
