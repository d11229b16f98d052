#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Backoff.hpp"
#include "foundation/Scheduler.hpp"

namespace lumo {

// Watches the song that plays for a stream that stops making progress, and times the move
// past a song that failed: the first few failures in a row on the next turn of the event
// loop, the ones after them with a growing wait, until a song plays.
class SongWatch {
  public:
    // Songs that fail one after another are passed over at once up to this many.
    static constexpr int kFailuresBeforeBackOff = 3;

    // `stalled` is called when a watched playhead stood still too long; `moveOn` when the
    // wait after a failure is over. Both on the event loop's thread, from a timer.
    SongWatch(std::shared_ptr<Scheduler> scheduler, std::function<void()> stalled,
              std::function<void()> moveOn);
    SongWatch(const SongWatch&) = delete;
    SongWatch& operator=(const SongWatch&) = delete;
    ~SongWatch() { songChanged(); }

    // A song change: no watch and no move-on is pending, and no playhead seen yet.
    void songChanged();
    // A tick at `seconds` of the playhead. A song that has played a second ends the run of
    // failures; true when the playhead stands elsewhere than at the tick before.
    bool progressed(int64_t seconds);
    // Starts the watch for a stall over, or, when `sounding` is false, stops it.
    void watchForStall(bool sounding);
    // The song failed: the stall watch stops and the move-on is timed.
    void passOver();

  private:
    std::shared_ptr<Scheduler> scheduler_;
    std::function<void()> stalled_;
    std::function<void()> moveOn_;
    TimerId stallTimer_ = 0;       // ends a song whose playhead stands still
    TimerId moveOnTimer_ = 0;      // the move past a song that failed
    int consecutiveFailures_ = 0;  // songs failed since one last played
    Backoff failureBackoff_;
    std::optional<int64_t> lastTickSeconds_;
};

}  // namespace lumo
