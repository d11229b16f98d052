#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/RetryCountdown.hpp"
#include "player/CLumoPlayer.hpp"
#include "player/RetryTimer.hpp"

namespace lumo {

// Starting the radio: an attempt at the channels and the first playlist and, while they
// cannot be had, the next attempt after a growing wait, counted down on the window.
class RadioStart {
  public:
    // `retry` runs when the next attempt is due.
    RadioStart(RetryCountdown& countdown, std::function<void()> retry)
        : countdown_(countdown), retry_(std::move(retry)) {}
    RadioStart(const RadioStart&) = delete;
    RadioStart& operator=(const RadioStart&) = delete;

    // One attempt, on the setup's scheduler: the started player, which the owner then plays,
    // or null, `whyNot` saying why and the next attempt planned. This waits for the service.
    std::shared_ptr<CLumoPlayer> attempt(const PlayerSetup& setup, PlaylistOutcome& whyNot);
    // A login found after the first attempt began: the player being started takes it up.
    void takeLogin(const UserInfoPtr& login) {
        if (startingPlayer_)
            startingPlayer_->AdoptLogin(login);
    }
    // Before the first attempt: the radio to be started is made, and what its first attempt
    // asks for is sent at once, to travel while the window is built. The attempt with the
    // same setup then takes the answers.
    void sendAhead(const PlayerSetup& setup);
    // When what was sent ahead has all come back: the first attempt is made now, waiting for
    // nothing, and the first song's audio asked for at once; the next attempt() gives its
    // result.
    void startIfAnswered();
    // The network is back: a next attempt after one that got no answer comes at once. True
    // when one was planned.
    bool hurry() { return nextAttempt_ && nextAttempt_->hurry(); }

  private:
    void planNextAttempt(PlaylistOutcome cause, std::shared_ptr<Scheduler> timers);

    RetryCountdown& countdown_;
    std::function<void()> retry_;
    // The radio being started: what came of earlier attempts is kept in it.
    std::shared_ptr<CLumoPlayer> startingPlayer_;
    // The next attempt, on the setup's scheduler from the first attempt on; it waits as the
    // player's own asks again for a playlist do.
    std::optional<RetryTimer> nextAttempt_;
    // What the attempt made by startIfAnswered came to, for the attempt() that follows it.
    std::optional<bool> earlyResult_;
    PlaylistOutcome earlyWhyNot_ = PlaylistOutcome::noAnswer;
};

}  // namespace lumo
