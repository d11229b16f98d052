#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "player/MediaTime.hpp"

namespace lumo {

// Names one periodic time observer registration. 0 never names one.
using TimeObserverId = std::uint64_t;

enum MediaPlayerStatus : int {
    MediaPlayerStatusUnknown = 0,      // no item, not ready yet, or the item failed
    MediaPlayerStatusReadyToPlay = 1,  // the current item can play
};

// The streaming media player the radio plays through: at most one current item streamed
// from an http or https address, started and paused, with a periodic tick during playback,
// and the item to follow it, which the media player may fetch ahead and goes on to without a
// gap. Everything happens on the event loop's thread; every callback runs there too.
class MediaPlayer {
  public:
    virtual ~MediaPlayer() = default;

    // Makes an item that streams `url` and makes it the current item; the previous item is
    // dropped. Only an http or https address makes an item: for anything else the previous
    // item is dropped all the same, there is no current item, and the answer is false.
    // The new item plays at once when the player is playing (play() was the last of play()
    // and pause()), and waits for play() otherwise. An item for the next item's address is
    // made from what was fetched of it ahead, and no next item is named any more.
    virtual bool replaceCurrentItem(const std::string& url) = 0;
    // Drops the current item, if any; afterwards nothing plays.
    virtual void removeCurrentItem() = 0;
    virtual bool hasCurrentItem() const = 0;
    // The address of the item that sounds now, "" for none; an item gone on to by itself
    // counts before its handler has heard of it (its news may wait, as during a wait).
    virtual std::string soundingUrl() = 0;

    // Starts or resumes playback of the current item; pause() stops it at the playhead.
    // Either is remembered when there is no item or it is not ready yet.
    virtual void play() = 0;
    virtual void pause() = 0;

    // The loudness of what plays, 0 (silent) to 1 (as the stream is); it lasts across items.
    virtual void setVolume(double volume) = 0;
    virtual double volume() const = 0;

    // Whether each item plays at the gain that brings it to one loudness, under the volume:
    // measured before it plays where the media player can, never changed within an item (a
    // change counts from the next item on), never past full scale. On until turned off.
    virtual void setLoudnessLevelling(bool on) = 0;
    virtual bool loudnessLevelling() const = 0;
    // The gain (a factor) of the songs last played with the levelling on, an earlier run's
    // until a song of this one takes its own: the first song plays at it when its own is not
    // known in time. None: such a song plays as it is.
    virtual void setGainOfLastSongs(std::optional<double> gain) = 0;
    virtual std::optional<double> gainOfLastSongs() const = 0;

    // MediaPlayerStatusReadyToPlay once the current item can play.
    virtual int status() const = 0;

    // The playhead of the current item, and the current item's length. Unknown (timescale
    // 0) while there is no item or the value is not known yet. An item that has played to
    // its end reports a playhead equal to its length, and only such an item does.
    virtual MediaTime currentTime() const = 0;
    virtual MediaTime currentItemDuration() const = 0;
    // Moves the current item's playhead to `time`; an item that is not ready yet starts
    // there once it is. Without an item, or with an unknown time, nothing changes.
    virtual void seek(MediaTime time) = 0;

    // Calls `tick` with the playhead about once every `interval` of playback (never while
    // paused), and once more at once when the item reaches its end. The registration lasts
    // across item changes until it is removed.
    virtual TimeObserverId addPeriodicTimeObserver(MediaTime interval,
                                                   std::function<void(MediaTime)> tick) = 0;
    // After this the registration's tick is not called again, also when it is removed from
    // inside its own tick. An unknown id is ignored.
    virtual void removeTimeObserver(TimeObserverId id) = 0;

    // Names the item that follows the current one (an http or https address; "" for none).
    // When the current item reaches its end the media player goes on to it at once, without
    // a gap and without an end of the current item, and tells the item-advanced handler once
    // its sound starts; then it is the current item, and no next item is named. Naming
    // another, or none, drops the one named before.
    virtual void setNextItem(const std::string& url) = 0;
    // Called with the next item's address once it has become the current item. It may run
    // inside the player's own polling, as the failure handler may.
    virtual void setItemAdvancedHandler(std::function<void(const std::string& url)> handler) = 0;

    // Called when the current item fails for good: the stream cannot be fetched or decoded.
    // Called at most once per item; may run inside the player's own polling, so it should
    // only note the failure and act later.
    virtual void setItemFailedHandler(std::function<void()> handler) = 0;
    // After a failure: whether the current item's address was refused (HTTP 403 or 410), as
    // an address the service signed for a while is once that while is over. Another address
    // for the same song may play.
    virtual bool currentItemRefused() const { return false; }
    // The connections of transfers under way may be dead (the machine slept): the audio not
    // yet held whole is fetched again at once rather than after its silence time-out.
    virtual void restartTransfers() {}

    // Whether the sound output is open, or can be opened. While it cannot (the sound server
    // went away) the current item waits where it stood, and goes on from there once the
    // output is back; the handler hears of each change.
    virtual bool hasOutput() const { return true; }
    virtual void setOutputChangedHandler(std::function<void()>) {}
};

}  // namespace lumo
