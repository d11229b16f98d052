/*
 * Tells observers when the playhead enters a new interval of theirs, by keeping for each the index
 * of the last one told. fireDue compares that index with the playhead's, restart forgets it, and
 * untilNextTick gives the wait until the next poll.
 */
#include "player/TickObservers.hpp"

#include <algorithm>
#include <vector>

namespace lumo {

namespace {

// A tick is due when the playhead crosses a whole interval: the poll comes this much after.
constexpr std::chrono::milliseconds kTickLate{5};
constexpr std::chrono::milliseconds kLongestPoll{1000};

}  // namespace

TimeObserverId TickObservers::add(int64_t intervalNs, std::function<void(MediaTime)> tick,
                                  int64_t playedNs) {
    const TimeObserverId id = nextId_++;
    // With -1 even position 0 is due; with 2.3 s played and an interval of 1 s the index becomes
    // 2, so the first tick comes at 3 s.
    Observer observer{intervalNs, -1, std::move(tick)};
    if (playedNs > 0)
        observer.lastIndex = playedNs / intervalNs;
    observers_.emplace(id, std::move(observer));
    return id;
}

void TickObservers::restart() {
    for (auto& [id, observer] : observers_)
        observer.lastIndex = -1;
}

void TickObservers::fireDue(int64_t positionNs, int64_t toldNs) {
    fire(toldNs, [positionNs](Observer& observer) {
        const int64_t index = positionNs / observer.intervalNs;
        // A jump over several intervals gives one tick; after a jump back, restart is needed for
        // earlier intervals to count again.
        if (index <= observer.lastIndex)
            return false;
        observer.lastIndex = index;
        return true;
    });
}

void TickObservers::fireAll(int64_t toldNs) {
    fire(toldNs, [](Observer&) { return true; });
}

void TickObservers::fire(int64_t toldNs, const std::function<bool(Observer&)>& due) {
    // Ids are copied and looked up again because a tick may add or remove observers.
    std::vector<TimeObserverId> ids;
    for (const auto& [id, observer] : observers_)
        ids.push_back(id);
    for (const TimeObserverId id : ids) {
        auto it = observers_.find(id);
        if (it == observers_.end() || !due(it->second))
            continue;
        // A copy, so that a tick removing its own observer does not destroy the function being
        // run.
        std::function<void(MediaTime)> tick = it->second.tick;
        tick(MediaTime{toldNs, kNanosecondsPerSecond});
    }
}

std::chrono::milliseconds TickObservers::untilNextTick(int64_t positionNs) const {
    int64_t soonest = -1;
    for (const auto& [id, observer] : observers_) {
        const int64_t due = (positionNs / observer.intervalNs + 1) * observer.intervalNs;
        if (soonest < 0 || due < soonest)
            soonest = due;
    }
    if (soonest < 0)
        return kLongestPoll;
    // At 2.3 s with an interval of 1 s this is 700 ms plus 5 ms; the division drops part
    // milliseconds, which the addition makes up for.
    const auto wait = std::chrono::milliseconds((soonest - positionNs) / 1'000'000) + kTickLate;
    return std::clamp(wait, kTickLate, kLongestPoll);
}

}  // namespace lumo
