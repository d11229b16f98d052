#pragma once

#include <map>
#include <string>
#include <vector>

#include "player/MediaPlayer.hpp"

namespace lumo {

// A media player for tests: it plays nothing, records what it is asked, and its clock and
// state are whatever the test sets. Ticks run only when the test calls fireTick().
class ScriptedMediaPlayer : public MediaPlayer {
  public:
    enum class Call {
        ReplaceItem,
        RemoveItem,
        Play,
        Pause,
        AddObserver,
        RemoveObserver,
        SetNext,
        Seek,
    };
    struct Event {
        Call call;
        std::string url;        // for ReplaceItem and SetNext
        TimeObserverId id = 0;  // for AddObserver and RemoveObserver
        MediaTime time = {};    // for Seek
    };

    bool replaceCurrentItem(const std::string& url) override;
    void removeCurrentItem() override;
    bool hasCurrentItem() const override { return hasItem_; }
    std::string soundingUrl() override { return currentUrl(); }
    void play() override;
    void pause() override;
    int status() const override { return status_; }
    void setVolume(double volume) override { volume_ = volume; }
    double volume() const override { return volume_; }
    void setLoudnessLevelling(bool on) override { levelling_ = on; }
    bool loudnessLevelling() const override { return levelling_; }
    // A song of this run takes its gain as `gain` says.
    void setGainOfLastSongs(std::optional<double> gain) override { gainOfLastSongs_ = gain; }
    std::optional<double> gainOfLastSongs() const override { return gainOfLastSongs_; }
    MediaTime currentTime() const override { return currentTime_; }
    MediaTime currentItemDuration() const override { return duration_; }
    // With an item, the playhead stands at `time` from then on.
    void seek(MediaTime time) override;
    TimeObserverId addPeriodicTimeObserver(MediaTime interval,
                                           std::function<void(MediaTime)> tick) override;
    void removeTimeObserver(TimeObserverId id) override;
    void setItemFailedHandler(std::function<void()> handler) override;
    void setNextItem(const std::string& url) override;
    void setItemAdvancedHandler(std::function<void(const std::string&)> handler) override;
    bool currentItemRefused() const override { return refused_; }
    bool hasOutput() const override { return hasOutput_; }
    void setOutputChangedHandler(std::function<void()> handler) override {
        outputChanged_ = std::move(handler);
    }

    // Test controls. A replaced item starts with unknown times and the status that
    // setStatusForNewItems chose (ready by default).
    void setStatus(int status) { status_ = status; }
    void setStatusForNewItems(int status) { statusForNewItems_ = status; }
    void setCurrentTime(MediaTime t) { currentTime_ = t; }
    void setDuration(MediaTime t) { duration_ = t; }
    // Seconds as media times with a millisecond timescale.
    void setCurrentSeconds(double s);
    void setDurationSeconds(double s);
    // The item's length is not known, as with a stream that tells none.
    void forgetDuration() { duration_ = MediaTime{}; }
    // Calls every registered tick with the current time, as a playing item would; a tick
    // removed by an earlier one in the same round is not called.
    void fireTick();
    // Reports the current item as failed to the handler.
    void failCurrentItem();
    // Reports the current item as failed because its address was refused (403 or 410).
    void refuseCurrentItem();
    // The sound output goes away or comes back; the handler hears of it.
    void setOutput(bool present);
    // Goes on to the next item as a playing item reaching its end would: it becomes the
    // current item, with unknown times, and the item-advanced handler hears of it. False,
    // doing nothing, when no next item is named.
    // `tell` false: the handler hears of it only at tellAdvanced(), as when its news waits.
    bool advanceToNextItem(bool tell = true);
    void tellAdvanced();
    std::string nextUrl() const { return nextUrl_; }

    const std::vector<Event>& events() const { return events_; }
    void clearEvents() { events_.clear(); }
    // The urls of every replaceCurrentItem call, in order, also those that made no item.
    std::vector<std::string> replacedUrls() const;
    bool isPlaying() const { return playing_; }
    std::string currentUrl() const { return hasItem_ ? url_ : std::string(); }
    std::size_t observerCount() const { return observers_.size(); }
    bool hasObserver(TimeObserverId id) const { return observers_.count(id) != 0; }
    // How many times each registration's tick was called.
    int tickCount(TimeObserverId id) const;

  private:
    std::vector<Event> events_;
    bool hasItem_ = false;
    std::string url_;
    bool playing_ = false;
    double volume_ = 1.0;
    bool levelling_ = true;
    std::optional<double> gainOfLastSongs_;
    int status_ = MediaPlayerStatusUnknown;
    int statusForNewItems_ = MediaPlayerStatusReadyToPlay;
    MediaTime currentTime_;
    MediaTime duration_;
    std::map<TimeObserverId, std::function<void(MediaTime)>> observers_;
    std::map<TimeObserverId, int> tickCounts_;
    TimeObserverId nextId_ = 1;
    std::function<void()> itemFailed_;
    bool refused_ = false;  // the current item failed by its address's refusal
    bool hasOutput_ = true;
    std::function<void()> outputChanged_;
    std::string nextUrl_;
    std::function<void(const std::string&)> itemAdvanced_;
};

}  // namespace lumo
