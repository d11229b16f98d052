#pragma once

#include <functional>
#include <memory>

#include "app/RetryCountdown.hpp"
#include "foundation/Backoff.hpp"
#include "foundation/Scheduler.hpp"
#include "player/CLumoPlayer.hpp"

namespace lumo {

// Starting the radio: an attempt at the channels and the first playlist and, while they
// cannot be had, the next attempt after a growing wait, counted down on the window.
class RadioStart {
  public:
    // `retry` runs when the next attempt is due.
    RadioStart(RetryCountdown& countdown, std::function<void()> retry)
        : countdown_(countdown), retry_(std::move(retry)) {}
    ~RadioStart();
    RadioStart(const RadioStart&) = delete;
    RadioStart& operator=(const RadioStart&) = delete;

    // One attempt, on the setup's scheduler: the started player, which the owner then plays,
    // or null, `whyNot` saying why and the next attempt planned. This waits for the service.
    std::shared_ptr<CLumoPlayer> attempt(const PlayerSetup& setup, PlaylistOutcome& whyNot);

  private:
    void planNextAttempt(PlaylistOutcome cause);

    RetryCountdown& countdown_;
    std::function<void()> retry_;
    std::shared_ptr<Scheduler> timers_;
    // The radio being started: what came of earlier attempts is kept in it.
    std::shared_ptr<CLumoPlayer> startingPlayer_;
    TimerId retryTimer_ = 0;  // the next attempt
    Backoff backoff_;
};

}  // namespace lumo
