#pragma once

#include <cstddef>
#include <map>

#include "foundation/Scheduler.hpp"

namespace lumo {

// A scheduler whose clock only moves when a test moves it. Nothing fires by itself.
class ScriptedScheduler : public Scheduler {
  public:
    TimerId startTimer(std::chrono::milliseconds interval, bool repeating,
                       std::function<void()> fn) override;
    void stopTimer(TimerId id) override;

    // Moves the clock forward by `ms`, firing every timer that falls due on the way, in the
    // order of their due times (ties in the order they were started). A timer started by a
    // firing timer fires within the same advance if it falls due in it.
    void advance(std::chrono::milliseconds ms);
    // Fires the timers due now (interval 0) without moving the clock.
    void runDue() { advance(std::chrono::milliseconds(0)); }

    std::chrono::milliseconds now() const { return now_; }
    std::size_t pendingCount() const { return timers_.size(); }
    // Time until the earliest pending timer, or -1 ms when none is pending.
    std::chrono::milliseconds nextDueIn() const;

  private:
    struct Timer {
        std::chrono::milliseconds due;
        std::chrono::milliseconds interval;
        bool repeating;
        std::uint64_t order;
        std::function<void()> fn;
    };
    std::map<TimerId, Timer> timers_;
    std::chrono::milliseconds now_{0};
    TimerId nextId_ = 1;
    std::uint64_t nextOrder_ = 0;
};

}  // namespace lumo
