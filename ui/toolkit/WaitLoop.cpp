#include "ui/toolkit/WaitLoop.hpp"

#include <algorithm>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include "foundation/Timings.hpp"

namespace lumo::tk {

WaitLoop& WaitLoop::shared() {
    // One loop for the one main thread, where every wait and held action meet; never
    // destroyed, as its Qt objects must not go after the QApplication, in the exit's statics.
    static WaitLoop* loop = new WaitLoop();
    return *loop;
}

WaitLoop::WaitLoop()
    : receiver_(new QObject()),
      slowTimer_(new QTimer(receiver_)),
      calls_(new QThreadPool(receiver_)),
      background_(new QThreadPool(receiver_)) {
    // One call waits at a time, on the one thread, which never expires; a call that comes
    // while the thread is still on its way back gets a thread of its own (runBlocking).
    calls_->setMaxThreadCount(1);
    calls_->setExpiryTimeout(-1);
    // A refill and a history flush may travel at once; more queue behind them.
    background_->setMaxThreadCount(2);
    background_->setExpiryTimeout(-1);
    slowTimer_->setSingleShot(true);
    slowTimer_->setInterval(timing::kSlowWait);
    QObject::connect(slowTimer_, &QTimer::timeout, receiver_, [this] {
        slowShown_ = true;
        if (onSlowWait)
            onSlowWait(true);
    });
}

void WaitLoop::waitUntil(const std::function<bool()>& finished) {
    if (++depth_ == 1)
        slowTimer_->start();
    // Every event runs here, the user's input too, so that a quit is served at once; the
    // toolkit's own timers and actions notice that a wait is under way and hold themselves.
    while (!finished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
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

bool WaitLoop::runElsewhere(const std::function<void()>& call) {
    return calls_->tryStart(call);
}

bool WaitLoop::runInBackground(std::function<void()> call) {
    background_->start(std::move(call));
    return true;
}

bool WaitLoop::deliver(std::function<void()> work) {
    return QMetaObject::invokeMethod(
        receiver_, [this, work = std::move(work)]() mutable { whenFree(std::move(work)); },
        Qt::QueuedConnection);
}

void WaitLoop::whenFree(std::function<void()> work) {
    whenFree(std::string(), false, std::move(work));
}

void WaitLoop::whenFree(const std::string& action, bool collapses, std::function<void()> work) {
    if (isSettled()) {
        work();
        return;
    }
    const auto lastAction = std::find_if(held_.rbegin(), held_.rend(),
                                         [](const Held& held) { return !held.action.empty(); });
    if (collapses && !action.empty() && lastAction != held_.rend() && lastAction->action == action)
        lastAction->work = std::move(work);
    else
        held_.push_back(Held{action, std::move(work)});
    if (!isWaiting())
        drainLater();
}

bool WaitLoop::holdsActions() const {
    return std::any_of(held_.begin(), held_.end(),
                       [](const Held& held) { return !held.action.empty(); });
}

void WaitLoop::dropHeld() {
    held_.clear();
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
    while (!isWaiting() && !held_.empty()) {
        std::function<void()> work = std::move(held_.front().work);
        held_.pop_front();
        work();
    }
}

}  // namespace lumo::tk
