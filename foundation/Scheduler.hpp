#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace lumo {

// Names one started timer. 0 never names a timer.
using TimerId = std::uint64_t;

// Timers on the thread that runs the event loop. The player and the media backend use only
// this, so that they run under whatever loop the program has (GLib's, Qt's, a test's clock).
class Scheduler {
  public:
    virtual ~Scheduler() = default;

    // Calls `fn` once `interval` has passed, and then again after every further interval
    // when `repeating`, always on the event loop's thread, never from inside startTimer.
    // Returns a non-zero id.
    virtual TimerId startTimer(std::chrono::milliseconds interval, bool repeating,
                               std::function<void()> fn) = 0;
    // As startTimer, for a timer that also fires while a blocking call waits (a loop that holds
    // its timers during a wait does not hold this one): what it does must start no step that a
    // wait would re-enter, only show what is so and note what is to be done after.
    virtual TimerId startTimerDuringWaits(std::chrono::milliseconds interval, bool repeating,
                                          std::function<void()> fn) {
        return startTimer(interval, repeating, std::move(fn));
    }

    // After this the timer's function is not called again. Allowed from inside that very
    // function; an unknown, finished or already stopped id is ignored.
    virtual void stopTimer(TimerId id) = 0;

    // Stops the timer `id` names, if any, and clears the name.
    void cancel(TimerId& id) { stopTimer(std::exchange(id, 0)); }
};

}  // namespace lumo
