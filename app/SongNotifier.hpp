#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Scheduler.hpp"
#include "model/CSong.hpp"
#include "ui/toolkit/Image.hpp"

namespace lumo {

// What a notice of a new song shows.
struct SongNotice {
    std::string title;
    std::string artist;
    tk::ImagePtr cover;  // null: none
};

// Tells the desktop of each new song (歌曲通知) while the window is not the active one, so
// that a listener whose window is covered hears what plays. A notice waits for the song's
// cover a moment and goes without it once that has passed; a cover that comes later, or
// one of a song that no longer plays, is not sent.
class SongNotifier {
  public:
    // How long a notice waits for its song's cover.

    // `show` hands a notice to the desktop, in place of the one before.
    SongNotifier(std::function<void(const SongNotice&)> show, std::shared_ptr<Scheduler> timers);
    ~SongNotifier();
    SongNotifier(const SongNotifier&) = delete;
    SongNotifier& operator=(const SongNotifier&) = delete;

    // Whether the window is the active one (asked when a notice would go); unset: never.
    std::function<bool()> windowIsActive;

    void setSwitchedOn(bool on);
    bool switchedOn() const { return switchedOn_; }

    // A new song plays (null: none).
    void songChanged(const SongPtr& song);
    // The cover of that song has come, or will not (null).
    void coverArrived(const SongPtr& song, const tk::ImagePtr& cover);

  private:
    void send(const tk::ImagePtr& cover);

    std::function<void(const SongNotice&)> show_;
    std::shared_ptr<Scheduler> timers_;
    bool switchedOn_ = false;
    SongPtr waiting_;         // the song whose notice waits for its cover; null: none waits
    TimerId coverTimer_ = 0;  // ends the wait for the cover
};

}  // namespace lumo
