#include "ui/toolkit/WaitLoop.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace lumo::tk {

WaitLoop& WaitLoop::shared() {
    static WaitLoop* loop = new WaitLoop();
    return *loop;
}

WaitLoop::WaitLoop() : receiver_(new QObject()), slowTimer_(new QTimer(receiver_)) {
    slowTimer_->setSingleShot(true);
    slowTimer_->setInterval(kSlowAfterMs);
    QObject::connect(slowTimer_, &QTimer::timeout, receiver_, [this] {
        slowShown_ = true;
        if (onSlowWait)
            onSlowWait(true);
    });
}

void WaitLoop::waitUntil(const std::function<bool()>& finished) {
    if (++depth_ == 1)
        slowTimer_->start();
    // Timers, posted events and the window system's events other than input run here; the
    // toolkit's own timers and actions notice that a wait is under way and hold themselves.
    while (!finished())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
    if (--depth_ == 0) {
        slowTimer_->stop();
        if (slowShown_) {
            slowShown_ = false;
            if (onSlowWait)
                onSlowWait(false);
        }
        drainLater();
    }
    ++waitsDone_;
}

void WaitLoop::wake() {
    // Any posted call wakes the event loop; the wait then looks at its condition again.
    QMetaObject::invokeMethod(
        receiver_, [] {}, Qt::QueuedConnection);
}

void WaitLoop::whenFree(std::function<void()> work) {
    if (isFree()) {
        work();
        return;
    }
    held_.push_back(std::move(work));
    if (!isHolding())
        drainLater();
}

void WaitLoop::drainLater() {
    if (drainPending_ || held_.empty())
        return;
    drainPending_ = true;
    // From the event loop, so that the operation whose wait just ended finishes first.
    QTimer::singleShot(0, receiver_, [this] {
        drainPending_ = false;
        drain();
    });
}

void WaitLoop::drain() {
    while (!isHolding() && !held_.empty()) {
        std::function<void()> work = std::move(held_.front());
        held_.pop_front();
        work();
    }
}

}  // namespace lumo::tk
