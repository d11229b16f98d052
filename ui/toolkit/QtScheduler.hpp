#pragma once

#include <map>
#include <memory>

#include "foundation/Scheduler.hpp"

class QTimer;

namespace lumo {

// Timers on Qt's event loop (QTimer), for the player and the GStreamer media player when
// they run inside the application. They fire on the thread that runs QApplication::exec().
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
    };

    void fire(TimerId id);
    static void dispose(Timer& timer);

    std::map<TimerId, std::shared_ptr<Timer>> timers_;
    TimerId nextId_ = 1;
};

}  // namespace lumo
