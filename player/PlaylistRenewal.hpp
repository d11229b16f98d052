#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Scheduler.hpp"
#include "model/CSong.hpp"

namespace lumo {

// When the songs of a playlist call for a fresh one. The service signs each song's address
// for a while only: after a long pause, or a night's sleep, the addresses still to come have
// expired with the one that was refused, and passing them over one by one only wastes the
// listener's time. So a playlist older than timing::kPlaylistAge, or a song whose address is
// refused, asks the channel afresh; a refusal does so once until a song has sounded again,
// so that a service that refuses every address is passed over as failures are.
class PlaylistRenewal {
  public:
    // The time now on a clock that goes on while the machine sleeps.
    using Clock = std::function<std::chrono::milliseconds()>;
    static std::chrono::milliseconds machineClock();

    // `renewAll` is called when the song that plays is to be left for a fresh playlist,
    // `renewAhead` when only the songs after it are; both from a timer, on the event loop's
    // thread, never from inside the call that asked for them. A null `clock` is
    // machineClock.
    PlaylistRenewal(std::shared_ptr<Scheduler> scheduler, Clock clock,
                    std::function<void()> renewAll, std::function<void()> renewAhead);
    PlaylistRenewal(const PlaylistRenewal&) = delete;
    PlaylistRenewal& operator=(const PlaylistRenewal&) = delete;
    ~PlaylistRenewal() { cancel(); }

    // A playlist came from the service now, beginning with `first`.
    void songsCame(const SongPtr& first);
    // The first song of the playlist that came last: it and the songs after it have the
    // newest addresses to be had.
    const SongPtr& firstOfLatest() const { return firstOfLatest_; }
    // Whether the playlist is older than its addresses may be trusted.
    bool hasAged() const;
    // The song that plays was refused its address. True when a fresh playlist is asked for
    // in its place; false when one was already, and no song has sounded since.
    bool refused();
    // A song has sounded: a later refusal asks afresh again.
    void songSounded() { renewedForRefusal_ = false; }
    // After a pause or a sleep: when the playlist has aged, the songs after the one that
    // plays are asked afresh; true when they are.
    bool renewAheadIfAged();
    // Whatever was timed is not done.
    void cancel() { scheduler_->cancel(timer_); }

  private:
    void startTimer(std::function<void()> renew);

    std::shared_ptr<Scheduler> scheduler_;
    Clock clock_;
    std::function<void()> renewAll_;
    std::function<void()> renewAhead_;
    std::optional<std::chrono::milliseconds> cameAt_;  // when the playlist came, if one did
    SongPtr firstOfLatest_;
    bool renewedForRefusal_ = false;  // asked afresh for a refusal; no song has sounded since
    TimerId timer_ = 0;               // the one renewal timed, if any
};

}  // namespace lumo
