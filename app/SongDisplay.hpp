#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ControllerOutlets.hpp"
#include "app/MainWindowViews.hpp"
#include "app/ShownLength.hpp"
#include "app/WindowArtwork.hpp"
#include "model/CSong.hpp"
#include "model/Value.hpp"
#include "player/PlaylistAnswer.hpp"
#include "ui/toolkit/Announcer.hpp"
#include "ui/toolkit/Image.hpp"
#include "ui/toolkit/ImageDownload.hpp"

namespace lumo {

// The text of a whole number of seconds: minutes and seconds, each at least two digits,
// joined by a colon. Minutes have no upper bound: 6000 gives "100:00".
std::string TimeText(int32_t seconds);
// The time text of a length, or "--:--" for a length not known.
std::string LengthText(std::optional<int64_t> seconds);

// The cover address of a song's picture address: every "mpic" becomes "lpic". Absent when
// the song has no picture address.
std::optional<std::string> CoverAddress(const MaybeValue& picture);

// What the title and artist lines say while no song is shown, or a request takes long.
struct RadioStatus {
    bool waitingForService = false;  // a request to the service takes long
    bool unreachable = false;        // nothing plays: the last attempt found no service
    PlaylistOutcome silenceCause = PlaylistOutcome::noAnswer;  // why, while unreachable
    bool onRedHeartChannel = false;
    std::optional<int> retrySeconds;  // to the next attempt, while one is planned
    bool networkBack = false;         // the network came back: the attempt is made now
    bool noOutput = false;            // the sound output is gone; the song waits for it
};

// Keeps the main window showing the song that plays: title and artist, total and elapsed
// time, progress bar, like button, the song actions' state, the window's title, and the
// cover as background and icon once it has come.
class SongDisplay {
  public:
    SongDisplay(const ControllerOutlets& outlets, const MainWindowViews& views)
        : outlets_(outlets), views_(views), artwork_(outlets) {}
    SongDisplay(const SongDisplay&) = delete;
    SongDisplay& operator=(const SongDisplay&) = delete;

    // "rateSongButton.png" (not liked) and "unratesongbutton.png" (liked), both at 22 x 22.
    void setRateButtonImages(tk::ImagePtr rate, tk::ImagePtr unrate);
    const tk::ImagePtr& RateButtonImage() const { return rateImage_; }
    const tk::ImagePtr& UnrateButtonImage() const { return unrateImage_; }
    // Where a song's cover comes from; by default a capped HTTP(S) download. Either way the
    // cover is fetched on a thread of its own.
    void setLoadCover(std::function<tk::ImagePtr(const std::string& url)> load);
    // What the radio is waiting for, read afresh each time the lines are shown.
    void setRadioStatus(std::function<RadioStatus()> status) { status_ = std::move(status); }
    // Told of each song's cover (null when it did not come) before it is shown.
    void setCoverArrived(std::function<void(const SongPtr&, const tk::ImagePtr&)> told) {
        coverArrived_ = std::move(told);
    }

    // The views have been laid out: the default background, no song actions.
    void windowLaidOut();
    void UpdateUIBySong(SongPtr song);
    // The song that follows: its cover is fetched now, with its audio, and kept for it until
    // it is shown. The shown song's cover, if it did not come, is asked for again.
    void coverAhead(const SongPtr& next);
    void SwithRateSongButton(int32_t isRated);
    void UpdatePlayTime(std::optional<int64_t> currenttime);
    // The media player's measure of the stream's length, which the display then shows. True
    // when the length shown changed with it.
    bool streamMeasured(std::optional<int64_t> seconds);
    // The title and artist lines: the song's, or what the radio is waiting for.
    void showTextLines();
    // Task switchers and panels show the song by the window's title.
    void showWindowTitle(const SongPtr& song);
    // The length the song is shown with.
    std::optional<int64_t> shownLengthSeconds() const { return shownLength_.seconds(); }

    WindowArtwork& artwork() { return artwork_; }
    // What tells screen readers of a status; null before the window is laid out.
    const tk::Announcer* announcer() const { return announcer_.get(); }
    // Says the text to screen readers, as a status is said.
    void announce(const std::string& text);
    // Says a new song (title — artist) once, however it came.
    void announceSong(const SongPtr& song);

  private:
    // The heart and the ban, on the window and in the menu, act on a song: without one they
    // are disabled.
    void enableSongActions(bool enabled);
    // `composed`: the window's artwork made from the cover already, if it was.
    void showCover(const SongPtr& song, tk::ImagePtr cover,
                   std::optional<WindowArtwork::Composed> composed = std::nullopt);
    // The total time and the progress bar's scale, from shownLength_.
    void showLength();
    // Screen readers hear a status (正在连接…, 无法连接电台服务 and when it tries again) once,
    // when it appears on the title line.
    void announceStatus(const std::string& title, const std::string& detail);

    const ControllerOutlets& outlets_;
    const MainWindowViews& views_;
    WindowArtwork artwork_;
    tk::ImagePtr rateImage_;
    tk::ImagePtr unrateImage_;
    std::function<RadioStatus()> status_;
    std::function<void(const SongPtr&, const tk::ImagePtr&)> coverArrived_;

    SongPtr shownSong_;                         // the song the window shows, null for none
    tk::ImageDownload coverDownload_;           // the shown song's cover, on its way
    bool coverMissing_ = false;                 // shownSong_ has a cover that did not come
    SongPtr aheadSong_;                         // the song that follows, whose cover is fetched
    tk::ImageDownload aheadDownload_;           // its cover, on its way
    std::optional<tk::ImagePtr> aheadCover_;    // once it came: null when it could not
    ShownLength shownLength_;                   // of shownSong_
    std::unique_ptr<tk::Announcer> announcer_;  // in the main window, once it is laid out
    std::string announcedStatus_;               // the status heard last, until a song shows
    SongPtr announcedSong_;                     // the song said last

    // The window's artwork composed from aheadCover_ as it came, so that the song change that
    // shows it costs the song's start nothing.
    std::optional<WindowArtwork::Composed> aheadArtwork_;
};

}  // namespace lumo
