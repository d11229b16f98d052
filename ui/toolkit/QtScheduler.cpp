#include "ui/toolkit/QtScheduler.hpp"

#include <QTimer>

#include "ui/toolkit/WaitLoop.hpp"

namespace lumo {

QtScheduler::~QtScheduler() {
    for (auto& [id, timer] : timers_) {
        timer->timer->stop();
        delete timer->timer;
    }
}

TimerId QtScheduler::startTimer(std::chrono::milliseconds interval, bool repeating,
                                std::function<void()> fn) {
    const TimerId id = nextId_++;
    auto entry = std::make_shared<Timer>();
    entry->timer = new QTimer();
    entry->repeating = repeating;
    entry->fn = std::move(fn);
    entry->timer->setSingleShot(!repeating);
    entry->timer->setTimerType(Qt::PreciseTimer);
    entry->timer->setInterval(interval);
    QObject::connect(entry->timer, &QTimer::timeout, [this, id] { fire(id); });
    timers_.emplace(id, entry);
    entry->timer->start();
    return id;
}

void QtScheduler::stopTimer(TimerId id) {
    auto found = timers_.find(id);
    if (found == timers_.end())
        return;
    std::shared_ptr<Timer> entry = std::move(found->second);
    timers_.erase(found);
    dispose(*entry);
}

void QtScheduler::fire(TimerId id) {
    auto found = timers_.find(id);
    if (found == timers_.end())
        return;
    tk::WaitLoop& wait = tk::WaitLoop::shared();
    if (wait.isHolding()) {
        if (!found->second->held) {
            found->second->held = true;
            wait.whenFree([this, id, alive = std::weak_ptr<bool>(alive_)] {
                if (alive.lock())
                    fireHeld(id);
            });
        }
        return;
    }
    found->second->held = false;  // a firing held during a wait is made now
    run(found);
}

void QtScheduler::run(Timers::iterator found) {
    // The function may stop this very timer or start others; it runs on a copy it owns.
    std::shared_ptr<Timer> entry = found->second;
    if (!entry->repeating) {
        timers_.erase(found);
        dispose(*entry);
    }
    std::function<void()> fn = entry->fn;
    fn();
}

void QtScheduler::fireHeld(TimerId id) {
    auto found = timers_.find(id);
    if (found == timers_.end() || !found->second->held)
        return;
    found->second->held = false;
    run(found);
}

void QtScheduler::dispose(Timer& entry) {
    if (!entry.timer)
        return;
    entry.timer->stop();
    entry.timer->disconnect();
    entry.timer->deleteLater();
    entry.timer = nullptr;
}

}  // namespace lumo
