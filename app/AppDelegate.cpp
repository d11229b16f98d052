#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/AppActions.hpp"
#include "app/AppDelegate.hpp"
#include "app/AppIdentity.hpp"
#include "app/MprisService.hpp"
#include "app/RadioNotices.hpp"
#include "app/SettingsStore.hpp"
#include "app/SingleInstance.hpp"
#include "app/SongNotifier.hpp"
#include "foundation/TextForm.hpp"
#include "foundation/Timings.hpp"
#include "foundation/Wipe.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace lumo {

namespace {

constexpr const char* kRateButtonImageName = "rateSongButton.png";
constexpr const char* kUnrateButtonImageName = "unratesongbutton.png";
constexpr tk::Size kRateButtonImageSize{22, 22};

constexpr tk::Rect kLoginSheetFrame{0, 0, 210, 245};
constexpr const char* kLoginErrorText = "用户名或者密码错误。";
constexpr const char* kLoginUnreachableText = "无法连接电台服务，请稍后再试。";

constexpr std::chrono::milliseconds kCountdownStep{1000};
constexpr const char* kVolumeFormat = "音量 %d%%";

// The observations made at launch: the key, and the tag handed back with each change.
constexpr std::string_view kSongKey = CLumoPlayer::kCurrentSongKey, kSongTag = "songchange";
constexpr std::string_view kTimeKey = CLumoPlayer::kCurrentTimeKey, kTimeTag = "timechange";
constexpr std::string_view kIndexKey = XRChannleSelector::kCurrentIndexKey,
                           kIndexTag = "channelchange";
constexpr std::string_view kPlayStatusKey = XRChannleSelector::kIsPlayingKey,
                           kPlayStatusTag = "changeplaystatus";
constexpr std::string_view kNextAttemptKey = CLumoPlayer::kNextAttemptKey,
                           kNextAttemptTag = "retrychange";
constexpr std::string_view kChannelKey = CLumoPlayer::kCurrentChannelKey,
                           kChannelTag = "channelshown";
constexpr std::string_view kLoginKey = CLumoPlayer::kIsLoginedKey, kLoginTag = "loginchange";
constexpr std::string_view kDurationKey = CLumoPlayer::kDurationKey, kDurationTag = "lengthchange";

constexpr const char* kTitleSeparator = " — ";

}  // namespace

AppDelegate::~AppDelegate() {
    tk::WaitLoop::shared().onSlowWait = nullptr;
    if (playerSetup.scheduler) {
        playerSetup.scheduler->cancel(countdownTimer_);
        playerSetup.scheduler->cancel(startRetryTimer_);
    }
}

AppDelegate::Observations::~Observations() {
    for (const auto& weak : observed) {
        if (auto object = weak.lock())
            object->removeObserver(observer);
    }
}

// ---- Handlers the application calls ---------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
    RateButtonImage = namedImageOfSize(kRateButtonImageName, kRateButtonImageSize);
    UnrateButtonImage = namedImageOfSize(kUnrateButtonImageName, kRateButtonImageSize);
    initUserInterface();
    recallAtLaunch();
    showLogin();
    isPlaying = true;
    showPlayState();
    channleSelector->setSelection(nullptr);

    observations_.observer = this;
    channleSelector->addObserver(this, kIndexKey, KeyValueObservingOptionNew,
                                 std::string(kIndexTag));
    channleSelector->addObserver(this, kPlayStatusKey, KeyValueObservingOptionNew,
                                 std::string(kPlayStatusTag));
    observations_.observed.push_back(channleSelector);
    tk::WaitLoop::shared().onSlowWait = [this](bool slow) {
        slowWaitShown_ = slow;
        showTextLines();
    };
    startRadio();
}

// This waits for the service: the channels and the first playlist. When they cannot be
// had, the window says so and the radio tries again by itself.
void AppDelegate::startRadio() {
    scheduler()->cancel(startRetryTimer_);
    playerSetup.scheduler = scheduler();
    // The countdown goes while the attempt is under way; the failure that follows it, if
    // any, brings it back.
    stopCountdown();
    // A start that got the channels and not the first playlist asks only for that next time.
    if (!startingPlayer_)
        startingPlayer_ = CLumoPlayer::makeUnstarted(playerSetup);
    if (!startingPlayer_ || !startingPlayer_->StartUp(&silenceCause_)) {
        scheduleStartRetry();
        return;
    }
    player = std::move(startingPlayer_);
    startBackoff_.reset();
    channels = player->channels();
    channleSelector->setSelection(channels);
    followPlayingChannel();

    player->addObserver(this, kSongKey, KeyValueObservingOptionNew, std::string(kSongTag));
    player->addObserver(this, kTimeKey, KeyValueObservingOptionNew, std::string(kTimeTag));
    player->addObserver(this, kNextAttemptKey, KeyValueObservingOptionNew,
                        std::string(kNextAttemptTag));
    player->addObserver(this, kChannelKey, KeyValueObservingOptionNew, std::string(kChannelTag));
    player->addObserver(this, kLoginKey, KeyValueObservingOptionNew, std::string(kLoginTag));
    player->addObserver(this, kDurationKey, KeyValueObservingOptionNew, std::string(kDurationTag));
    observations_.observed.push_back(player);
    player->setVolume(volume_);
    showChannels();
    // A login kept from an earlier run is the player's from the start, or was refused.
    showLogin();
    rememberChannel();

    // A pause made while the radio could not start holds for its first song too.
    if (!isPlaying)
        player->Pause();
    player->Play();
}

void AppDelegate::scheduleStartRetry() {
    // The program is ending: no attempt follows.
    if (tk::Application::sharedApplication()->isTerminating())
        return;
    // A service that refused is not asked again as soon as one that could not be reached.
    const std::chrono::milliseconds delay =
        silenceCause_ == PlaylistOutcome::refused ? timing::kLongestRetry : startBackoff_.next();
    startRetryTimer_ = scheduler()->startTimer(delay, false, [this] {
        startRetryTimer_ = 0;
        startRadio();
    });
    startCountdown(delay);
}

bool AppDelegate::applicationShouldHandleReopen(tk::Application*, bool hasVisibleWindows) {
    if (hasVisibleWindows)
        return false;
    if (window_)
        window_->makeKeyAndOrderFront(this);
    return true;
}

void AppDelegate::applicationWillTerminate() {
    tk::WaitLoop::shared().onSlowWait = nullptr;
    if (player)
        player->SendHistory();
}

bool AppDelegate::tryToPerform(const std::string& name, const void* sender) {
    const AppAction* entry = findAppAction(name);
    if (!entry)
        return false;
    if (entry->perform)
        (this->*entry->perform)(sender);
    else if (entry->name == action::Quit)
        tk::Application::sharedApplication()->terminate(sender);
    return true;
}

tk::WhileWaiting AppDelegate::whileWaiting(const std::string& name) {
    const AppAction* entry = findAppAction(name);
    return entry ? entry->whileWaiting : tk::WhileWaiting::Held;
}

void AppDelegate::observeValueForKeyPath(const std::string& keyPath, const KeyValueObservable*,
                                         const KeyValueChange&, const std::string&) {
    if (keyPath == kSongKey) {
        if (songNotifier)
            songNotifier->songChanged(player ? player->currentsong() : nullptr);
        // A song plays: the service was reached.
        if (player && player->currentsong())
            unreachableShown_ = false;
        if (player)
            UpdateUIBySong(player->currentsong());
        showWindowTitle();
        tellDesktop();
        // The requests that brought the song may have found the login refused.
        showLogin();
    } else if (keyPath == kTimeKey) {
        if (player)
            UpdatePlayTime(player->currenttime());
        if (player && desktopControls)
            desktopControls->setPositionSeconds(player->currenttime().value_or(0));
    } else if (keyPath == kIndexKey) {
        // As every other intent, through the action table: during a wait it waits its turn.
        tk::Application::sharedApplication()->sendAction(std::string(action::SelectChannel),
                                                         channleSelector.get());
    } else if (keyPath == kPlayStatusKey) {
        // The value the selector published does not matter: every click toggles once.
        tk::Application::sharedApplication()->sendAction(std::string(action::PlayPause),
                                                         channleSelector.get());
    } else if (keyPath == kChannelKey) {
        showChannels();
        followPlayingChannel();
        if (player && player->currentchannel()) {
            const std::string name = textForm(player->currentchannel()->name());
            channleSelector->showBriefly(
                std::exchange(loginLostOnRedHeart_, false) ? RadioNotices::loginLost(name) : name);
        }
        rememberChannel();
    } else if (keyPath == kNextAttemptKey) {
        const std::optional<std::chrono::milliseconds> wait =
            player ? player->nextattempt() : std::nullopt;
        if (player)
            silenceCause_ = player->silencecause();
        if (wait)
            startCountdown(*wait);
        else
            stopCountdown();
    } else if (keyPath == kLoginKey) {
        followLogin();
    } else if (keyPath == kDurationKey) {
        if (player && shownLength_.measured(player->duration()))
            showLength();
    }
}

// ---- Actions -----------------------------------------------------------------------------

void AppDelegate::PlayPause(const void*) {
    togglePlayPause();
}

void AppDelegate::playAction(const void*) {
    if (!isPlaying)
        togglePlayPause();
}

void AppDelegate::pauseAction(const void*) {
    if (isPlaying)
        togglePlayPause();
}

void AppDelegate::MenuLoginAction(const void*) {
    showLoginSheet(kLoginOnly);
}

void AppDelegate::rateSongAction(const void*) {
    if (isLoggedIn()) {
        RateSong(player->currentsong());
    } else {
        showLoginSheet(kLoginForLike, player ? player->currentsong() : nullptr);
    }
}

void AppDelegate::playNextAction(const void*) {
    if (!player) {
        // While the radio cannot start, the next button asks the service again at once.
        isPlaying = true;
        startRadio();
        showPlaying();
        return;
    }
    player->Skip();
    showPlaying();
}

void AppDelegate::byeSongAction(const void*) {
    if (isLoggedIn()) {
        player->ByeSong(player->currentsong());
        showPlaying();
    } else {
        // Nothing changed yet: the play state stays what it is until the ban is made.
        showLoginSheet(kLoginForBan, player ? player->currentsong() : nullptr);
    }
}

void AppDelegate::CloseSheetAction(const void*) {
    if (loginwindow)
        loginwindow->close();
}

void AppDelegate::LoginAction(const void*) {
    // Held here: carrying out the purpose may show the song of another channel, and the
    // sheet must be the one that was confirmed when it closes.
    const CLumoLoginWindowPtr sheet = loginwindow;
    if (!sheet)
        return;
    const std::string userName = sheet->UserNameTbx()->stringValue();
    // Overwritten however this ends: no copy of the password outlives its one use.
    std::string password = sheet->PasswordTbx()->stringValue();
    const ScopedWipe forgetPassword(password);
    // An empty field is not sent: the sheet stays, ready for what is missing.
    if (userName.empty() || password.empty()) {
        sheet->makeFirstResponder(userName.empty() ? sheet->UserNameTbx().get()
                                                   : sheet->PasswordTbx().get());
        return;
    }
    if (!player) {
        sheet->ShowErrorMessage(kLoginUnreachableText);
        return;
    }
    const bool accepted = player->Login(userName, password);
    // Answered, or given up: the next try is typed anew.
    sheet->PasswordTbx()->wipeStringValue();
    showLogin();
    if (accepted) {
        carryOutLoginPurpose();
        sheet->close();
    } else {
        // No answer at all is not a wrong password.
        sheet->ShowErrorMessage(player->loginReachedService() ? kLoginErrorText
                                                              : kLoginUnreachableText);
    }
}

// ---- Other operations --------------------------------------------------------------------

void AppDelegate::channelChange(const ChannelPtr& channel) {
    if (!channel || (player && channel == player->currentchannel())) {
        // Back on the channel that plays: a change still on its way is not wanted any more.
        if (player)
            player->cancelPendingChannelChange();
        return;
    }
    if (!isLoggedIn() && CLumoPlayer::isRedHeartChannel(channel)) {
        showLoginSheet(kLoginForRedHeartChannel);
        return;
    }
    if (!player)
        return;
    if (changeChannelNow(channel))
        showPlaying();
}

// A change whose playlist does not come leaves the channel and its song as they were, and
// the band says why for a moment; the player asks again by itself when no answer came.
bool AppDelegate::changeChannelNow(const ChannelPtr& channel) {
    if (player->ChangeChannel(channel))
        return true;
    followPlayingChannel();
    const PlaylistOutcome outcome = player->lastchannelchange();
    if (outcome == PlaylistOutcome::loginRefused) {
        // The login no longer holds: the red-heart channel asks for one again.
        showLoginSheet(kLoginForRedHeartChannel);
        return false;
    }
    channleSelector->showBriefly(
        RadioNotices::whyTheChannelStays(outcome, CLumoPlayer::isRedHeartChannel(channel)));
    return false;
}

void AppDelegate::previousChannelAction(const void*) {
    stepChannel(-1);
}

void AppDelegate::nextChannelAction(const void*) {
    stepChannel(1);
}

void AppDelegate::chooseChannelAction(const void* sender) {
    const auto* item = static_cast<const tk::MenuItem*>(sender);
    if (!item || !channels || item->tag() < 0 ||
        static_cast<std::size_t>(item->tag()) >= channels->size())
        return;
    channelChange((*channels)[static_cast<std::size_t>(item->tag())]);
    showChannels();
}

void AppDelegate::channelSelectedAction(const void*) {
    const std::optional<int64_t> index =
        channleSelector ? channleSelector->currentindex() : std::optional<int64_t>();
    if (!index || !channels)
        return;
    const auto at = static_cast<int32_t>(*index);
    if (at >= 0 && static_cast<std::size_t>(at) < channels->size())
        channelChange((*channels)[static_cast<std::size_t>(at)]);
}

void AppDelegate::setVolumeAction(const void* sender) {
    if (sender)
        setVolume(*static_cast<const double*>(sender));
}

void AppDelegate::raiseWindowAction(const void*) {
    reopenFromAnotherStart(*tk::Application::sharedApplication(), window_);
}

void AppDelegate::volumeUpAction(const void*) {
    setVolume(volume_ + kVolumeStep);
}

void AppDelegate::volumeDownAction(const void*) {
    setVolume(volume_ - kVolumeStep);
}

void AppDelegate::logoutAction(const void*) {
    if (player)
        player->Logout();
    showLogin();
}

void AppDelegate::setVolume(double volume) {
    if (std::isnan(volume))
        return;
    // Whole percents, so that steps up and down meet again.
    volume_ = std::clamp(std::round(volume * 100) / 100, 0.0, 1.0);
    if (settings && std::isfinite(volume_))
        settings->setVolumePercent(static_cast<int>(std::lround(volume_ * 100)));
    if (player)
        player->setVolume(volume_);
    if (desktopControls)
        desktopControls->setVolume(volume_);
    if (channleSelector) {
        char text[32];
        std::snprintf(text, sizeof text, kVolumeFormat, static_cast<int>(volume_ * 100 + 0.5));
        channleSelector->showBriefly(text);
    }
}

// The selector steps from the channel that plays.
void AppDelegate::followPlayingChannel() {
    if (!player || !channels)
        return;
    const auto at = std::find(channels->begin(), channels->end(), player->currentchannel());
    if (at != channels->end())
        channleSelector->setChannelIndex(at - channels->begin());
}

// As a one-notch gesture does: one channel on from the one playing, none past either end.
void AppDelegate::stepChannel(int delta) {
    if (!player || !channels || channels->empty())
        return;
    const ChannelPtr from =
        player->pendingchannel() ? player->pendingchannel() : player->currentchannel();
    const auto at = std::find(channels->begin(), channels->end(), from);
    const std::ptrdiff_t index = at == channels->end() ? 0 : at - channels->begin();
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(channels->size()) - 1;
    const std::ptrdiff_t to = std::clamp<std::ptrdiff_t>(index + delta, 0, last);
    if (to != index)
        channelChange((*channels)[static_cast<std::size_t>(to)]);
}

void AppDelegate::RateSong(const SongPtr& song) {
    if (!song || !player)
        return;
    const bool liked = isLiked(song->like());
    const bool accepted = liked ? player->UnrateSong(song) : player->RateSong(song);
    if (accepted) {
        song->setLike(Value(liked ? 0 : 1));
        // A like carried out after a login may be for a song that has ended since.
        if (song == player->currentsong())
            SwithRateSongButton(liked ? 0 : 1);
        return;
    }
    if (!player->islogined()) {
        showLoginSheet(kLoginForLike, song);
        return;
    }
    channleSelector->showBriefly(RadioNotices::whyTheLikeFailed(player->lastanswer()));
}

CLumoLoginWindowPtr AppDelegate::CreateLoginWindow() {
    loginwindow = CLumoLoginWindow::init();
    loginwindow->setFrame(kLoginSheetFrame, true);
    loginwindow->CancelButton()->setAction(std::string(action::CloseSheet));
    loginwindow->YesButton()->setAction(std::string(action::ConfirmLogin));
    return loginwindow;
}

// ---- Helpers -----------------------------------------------------------------------------

// The channel menu lists every channel with the playing one checked.
void AppDelegate::showChannels() {
    showPlayingChannel();
    if (!channelMenu || !channels)
        return;
    if (channelItems_.size() != channels->size()) {
        for (const auto& item : channelItems_)
            channelMenu->removeItem(item.get());
        channelItems_.clear();
        for (std::size_t i = 0; i < channels->size(); ++i) {
            auto item = std::make_shared<tk::MenuItem>(textForm((*channels)[i]->name()),
                                                       std::string(action::ChooseChannel));
            item->setTag(static_cast<int>(i));
            channelMenu->addItem(item);
            channelItems_.push_back(std::move(item));
        }
    }
    const ChannelPtr playing = player ? player->currentchannel() : nullptr;
    for (std::size_t i = 0; i < channelItems_.size(); ++i)
        channelItems_[i]->setState((*channels)[i] == playing ? 1 : 0);
}

// The account's e-mail and the way out, while logged in.
void AppDelegate::showLogin() {
    const bool loggedIn = isLoggedIn();
    if (menuAccount) {
        const UserInfoPtr info = loggedIn ? player->DoubanFMAPI().userinfo() : nullptr;
        menuAccount->setTitle(info ? textForm(info->email()) : std::string());
        menuAccount->setHidden(!loggedIn);
    }
    if (menuLogout)
        menuLogout->setHidden(!loggedIn);
    keepLogin();
}

// Task switchers and panels show the song by the window's title.
void AppDelegate::showWindowTitle() {
    if (!window_)
        return;
    const SongPtr song = player ? player->currentsong() : nullptr;
    const std::string title = song ? textForm(song->title()) : std::string();
    const std::string artist = song ? textForm(song->artist()) : std::string();
    if (title.empty() && artist.empty())
        window_->setTitle(identity::kName);
    else if (artist.empty() || title.empty())
        window_->setTitle(title.empty() ? artist : title);
    else
        window_->setTitle(title + kTitleSeparator + artist);
}

void AppDelegate::togglePlayPause() {
    if (isPlaying) {
        if (player)
            player->Pause();
        isPlaying = false;
        if (playButtonView)
            playButtonView->setHidden(false);
        if (MenuPalyPause_)
            MenuPalyPause_->setTitle(kWhilePausedText);
    } else {
        if (player)
            player->Continue();
        isPlaying = true;
        if (playButtonView)
            playButtonView->setHidden(true);
        if (MenuPalyPause_)
            MenuPalyPause_->setTitle(kWhilePlayingText);
    }
    showPlayState();
    if (desktopControls)
        desktopControls->setPlaying(isPlaying);
}

// The play state after a song change the user asked for; the menu's title stays. The
// player holds a pause across songs, so a paused radio is told to go on.
void AppDelegate::showPlaying() {
    if (!isPlaying && player)
        player->Continue();
    isPlaying = true;
    if (playButtonView)
        playButtonView->setHidden(true);
    showPlayState();
    if (desktopControls)
        desktopControls->setPlaying(isPlaying);
}

// The song that plays and the play state, as the desktop's media controls show them.
void AppDelegate::tellDesktop() {
    if (!desktopControls)
        return;
    const SongPtr song = player ? player->currentsong() : nullptr;
    if (!song) {
        desktopControls->setTrack(nullptr);
        return;
    }
    MprisTrack track;
    track.title = textForm(song->title());
    track.artist = textForm(song->artist());
    track.album = textForm(song->albumtitle());
    track.artUrl = CoverAddress(song->picture()).value_or(std::string());
    track.lengthSeconds = shownLength_.seconds().value_or(0);
    desktopControls->setTrack(&track);
    desktopControls->setPlaying(isPlaying);
}

void AppDelegate::showLoginSheet(int32_t purpose, SongPtr song) {
    loginaction = purpose;
    loginsong = std::move(song);
    CLumoLoginWindowPtr sheet = CreateLoginWindow();
    if (window_)
        window_->beginSheet(std::move(sheet));
}

void AppDelegate::carryOutLoginPurpose() {
    switch (loginaction) {
        case kLoginForRedHeartChannel:
            if (channels && !channels->empty())
                changeChannelNow(channels->front());
            break;
        case kLoginForBan:
            // A ban for a song that has ended since is entered for it; the song that
            // plays now goes on.
            if (loginsong == player->currentsong())
                player->ByeSong(loginsong);
            else
                player->BanEarlierSong(loginsong);
            break;
        case kLoginForLike:
            RateSong(loginsong);
            break;
        default:
            break;
    }
}

bool AppDelegate::isLoggedIn() const {
    return player && player->islogined();
}

void AppDelegate::followLogin() {
    showLogin();
    loginLostOnRedHeart_ = !isLoggedIn() && onRedHeartChannel();
}

bool AppDelegate::onRedHeartChannel() const {
    return player && CLumoPlayer::isRedHeartChannel(player->currentchannel());
}

std::shared_ptr<Scheduler> AppDelegate::scheduler() {
    // Without one of its own the player runs on the toolkit's timers, as the views do.
    if (!playerSetup.scheduler)
        playerSetup.scheduler = tk::Application::sharedApplication()->scheduler();
    return playerSetup.scheduler;
}

void AppDelegate::startCountdown(std::chrono::milliseconds delay) {
    stopCountdown();
    unreachableShown_ = true;
    retrySeconds_ = static_cast<int>((delay.count() + 999) / 1000);
    countdownTimer_ = scheduler()->startTimer(kCountdownStep, true, [this] {
        if (retrySeconds_ && *retrySeconds_ > 1)
            --*retrySeconds_;
        showTextLines();
    });
    showTextLines();
}

void AppDelegate::stopCountdown() {
    scheduler()->cancel(countdownTimer_);
    if (retrySeconds_) {
        retrySeconds_.reset();
        showTextLines();
    }
}

}  // namespace lumo
