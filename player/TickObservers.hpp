#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

#include "player/MediaPlayer.hpp"

namespace lumo {

// A media player's periodic time observers, and when each is due: once for every whole
// interval of playback it has not been told of yet. Times are in nanoseconds.
class TickObservers {
  public:
    static constexpr int32_t kNanosecondsPerSecond = 1'000'000'000;

    // A registration made while an item plays (`playedNs` past 0) is due from the next whole
    // interval on.
    TimeObserverId add(int64_t intervalNs, std::function<void(MediaTime)> tick, int64_t playedNs);
    void remove(TimeObserverId id) { observers_.erase(id); }
    // A new item: every interval is due again.
    void restart();

    // Tells each registration due at the playhead `positionNs` the time `toldNs`.
    void fireDue(int64_t positionNs, int64_t toldNs);
    // Tells every registration the time `toldNs` (the item has ended).
    void fireAll(int64_t toldNs);
    // When the next one is due: just after the playhead crosses the next whole interval of any
    // registration.
    std::chrono::milliseconds untilNextTick(int64_t positionNs) const;

  private:
    struct Observer {
        int64_t intervalNs;
        int64_t lastIndex = -1;  // the last whole interval of playback a tick was given for
        std::function<void(MediaTime)> tick;
    };

    // Calls each tick still registered; a tick may remove any registration, its own too.
    void fire(int64_t toldNs, const std::function<bool(Observer&)>& due);

    std::map<TimeObserverId, Observer> observers_;
    TimeObserverId nextId_ = 1;
};

}  // namespace lumo
