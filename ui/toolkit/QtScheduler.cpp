#include "ui/toolkit/QtScheduler.hpp"

#include <QObject>
#include <QTimerEvent>

#include "ui/toolkit/WaitLoop.hpp"

namespace lumo {

class QtScheduler::Clock : public QObject {
  public:
    explicit Clock(QtScheduler& owner) : owner_(owner) {}

  protected:
    void timerEvent(QTimerEvent* event) override { owner_.fire(event->timerId()); }

  private:
    QtScheduler& owner_;
};

QtScheduler::QtScheduler() : clock_(std::make_unique<Clock>(*this)) {}

// The clock's timers end with it.
QtScheduler::~QtScheduler() = default;

TimerId QtScheduler::startTimer(std::chrono::milliseconds interval, bool repeating,
                                std::function<void()> fn) {
    return start(interval, repeating, false, std::move(fn));
}

TimerId QtScheduler::startTimerDuringWaits(std::chrono::milliseconds interval, bool repeating,
                                           std::function<void()> fn) {
    return start(interval, repeating, true, std::move(fn));
}

TimerId QtScheduler::start(std::chrono::milliseconds interval, bool repeating, bool duringWaits,
                           std::function<void()> fn) {
    // 0 when Qt has no timer to give (no event loop on this thread): the timer never fires.
    const int qtTimer = clock_->startTimer(interval, Qt::PreciseTimer);
    const TimerId id = nextId_++;
    timers_.emplace(id, Timer{qtTimer, repeating, std::move(fn), false, duringWaits});
    if (qtTimer != 0)
        byQtTimer_.emplace(qtTimer, id);
    return id;
}

void QtScheduler::stopTimer(TimerId id) {
    auto found = timers_.find(id);
    if (found != timers_.end())
        forget(found);
}

void QtScheduler::forget(Timers::iterator found) {
    if (const int qtTimer = found->second.qtTimer; qtTimer != 0) {
        clock_->killTimer(qtTimer);
        byQtTimer_.erase(qtTimer);
    }
    timers_.erase(found);
}

void QtScheduler::fire(int qtTimer) {
    auto named = byQtTimer_.find(qtTimer);
    if (named == byQtTimer_.end())
        return;
    const TimerId id = named->second;
    auto found = timers_.find(id);
    if (found == timers_.end())
        return;
    tk::WaitLoop& wait = tk::WaitLoop::shared();
    if (wait.isWaiting() && !found->second.duringWaits) {
        Timer& timer = found->second;
        // A one-shot timer has fallen due once and for all; Qt's would fire again.
        if (!timer.repeating) {
            clock_->killTimer(qtTimer);
            byQtTimer_.erase(qtTimer);
            timer.qtTimer = 0;
        }
        if (!timer.held) {
            timer.held = true;
            wait.whenFree([this, id, alive = std::weak_ptr<bool>(alive_)] {
                if (alive.lock())
                    fireHeld(id);
            });
        }
        return;
    }
    found->second.held = false;  // a firing held during a wait is made now
    run(found);
}

void QtScheduler::run(Timers::iterator found) {
    // The function may stop this very timer or start others; it runs on a copy it owns.
    std::function<void()> fn = found->second.fn;
    if (!found->second.repeating)
        forget(found);
    fn();
}

void QtScheduler::fireHeld(TimerId id) {
    auto found = timers_.find(id);
    if (found == timers_.end() || !found->second.held)
        return;
    found->second.held = false;
    run(found);
}

}  // namespace lumo
