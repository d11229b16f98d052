#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/AppActions.hpp"
#include "app/AppDelegate.hpp"
#include "app/AppIdentity.hpp"
#include "app/RadioNotices.hpp"
#include "app/SongNotifier.hpp"
#include "foundation/TextForm.hpp"
#include "ui/toolkit/Color.hpp"
#include "ui/toolkit/Font.hpp"
#include "ui/toolkit/Screen.hpp"

namespace lumo {

namespace {

// The main window, then its views in the order they are added; each later view lies
// over the earlier ones.
constexpr tk::Size kWindowSize = identity::kWindowSize;
constexpr double kWindowCentreDrop = 80;  // below the screen's middle, before the height
// Until a song plays the window carries the application's name; then its title, which
// screen readers read as its name too, follows the song.
constexpr const char* kWindowTitle = identity::kName;

// What the title and artist lines say while the radio waits for the service.
constexpr const char* kWaitingText = "正在连接…";
constexpr const char* kRetryCountdownFormat = "%d 秒后重试";
constexpr const char* kUnknownLengthText = "--:--";
// How a status and its detail are said together.
constexpr const char* kStatusSeparator = "，";
// The window's description names the channel that plays.
constexpr const char* kChannelDescriptionPrefix = "频道：";

constexpr tk::Rect kPlayButtonFrame{164, 120, 76, 76};
constexpr const char* kPlayButtonImage = "pausebutton.png";
constexpr tk::Rect kChannelSelectorFrame{0, 32, 400, 250};
constexpr tk::Rect kRateButtonFrame{255, 36, 22, 22};
constexpr std::string_view kRateAction = action::RateSong;
constexpr tk::Rect kNextButtonFrame{310, 36, 22, 22};
constexpr const char* kNextButtonImage = "playNextButton.png";
constexpr std::string_view kNextAction = action::Next;
constexpr tk::Rect kBanButtonFrame{365, 36, 22, 20};
constexpr const char* kBanButtonImage = "neverPlayTheSongButton.png";
constexpr std::string_view kBanAction = action::ByeSong;
constexpr tk::Size kButtonImageSize{22, 22};

struct LabelStyle {
    tk::Rect frame;
    double fontSize;
    bool truncatesAtTail;
    const char* text;
};
constexpr LabelStyle kArtistLabel{{10, 62, 230, 18}, 14, true, ""};
constexpr LabelStyle kTitleLabel{{10, 32, 230, 26}, 22, true, ""};
constexpr LabelStyle kCurrentTimeLabel{{12, 8, 50, 18}, 10, false, "00:00"};
constexpr LabelStyle kTotalTimeLabel{{362, 8, 50, 18}, 10, false, "00:00"};
constexpr const char* kLabelFontName = "Heiti SC";

constexpr tk::Rect kProgressBarFrame{42, 16, 318, 6};
constexpr double kProgressBarAlpha = 0.6;
constexpr const char* kProgressBarAccessibilityLabel = "播放进度";

tk::TextFieldPtr makeLabel(const LabelStyle& style) {
    auto label = tk::View::initWithFrame<tk::TextField>(style.frame);
    label->setBezeled(false);
    label->setDrawsBackground(false);
    label->setEditable(false);
    label->setSelectable(false);
    label->setFont(tk::Font::fontWithName(kLabelFontName, style.fontSize));
    label->setTextColor(tk::Color::colorWithCalibratedRed(1, 1, 1, 1));
    // A text cut short shows whole in a tooltip; screen readers read it whole anyway.
    if (style.truncatesAtTail) {
        label->cell()->setLineBreakMode(tk::LineBreakByTruncatingTail);
        label->setAllowsExpansionToolTips(true);
    }
    label->setStringValue(style.text);
    return label;
}

tk::ButtonPtr makeImageButton(const tk::Rect& frame, tk::ImagePtr image, std::string_view action) {
    auto button = tk::View::initWithFrame<tk::Button>(frame);
    button->setBordered(false);
    button->cell()->setHighlightsBy(tk::ContentsCellMask);
    button->setImage(std::move(image));
    button->setAction(std::string(action));
    return button;
}

// What a click on the view does, for its tooltip and for screen readers.
void nameView(tk::View& view, const std::string& title) {
    view.setToolTip(title);
    view.setAccessibilityLabel(title);
}

std::string actionTitle(std::string_view name) {
    const AppAction* entry = findAppAction(name);
    return entry ? std::string(entry->title) : std::string();
}

std::optional<tk::Rect> toolkitMainScreenFrame() {
    if (auto screen = tk::Screen::mainScreen())
        return screen->frame();
    return std::nullopt;
}

}  // namespace

tk::ImagePtr AppDelegate::namedImageOfSize(const char* name, tk::Size size) {
    tk::ImagePtr image = tk::Image::imageNamed(name);
    if (image)
        image->setSize(size);
    return image;
}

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

tk::Rect MainWindowFrame(const std::optional<tk::Rect>& screenFrame) {
    const tk::Rect screen = screenFrame.value_or(tk::Rect{});
    const double x = std::trunc(screen.width * 0.5 - kWindowSize.width * 0.5);
    const double y = std::trunc(screen.height * 0.5 - kWindowCentreDrop);
    return {x, y, kWindowSize.width, kWindowSize.height};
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

AppDelegate::AppDelegate() : mainScreenFrame(toolkitMainScreenFrame) {}

bool AppDelegate::initUserInterface() {
    const tk::Rect frame = MainWindowFrame(mainScreenFrame ? mainScreenFrame() : std::nullopt);
    if (window_) {
        window_->setFrame(frame, true);
        window_->setTitle(kWindowTitle);
    }

    playButtonView = tk::View::initWithFrame<tk::ImageView>(kPlayButtonFrame);
    playButtonView->setImage(tk::Image::imageNamed(kPlayButtonImage));
    playButtonView->setHidden(true);
    channleSelector = tk::View::initWithFrame<XRChannleSelector>(kChannelSelectorFrame);
    rateSongButton = makeImageButton(kRateButtonFrame, RateButtonImage, kRateAction);
    auto nextButton = makeImageButton(
        kNextButtonFrame, namedImageOfSize(kNextButtonImage, kButtonImageSize), kNextAction);
    auto banButton = makeImageButton(
        kBanButtonFrame, namedImageOfSize(kBanButtonImage, kButtonImageSize), kBanAction);
    songArtist = makeLabel(kArtistLabel);
    songTitle = makeLabel(kTitleLabel);
    songCurrentPlayTime = makeLabel(kCurrentTimeLabel);
    songTotleTime = makeLabel(kTotalTimeLabel);
    progressBar = tk::View::initWithFrame<XRProgressBar>(kProgressBarFrame);
    progressBar->setAlphaValue(kProgressBarAlpha);
    progressBar->setAccessibilityLabel(kProgressBarAccessibilityLabel);
    // The window starts as a playing one looks, with the pause image hidden.
    nameView(*channleSelector, kWhilePlayingText);
    nameView(*rateSongButton, actionTitle(kRateAction));
    nameView(*nextButton, actionTitle(kNextAction));
    nameView(*banButton, actionTitle(kBanAction));

    if (window_) {
        tk::View* content = window_->contentView();
        for (tk::ViewPtr view : std::initializer_list<tk::ViewPtr>{
                 playButtonView, channleSelector, rateSongButton, nextButton, banButton, songArtist,
                 songTitle, songCurrentPlayTime, songTotleTime, progressBar}) {
            content->addSubview(std::move(view));
        }
    }

    if (window_)
        announcer_ = std::make_unique<tk::Announcer>(window_);
    ShowDefaultBackground();
    enableSongActions(false);
    return true;
}

void AppDelegate::UpdateUIBySong(SongPtr song) {
    if (!songArtist)
        return;  // the window was never laid out
    shownSong_ = song;
    coverDownload_.cancel();
    shownLength_.startSong(song ? song->length() : MaybeValue());
    if (!song) {
        // The player publishes no song when a playlist comes back empty.
        showTextLines();
        songTotleTime->setStringValue(TimeText(0));
        songCurrentPlayTime->setStringValue(TimeText(0));
        progressBar->setLenght(0);
        progressBar->setCurrent(0);
        ShowDefaultBackground();
        SwithRateSongButton(0);
        enableSongActions(false);
        return;
    }

    showTextLines();
    enableSongActions(true);
    showLength();
    songCurrentPlayTime->setStringValue(TimeText(0));
    progressBar->setCurrent(0);

    // The song goes to the media player at once; its cover follows when it has come, and
    // a slow or broken cover host costs the song change nothing.
    ShowDefaultBackground();
    if (auto address = CoverAddress(song->picture())) {
        if (loadCover)
            coverDownload_.fetch = [load = loadCover](const std::string& url,
                                                      const std::atomic<bool>&) {
                return load(url);
            };
        coverDownload_.start(*address,
                             [this, song](tk::ImagePtr cover) { showCover(song, cover); });
    } else {
        showCover(song, nullptr);
    }

    SwithRateSongButton(isLiked(song->like()) ? 1 : 0);
}

void AppDelegate::showCover(const SongPtr& song, tk::ImagePtr cover) {
    if (song != shownSong_)
        return;
    if (songNotifier)
        songNotifier->coverArrived(song, cover);
    // Without a cover the window keeps the default background.
    if (cover)
        UpdateAppBackground(cover);
    UpdateAppIcon(cover);
#ifdef __GLIBC__
    // The decoded cover and the canvases just replaced lie free amid the heap, where glibc
    // keeps them for the run; they go back to the system once a song (under a ms).
    malloc_trim(0);
#endif
}

// The title and artist lines: the song's, or what the radio is waiting for.
void AppDelegate::showTextLines() {
    if (!songTitle)
        return;
    std::string title, artist;
    if (shownSong_) {
        title = textForm(shownSong_->title());
        artist = textForm(shownSong_->artist());
    } else if (unreachableShown_) {
        title = RadioNotices::whyNothingPlays(silenceCause_, onRedHeartChannel());
        if (retrySeconds_) {
            char countdown[64];
            std::snprintf(countdown, sizeof countdown, kRetryCountdownFormat, *retrySeconds_);
            artist = countdown;
        }
    }
    if (slowWaitShown_)
        title = kWaitingText;
    songTitle->setStringValue(title);
    songArtist->setStringValue(artist);
    if (slowWaitShown_)
        announceStatus(title, std::string());
    else if (!shownSong_)
        announceStatus(title, artist);
    else
        announcedStatus_.clear();
}

void AppDelegate::announceStatus(const std::string& title, const std::string& detail) {
    // A countdown that moves on, or starts again, is the same status: heard once.
    if (title.empty() || title == announcedStatus_ || !announcer_)
        return;
    announcedStatus_ = title;
    announcer_->announce(detail.empty() ? title : title + kStatusSeparator + detail);
}

void AppDelegate::showPlayingChannel() {
    const ChannelPtr channel = player ? player->currentchannel() : nullptr;
    const std::string name = channel ? textForm(channel->name()) : std::string();
    if (window_)
        window_->setAccessibilityDescription(name.empty() ? name
                                                          : kChannelDescriptionPrefix + name);
    if (channleSelector)
        channleSelector->setRestingText(name);
}

void AppDelegate::enableSongActions(bool enabled) {
    if (window_) {
        for (const tk::ViewPtr& view : window_->contentView()->subviews()) {
            auto* button = dynamic_cast<tk::Button*>(view.get());
            if (button && (button->action() == kRateAction || button->action() == kBanAction))
                button->setEnabled(enabled);
        }
    } else if (rateSongButton) {
        rateSongButton->setEnabled(enabled);
    }
    if (menuRateSong)
        menuRateSong->setEnabled(enabled);
    if (const tk::MenuPtr& menu = tk::Application::sharedApplication()->mainMenu()) {
        if (tk::MenuItem* ban = menu->itemWithAction(std::string(kBanAction)))
            ban->setEnabled(enabled);
    }
}

void AppDelegate::SwithRateSongButton(int32_t isRated) {
    if (!rateSongButton)
        return;
    if (isRated != 0 && isRated != 1)
        return;
    // The button's name and the menu's entry say what choosing them does, as the image does.
    const std::string title = isRated == 1 ? kUnrateText : actionTitle(kRateAction);
    rateSongButton->setImage(isRated == 1 ? UnrateButtonImage : RateButtonImage);
    nameView(*rateSongButton, title);
    if (menuRateSong)
        menuRateSong->setTitle(title);
}

void AppDelegate::showPlayState() {
    if (channleSelector)
        nameView(*channleSelector, isPlaying ? kWhilePlayingText : kWhilePausedText);
}

// The bar's scale follows the length shown; an unknown one leaves the bar at its start.
void AppDelegate::showLength() {
    if (!songTotleTime)
        return;
    const std::optional<int64_t> seconds = shownLength_.seconds();
    songTotleTime->setStringValue(LengthText(seconds));
    progressBar->setLenght(seconds.value_or(0));
    // Setting the scale alone does not redraw the bar.
    progressBar->setCurrent(progressBar->current());
}

void AppDelegate::UpdatePlayTime(std::optional<int64_t> currenttime) {
    if (!songCurrentPlayTime)
        return;
    const int32_t seconds = currenttime ? intValue(Value(*currenttime)) : 0;
    songCurrentPlayTime->setStringValue(TimeText(seconds));
    progressBar->setCurrent(int64_t{seconds});
}

}  // namespace lumo
