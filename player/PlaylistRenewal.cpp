/*
 * Decides when a playlist is renewed, from its age since the last songsCame or from a refused
 * address. Both ways lead through startTimer, which keeps one renewal pending at most: a later one
 * replaces an earlier one, whichever kind it was.
 */
#include "player/PlaylistRenewal.hpp"

#include <time.h>

#include "foundation/Timings.hpp"

namespace lumo {

std::chrono::milliseconds PlaylistRenewal::machineClock() {
    timespec now{};
    // CLOCK_MONOTONIC stands still while the machine sleeps; the addresses' lifetime does not.
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        clock_gettime(CLOCK_MONOTONIC, &now);
    // The cast cuts off rather than rounds: 5 s and 250,999,999 ns give 5250 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

PlaylistRenewal::PlaylistRenewal(std::shared_ptr<Scheduler> scheduler, Clock clock,
                                 std::function<void()> renewAll, std::function<void()> renewAhead)
    : scheduler_(std::move(scheduler)),
      clock_(clock ? std::move(clock) : Clock(&PlaylistRenewal::machineClock)),
      renewAll_(std::move(renewAll)),
      renewAhead_(std::move(renewAhead)) {}

void PlaylistRenewal::songsCame(const SongPtr& first) {
    cameAt_ = clock_();
    firstOfLatest_ = first;
}

bool PlaylistRenewal::hasAged() const {
    // False before the first playlist has come, and still false at an age of exactly kPlaylistAge.
    return cameAt_ && clock_() - *cameAt_ > timing::kPlaylistAge;
}

bool PlaylistRenewal::refused() {
    if (renewedForRefusal_)
        return false;
    renewedForRefusal_ = true;
    startTimer(renewAll_);
    return true;
}

bool PlaylistRenewal::renewAheadIfAged() {
    if (!hasAged())
        return false;
    startTimer(renewAhead_);
    return true;
}

void PlaylistRenewal::startTimer(std::function<void()> renew) {
    scheduler_->cancel(timer_);
    timer_ = scheduler_->startTimer(std::chrono::milliseconds(0), false, [this, renew] {
        // Cleared before the call, so that a renewal timed from inside renew keeps its id.
        timer_ = 0;
        renew();
    });
}

}  // namespace lumo
