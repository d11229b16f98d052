#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Scheduler.hpp"
#include "model/CSong.hpp"
#include "ui/toolkit/Menu.hpp"
#include "ui/toolkit/MenuItem.hpp"

namespace lumo {

// 定时关闭: after a while, or at the end of the song that plays, the music fades out and
// pauses; the window stays. The menu's entry and the band say the time left. Nothing of it
// outlasts the run.
class SleepTimer {
  public:
    // The choices, as the entries' tags carry them.
    static constexpr int kAtSongEnd = 0;
    static constexpr int kCancel = -1;
    static constexpr int kMinuteChoices[] = {15, 30, 60, 90};

    // `setFade` gives the share of the volume to play at (1 whole, 0 silent); `pause` pauses
    // the radio once the fade is over; `tell` says a text in the band.
    SleepTimer(std::function<void(double)> setFade, std::function<void()> pause,
               std::function<void(const std::string&)> tell)
        : setFade_(std::move(setFade)), pause_(std::move(pause)), tell_(std::move(tell)) {}
    ~SleepTimer();
    SleepTimer(const SleepTimer&) = delete;
    SleepTimer& operator=(const SleepTimer&) = delete;

    // The submenu its choices go into, and the entry that opens it; either may be absent.
    void layOut(tk::Menu* menu, tk::MenuItem* entry);
    // One of the choices (minutes, kAtSongEnd or kCancel), for the song that plays.
    void choose(int choice, const SongPtr& playing, const std::shared_ptr<Scheduler>& timers);
    // The song's time, every tick: the end of the song fades from its last seconds.
    void songTime(const SongPtr& song, std::optional<int64_t> time,
                  std::optional<int64_t> duration);
    // Another song plays; a timer for the end of the one before is due at once.
    void songChanged(const SongPtr& song);
    // The listener paused or played meanwhile: a fade under way is given up, at full volume.
    void listenerActed();

    // While counting: the time left; absent otherwise.
    std::optional<std::chrono::seconds> left() const;
    bool isFading() const { return state_ == State::fading; }
    bool isArmed() const { return state_ != State::off; }

  private:
    enum class State {
        off,       // nothing chosen, or the last choice carried out or cancelled
        counting,  // minutes chosen: the countdown runs
        songEnd,   // 播完这首: waits for the last seconds of the song it was chosen on
        fading,    // the music grows quieter step by step; then the pause
    };
    void startFade(std::chrono::milliseconds length);
    void fadeStep();
    void stop(bool restoreVolume);
    void showInMenu();

    std::function<void(double)> setFade_;
    std::function<void()> pause_;
    std::function<void(const std::string&)> tell_;
    tk::Menu* menu_ = nullptr;       // owned by the main menu
    tk::MenuItem* entry_ = nullptr;  // owned by the main menu
    std::vector<std::shared_ptr<tk::MenuItem>> items_;
    std::shared_ptr<Scheduler> timers_;
    State state_ = State::off;
    int choice_ = kCancel;
    std::chrono::milliseconds left_{0};  // while counting
    SongPtr song_;                       // the song 播完这首 was chosen on
    std::chrono::milliseconds fadeLength_{0}, faded_{0};
    TimerId timer_ = 0;  // the countdown's second, or the fade's step
};

}  // namespace lumo
