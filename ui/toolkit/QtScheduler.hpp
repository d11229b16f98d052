#pragma once

#include <map>
#include <memory>
#include <unordered_map>

#include "foundation/Scheduler.hpp"

namespace lumo {

// Timers on Qt's event loop, for the player and the GStreamer media player when they run
// inside the application. They fire on the thread that runs QApplication::exec(). A timer
// that falls due while a blocking call waits (tk::WaitLoop) fires once the wait is over, so
// that no timer acts in the middle of another operation; a repeating one fires once for all
// the intervals it missed. A timer started with startTimerDuringWaits fires inside the wait.
class QtScheduler : public Scheduler {
  public:
    QtScheduler();
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;
    ~QtScheduler() override;

    TimerId startTimer(std::chrono::milliseconds interval, bool repeating,
                       std::function<void()> fn) override;
    TimerId startTimerDuringWaits(std::chrono::milliseconds interval, bool repeating,
                                  std::function<void()> fn) override;
    void stopTimer(TimerId id) override;

    // How many timers are still to fire; for tests.
    std::size_t pendingCount() const { return timers_.size(); }

  private:
    // One object's timer events drive every timer: a timer started costs an entry here
    // and a timer of Qt's, with no object or connection of its own to make and dispose of.
    class Clock;

    struct Timer {
        int qtTimer = 0;  // the clock's timer event id
        bool repeating = false;
        std::function<void()> fn;
        bool held = false;         // due during a wait, to fire once it is over
        bool duringWaits = false;  // never held
    };

    TimerId start(std::chrono::milliseconds interval, bool repeating, bool duringWaits,
                  std::function<void()> fn);
    void fire(int qtTimer);
    void fireHeld(TimerId id);
    using Timers = std::map<TimerId, Timer>;
    void run(Timers::iterator found);
    void forget(Timers::iterator found);

    std::unique_ptr<Clock> clock_;
    Timers timers_;
    std::unordered_map<int, TimerId> byQtTimer_;
    TimerId nextId_ = 1;
    // Held firings may outlive the scheduler; they check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumo
