#pragma once

#include <map>
#include <memory>

#include "foundation/Scheduler.hpp"

namespace lumo {

// Timers on GLib's default main context (g_timeout_add). They fire wherever that context
// is iterated: inside g_main_loop_run, or inside QApplication::exec() with Qt's GLib event
// dispatcher.
class GLibScheduler : public Scheduler {
  public:
    GLibScheduler() = default;
    GLibScheduler(const GLibScheduler&) = delete;
    GLibScheduler& operator=(const GLibScheduler&) = delete;
    ~GLibScheduler() override;

    TimerId startTimer(std::chrono::milliseconds interval, bool repeating,
                       std::function<void()> fn) override;
    void stopTimer(TimerId id) override;

    struct Timer;

  private:
    std::map<TimerId, std::shared_ptr<Timer>> timers_;
    TimerId nextId_ = 1;
};

}  // namespace lumo
