#include "app/SongDisplay.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/AppActions.hpp"
#include "app/AppIdentity.hpp"
#include "app/RadioNotices.hpp"
#include "foundation/TextForm.hpp"
#include "model/SongValues.hpp"
#include "ui/toolkit/Application.hpp"

namespace lumo {

namespace {

// What the title and artist lines say while the radio waits for the service.
constexpr const char* kWaitingText = "正在连接…";
constexpr const char* kRetryCountdownFormat = "%d 秒后重试";
constexpr const char* kNetworkBackText = "网络已恢复，正在重试";
constexpr const char* kNoOutputText = "没有声音输出";
constexpr const char* kUnknownLengthText = "--:--";
// How a status and its detail are said together.
constexpr const char* kStatusSeparator = "，";
constexpr const char* kSongSeparator = " — ";
constexpr const char* kTitleSeparator = " — ";

constexpr std::string_view kRateAction = action::RateSong;
constexpr std::string_view kBanAction = action::ByeSong;

}  // namespace

std::string TimeText(int32_t seconds) {
    const int32_t minutes = seconds / 60;
    return twoDigits(minutes) + ":" + twoDigits(seconds - 60 * minutes);
}

std::string LengthText(std::optional<int64_t> seconds) {
    if (!seconds || *seconds < 0)
        return kUnknownLengthText;
    return TimeText(
        static_cast<int32_t>(std::min<int64_t>(*seconds, std::numeric_limits<int32_t>::max())));
}

std::optional<std::string> CoverAddress(const MaybeValue& picture) {
    if (!picture || picture->is_null())
        return std::nullopt;
    std::string address = textForm(*picture);
    constexpr std::string_view kFrom = "mpic", kTo = "lpic";
    for (size_t at = address.find(kFrom); at != std::string::npos;
         at = address.find(kFrom, at + kTo.size())) {
        address.replace(at, kFrom.size(), kTo);
    }
    return address;
}

void SongDisplay::setRateButtonImages(tk::ImagePtr rate, tk::ImagePtr unrate) {
    rateImage_ = std::move(rate);
    unrateImage_ = std::move(unrate);
}

void SongDisplay::setLoadCover(std::function<tk::ImagePtr(const std::string& url)> load) {
    if (!load)
        return;  // the capped download stays
    coverDownload_.fetch = [load = std::move(load)](const std::string& url,
                                                    const std::atomic<bool>&) { return load(url); };
    aheadDownload_.fetch = coverDownload_.fetch;
}

void SongDisplay::windowLaidOut() {
    if (outlets_.window)
        announcer_ = std::make_unique<tk::Announcer>(outlets_.window);
    artwork_.ShowDefaultBackground();
    enableSongActions(false);
}

void SongDisplay::UpdateUIBySong(SongPtr song) {
    if (!views_.songArtist)
        return;  // the window was never laid out
    shownSong_ = song;
    coverDownload_.cancel();
    shownLength_.startSong(song ? song->length() : MaybeValue());
    if (!song) {
        // The player publishes no song when a playlist comes back empty.
        showTextLines();
        views_.songTotleTime->setStringValue(TimeText(0));
        views_.songCurrentPlayTime->setStringValue(TimeText(0));
        views_.progressBar->setLenght(0);
        views_.progressBar->setCurrent(0);
        artwork_.ShowDefaultBackground();
        SwithRateSongButton(0);
        enableSongActions(false);
        return;
    }

    showTextLines();
    enableSongActions(true);
    showLength();
    views_.songCurrentPlayTime->setStringValue(TimeText(0));
    views_.progressBar->setCurrent(0);

    // The song goes to the media player at once; its cover follows when it has come, and
    // a slow or broken cover host costs the song change nothing.
    artwork_.ShowDefaultBackground();
    coverMissing_ = false;
    // Fetched ahead with its audio, the cover is at hand as the song starts.
    const bool heldAhead = song == aheadSong_ && aheadCover_ && *aheadCover_;
    const tk::ImagePtr held = heldAhead ? *aheadCover_ : nullptr;
    std::optional<WindowArtwork::Composed> composed = std::exchange(aheadArtwork_, std::nullopt);
    aheadDownload_.cancel();
    aheadSong_.reset();
    aheadCover_.reset();
    if (heldAhead) {
        showCover(song, held, std::move(composed));
    } else if (auto address = CoverAddress(song->picture())) {
        coverDownload_.start(*address,
                             [this, song](tk::ImagePtr cover) { showCover(song, cover); });
    } else {
        showCover(song, nullptr);
    }

    SwithRateSongButton(isLiked(song->like()) ? 1 : 0);
}

void SongDisplay::coverAhead(const SongPtr& next) {
    if (coverMissing_ && shownSong_) {
        if (auto address = CoverAddress(shownSong_->picture())) {
            const SongPtr song = shownSong_;
            coverDownload_.start(*address,
                                 [this, song](tk::ImagePtr cover) { showCover(song, cover); });
        }
    }
    // The same song named again keeps the cover it has, unless that one did not come.
    if (next && next == aheadSong_ && (!aheadCover_ || *aheadCover_))
        return;
    aheadDownload_.cancel();
    aheadSong_ = next;
    aheadCover_.reset();
    aheadArtwork_.reset();
    const auto address = next ? CoverAddress(next->picture()) : std::nullopt;
    if (!address)
        return;
    aheadDownload_.start(*address, [this, next](tk::ImagePtr cover) {
        if (next != aheadSong_)
            return;
        if (cover)
            aheadArtwork_ = WindowArtwork::compose(cover);
        aheadCover_ = std::move(cover);
    });
}

void SongDisplay::showCover(const SongPtr& song, tk::ImagePtr cover,
                            std::optional<WindowArtwork::Composed> composed) {
    if (song != shownSong_)
        return;
    coverMissing_ = !cover && CoverAddress(song->picture()).has_value();
    if (coverArrived_)
        coverArrived_(song, cover);
    // Without a cover the window keeps the default background.
    artwork_.show(composed ? std::move(*composed) : WindowArtwork::compose(cover));
#ifdef __GLIBC__
    // The decoded cover and the canvases just replaced lie free amid the heap, where glibc
    // keeps them for the run; they go back to the system once a song (under a ms).
    malloc_trim(0);
#endif
}

void SongDisplay::showTextLines() {
    if (!views_.songTitle)
        return;
    RadioStatus status;
    if (status_)
        status = status_();
    std::string title, artist;
    if (shownSong_) {
        title = textForm(shownSong_->title());
        artist = status.noOutput ? kNoOutputText : textForm(shownSong_->artist());
    } else if (status.unreachable) {
        title = RadioNotices::whyNothingPlays(status.silenceCause, status.onRedHeartChannel);
        if (status.networkBack) {
            artist = kNetworkBackText;
        } else if (status.retrySeconds) {
            char countdown[64];
            std::snprintf(countdown, sizeof countdown, kRetryCountdownFormat, *status.retrySeconds);
            artist = countdown;
        }
    }
    // A song that plays keeps its title through any wait: a wait the user asked for shows
    // where it was asked (the band, the login sheet).
    const bool waitShown = status.waitingForService && !shownSong_;
    if (waitShown)
        title = kWaitingText;
    views_.songTitle->setStringValue(title);
    views_.songArtist->setStringValue(artist);
    if (waitShown)
        announceStatus(title, std::string());
    else if (!shownSong_)
        announceStatus(title, artist);
    else
        announcedStatus_.clear();
}

void SongDisplay::announce(const std::string& text) {
    if (announcer_ && !text.empty())
        announcer_->announce(text);
}

void SongDisplay::announceSong(const SongPtr& song) {
    if (!song || song == announcedSong_)
        return;
    announcedSong_ = song;
    announce(textForm(song->title()) + kSongSeparator + textForm(song->artist()));
}

void SongDisplay::announceStatus(const std::string& title, const std::string& detail) {
    // A countdown that moves on, or starts again, is the same status: heard once.
    if (title.empty() || title == announcedStatus_ || !announcer_)
        return;
    announcedStatus_ = title;
    announcer_->announce(detail.empty() ? title : title + kStatusSeparator + detail);
}

void SongDisplay::enableSongActions(bool enabled) {
    if (outlets_.window) {
        for (const tk::ViewPtr& view : outlets_.window->contentView()->subviews()) {
            auto* button = dynamic_cast<tk::Button*>(view.get());
            if (button && (button->action() == kRateAction || button->action() == kBanAction))
                button->setEnabled(enabled);
        }
    } else if (views_.rateSongButton) {
        views_.rateSongButton->setEnabled(enabled);
    }
    if (outlets_.menu.menuRateSong)
        outlets_.menu.menuRateSong->setEnabled(enabled);
    if (const tk::MenuPtr& menu = tk::Application::sharedApplication()->mainMenu()) {
        if (tk::MenuItem* ban = menu->itemWithAction(std::string(kBanAction)))
            ban->setEnabled(enabled);
    }
}

void SongDisplay::SwithRateSongButton(int32_t isRated) {
    if (!views_.rateSongButton)
        return;
    if (isRated != 0 && isRated != 1)
        return;
    // The button's name and the menu's entry say what choosing them does, as the image does.
    const std::string title = isRated == 1 ? kUnrateText : actionTitle(kRateAction);
    views_.rateSongButton->setImage(isRated == 1 ? unrateImage_ : rateImage_);
    nameView(*views_.rateSongButton, title);
    if (outlets_.menu.menuRateSong)
        outlets_.menu.menuRateSong->setTitle(title);
}

void SongDisplay::showWindowTitle(const SongPtr& song) {
    if (!outlets_.window)
        return;
    const std::string title = song ? textForm(song->title()) : std::string();
    const std::string artist = song ? textForm(song->artist()) : std::string();
    if (title.empty() && artist.empty())
        outlets_.window->setTitle(identity::kName);
    else if (artist.empty() || title.empty())
        outlets_.window->setTitle(title.empty() ? artist : title);
    else
        outlets_.window->setTitle(title + kTitleSeparator + artist);
}

bool SongDisplay::streamMeasured(std::optional<int64_t> seconds) {
    if (!shownLength_.measured(seconds))
        return false;
    showLength();
    return true;
}

// The bar's scale follows the length shown; an unknown one leaves the bar at its start.
void SongDisplay::showLength() {
    if (!views_.songTotleTime)
        return;
    const std::optional<int64_t> seconds = shownLength_.seconds();
    views_.songTotleTime->setStringValue(LengthText(seconds));
    views_.progressBar->setLenght(seconds.value_or(0));
    // Setting the scale alone does not redraw the bar.
    views_.progressBar->setCurrent(views_.progressBar->current());
}

void SongDisplay::UpdatePlayTime(std::optional<int64_t> currenttime) {
    if (!views_.songCurrentPlayTime)
        return;
    const int32_t seconds = currenttime ? intValue(Value(*currenttime)) : 0;
    views_.songCurrentPlayTime->setStringValue(TimeText(seconds));
    views_.progressBar->setCurrent(int64_t{seconds});
}

}  // namespace lumo
