/*
 * Runs timers as GLib timeout sources, each paired with a map entry under its id. A firing source
 * looks its timer up by that id, so the map decides whether a timer still exists. Stopping erases
 * the entry first, then removes the source unless its function is running.
 */
#include "tests/support/GLibScheduler.hpp"

#include <glib.h>

namespace lumo {

struct GLibScheduler::Timer {
    GLibScheduler* owner;
    TimerId id;
    bool repeating;
    std::function<void()> fn;
    guint source = 0;
    bool firing = false;
};

namespace {

// Holds the id rather than the timer itself; GLib frees it through the destroy callback whichever
// way the source ends.
struct SourceData {
    GLibScheduler* owner;
    TimerId id;
};

}  // namespace

GLibScheduler::~GLibScheduler() {
    for (auto& [id, timer] : timers_) {
        if (timer->source != 0 && !timer->firing)
            g_source_remove(timer->source);
    }
}

TimerId GLibScheduler::startTimer(std::chrono::milliseconds interval, bool repeating,
                                  std::function<void()> fn) {
    const TimerId id = nextId_++;
    auto timer = std::make_shared<Timer>(Timer{this, id, repeating, std::move(fn)});
    // A negative interval becomes 0: cast unclamped to a 32-bit unsigned, -5 would wait 4294967291
    // ms, about 49 days.
    const auto ms =
        static_cast<guint>(std::max<std::chrono::milliseconds::rep>(0, interval.count()));
    auto* data = new SourceData{this, id};
    timer->source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer user) -> gboolean {
            auto* d = static_cast<SourceData*>(user);
            auto& timers = d->owner->timers_;
            const auto it = timers.find(d->id);
            if (it == timers.end())
                return G_SOURCE_REMOVE;
            // Held here so that stopping the timer from inside its function keeps it alive.
            std::shared_ptr<Timer> t = it->second;
            // A one-shot leaves the map before its function runs, so stopping its own id in there
            // finds nothing.
            if (!t->repeating)
                timers.erase(it);
            t->firing = true;
            t->fn();
            t->firing = false;
            if (!t->repeating)
                return G_SOURCE_REMOVE;
            // Ids count upward, so a timer started inside the function cannot pass for this one.
            return timers.count(t->id) != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        data, [](gpointer user) { delete static_cast<SourceData*>(user); });
    timers_[id] = std::move(timer);
    return id;
}

void GLibScheduler::stopTimer(TimerId id) {
    const auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    std::shared_ptr<Timer> timer = it->second;
    timers_.erase(it);
    // A timer stopped from inside its own function is removed by returning from it.
    if (!timer->firing && timer->source != 0)
        g_source_remove(timer->source);
}

}  // namespace lumo
