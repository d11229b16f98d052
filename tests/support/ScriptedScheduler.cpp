/*
 * Keeps timers against a clock that advance() alone moves. Each round of advance() picks the
 * earliest timer due by the target time, sets the clock to its due time, and reschedules or erases
 * it before calling its function. The function may therefore start and stop timers freely, and the
 * next round searches the map anew.
 */
#include "tests/support/ScriptedScheduler.hpp"

#include <algorithm>

namespace lumo {

using std::chrono::milliseconds;

TimerId ScriptedScheduler::startTimer(milliseconds interval, bool repeating,
                                      std::function<void()> fn) {
    // A repeating timer of no interval would fire for ever within one advance.
    if (repeating && interval < milliseconds(1))
        interval = milliseconds(1);
    interval = std::max(interval, milliseconds(0));
    const TimerId id = nextId_++;
    timers_[id] = Timer{now_ + interval, interval, repeating, nextOrder_++, std::move(fn)};
    return id;
}

void ScriptedScheduler::stopTimer(TimerId id) {
    timers_.erase(id);
}

void ScriptedScheduler::advance(milliseconds ms) {
    const milliseconds target = now_ + std::max(ms, milliseconds(0));
    for (;;) {
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.due > target)
                continue;
            if (next == timers_.end() || it->second.due < next->second.due ||
                (it->second.due == next->second.due && it->second.order < next->second.order))
                next = it;
        }
        if (next == timers_.end())
            break;
        // A timer started by the function counts from this due time, not from the target: a
        // repeating 30 ms timer under advance(100) fires at 30, 60 and 90.
        now_ = std::max(now_, next->second.due);
        // The function is copied out first: it may stop its own timer, which destroys it.
        std::function<void()> fn = next->second.fn;
        if (next->second.repeating) {
            next->second.due += next->second.interval;
            // A new order number puts the timer behind others already waiting for the same moment.
            next->second.order = nextOrder_++;
        } else {
            timers_.erase(next);
        }
        fn();
    }
    now_ = target;
}

milliseconds ScriptedScheduler::nextDueIn() const {
    // The -1 cannot be mistaken for a timer that is due now, which gives 0.
    if (timers_.empty())
        return milliseconds(-1);
    milliseconds earliest = timers_.begin()->second.due;
    for (const auto& [id, timer] : timers_)
        earliest = std::min(earliest, timer.due);
    return earliest - now_;
}

}  // namespace lumo
