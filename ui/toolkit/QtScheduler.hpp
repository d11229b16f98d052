#pragma once

#include <map>
#include <memory>

#include "foundation/Scheduler.hpp"

class QTimer;

namespace lumo {

// Timers on Qt's event loop (QTimer), for the player and the GStreamer media player when
// they run inside the application. They fire on the thread that runs QApplication::exec().
// A timer that falls due while a blocking call waits (tk::WaitLoop) fires once the wait is
// over, so that no timer acts in the middle of another operation; a repeating one fires
// once for all the intervals it missed.
class QtScheduler : public Scheduler {
  public:
    QtScheduler() = default;
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;
    ~QtScheduler() override;

    TimerId startTimer(std::chrono::milliseconds interval, bool repeating,
                       std::function<void()> fn) override;
    void stopTimer(TimerId id) override;

    // How many timers are still to fire; for tests.
    std::size_t pendingCount() const { return timers_.size(); }

  private:
    struct Timer {
        QTimer* timer = nullptr;  // deleted later by the event loop, never inside its own signal
        bool repeating = false;
        std::function<void()> fn;
        bool held = false;  // due during a wait, to fire once it is over
    };

    void fire(TimerId id);
    void fireHeld(TimerId id);
    using Timers = std::map<TimerId, std::shared_ptr<Timer>>;
    void run(Timers::iterator found);
    static void dispose(Timer& timer);

    Timers timers_;
    TimerId nextId_ = 1;
    // Held firings may outlive the scheduler; they check this first.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumo
