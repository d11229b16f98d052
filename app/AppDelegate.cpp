#include "app/AppDelegate.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "app/AppActions.hpp"
#include "app/RadioNotices.hpp"
#include "app/SingleInstance.hpp"
#include "foundation/BlockingWait.hpp"
#include "foundation/TextForm.hpp"
#include "model/SongValues.hpp"
#include "model/Value.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace lumo {

namespace {

constexpr const char* kRateButtonImageName = "rateSongButton.png";
constexpr const char* kUnrateButtonImageName = "unratesongbutton.png";
constexpr tk::Size kRateButtonImageSize{22, 22};

// The observations that deliver the new value and hand back a tag with each change: the key
// and the tag (the change handler reads neither).
constexpr std::string_view kSongKey = CLumoPlayer::kCurrentSongKey, kSongTag = "songchange";
constexpr std::string_view kTimeKey = CLumoPlayer::kCurrentTimeKey, kTimeTag = "timechange";
constexpr std::string_view kIndexKey = XRChannleSelector::kCurrentIndexKey,
                           kIndexTag = "channelchange";
constexpr std::string_view kPlayStatusKey = XRChannleSelector::kIsPlayingKey,
                           kPlayStatusTag = "changeplaystatus";
// The radio's other news, watched without a value or a tag.
constexpr std::string_view kNextAttemptKey = CLumoPlayer::kNextAttemptKey;
constexpr std::string_view kChannelKey = CLumoPlayer::kCurrentChannelKey;
constexpr std::string_view kLoginKey = CLumoPlayer::kIsLoginedKey;
constexpr std::string_view kDurationKey = CLumoPlayer::kDurationKey;
constexpr std::string_view kNextSongKey = CLumoPlayer::kNextSongKey;
constexpr std::string_view kOutputKey = CLumoPlayer::kHasOutputKey;

// What screen readers hear of an action's outcome that the window shows without words.
constexpr const char* kLikedText = "已喜欢";
constexpr const char* kUnlikedText = "已取消喜欢";
constexpr const char* kLoggedInText = "登录成功";
constexpr const char* kLoggedOutText = "已退出登录";

}  // namespace

AppDelegate::AppDelegate()
    : mainScreenFrame_(toolkitMainScreenFrame),
      login_(
          outlets_, [this] { showLogin(); },
          [this](LoginPurpose purpose, const SongPtr& song) {
              carryOutLoginPurpose(purpose, song);
          }),
      countdown_([this] { display_.showTextLines(); }),
      start_(countdown_, [this] { startRadio(); }) {
    display_.setRadioStatus([this] { return radioStatus(); });
    display_.setCoverArrived([this](const SongPtr& song, const tk::ImagePtr& cover) {
        memory_.coverArrived(song, cover);
    });
    memory_.onKeptLoginFound = [this](const UserInfoPtr& login) { takeUpKeptLogin(login); };
    memory_.onKeyringTrouble = [this](const std::string& why) {
        if (views_.channleSelector)
            views_.channleSelector->showBriefly(why);
    };
}

AppDelegate::~AppDelegate() {
    tk::WaitLoop::shared().onSlowWait = nullptr;
}

bool AppDelegate::initUserInterface() {
    views_ = layOutMainWindow(outlets_.window, mainScreenFrame_ ? mainScreenFrame_() : std::nullopt,
                              display_.RateButtonImage());
    banUndo_.layOut(outlets_.window, outlets_.menu.menuUndoBan);
    display_.windowLaidOut();
    return true;
}

// ---- Handlers the application calls ---------------------------------------------------

void AppDelegate::applicationDidFinishLaunching() {
    // The start's answers already in: the first song's audio need not wait for the window.
    start_.startIfAnswered();
    display_.setRateButtonImages(namedImageOfSize(kRateButtonImageName, kRateButtonImageSize),
                                 namedImageOfSize(kUnrateButtonImageName, kRateButtonImageSize));
    initUserInterface();
    views_.channleSelector->onBriefText = [this](const std::string& text) {
        if (!bandQuiet_)
            display_.announce(text);
    };
    recallAtLaunch();
    volume_.showInMenu();
    recent_.setMenu(outlets_.menu.recentMenu);
    recent_.show();
    sleep_.layOut(outlets_.menu.sleepMenu, outlets_.menu.sleepMenuItem);
    showLogin();
    isPlaying_ = true;
    playState_.showCoverName(isPlaying_);
    views_.channleSelector->setSelection(nullptr);

    observations_.observe(views_.channleSelector, kIndexKey, kIndexTag);
    observations_.observe(views_.channleSelector, kPlayStatusKey, kPlayStatusTag);
    tk::WaitLoop::shared().onSlowWait = [this](bool slow) {
        slowWaitShown_ = slow;
        display_.showTextLines();
        // The band has said it since the choice; screen readers hear it once the wait lasts.
        if (slow && channelAsked_ && !channelGivenUp_)
            display_.announce(RadioNotices::changingTo(textForm(channelAsked_->name())));
    };
    startRadio();
    machine_ = std::make_unique<MachineWatch>(MachineWatch::Handlers{
        [this] { machineWillSleep(); }, [this] { machineWoke(); }, [this] { networkConnected(); }});
}

void AppDelegate::sendStartRequests() {
    const RememberedSettings recalled = memory_.values();
    PlayerSetup setup = playerSetup_;
    setup.scheduler = scheduler();
    setup.firstChannelId = recalled.channelId.value_or(std::string());
    start_.sendAhead(setup);
}

// When the channels and the first playlist cannot be had, the window says so and the radio
// tries again by itself.
void AppDelegate::startRadio() {
    playerSetup_.scheduler = scheduler();
    player_ = start_.attempt(playerSetup_, silenceCause_);
    if (!player_)
        return;
    channels_ = player_->channels();
    views_.channleSelector->setSelection(channels_);
    followPlayingChannel();
    observePlayer();
    player_->setVolume(volume_.muted() ? 0.0 : volume_.volume());
    player_->setLoudnessLevelling(memory_.loudnessLevelling());
    player_->setGainOfLastSongs(memory_.gainOfLastSongs());
    showChannels();
    // A login kept from an earlier run is the player's from the start, or was refused.
    showLogin();
    // The red-heart channel left by an earlier run waits for a login.
    if (!isLoggedIn() && !channels_->empty() &&
        playerSetup_.firstChannelId == textForm(channels_->front()->channel_id()))
        memory_.holdChannel(playerSetup_.firstChannelId);
    memory_.rememberChannel(playingChannel());

    // A pause made while the radio could not start holds for its first song too.
    if (!isPlaying_)
        player_->Pause();
    player_->Play();
}

void AppDelegate::observePlayer() {
    observations_.observe(player_, kSongKey, kSongTag);
    observations_.observe(player_, kTimeKey, kTimeTag);
    for (const std::string_view key :
         {kNextAttemptKey, kChannelKey, kLoginKey, kDurationKey, kNextSongKey, kOutputKey})
        observations_.watch(player_, key);
}

bool AppDelegate::applicationShouldHandleReopen(tk::Application*, bool hasVisibleWindows) {
    if (hasVisibleWindows)
        return false;
    if (outlets_.window)
        outlets_.window->makeKeyAndOrderFront(this);
    return true;
}

void AppDelegate::applicationWillTerminate() {
    tk::WaitLoop::shared().onSlowWait = nullptr;
    if (player_) {
        memory_.rememberGain(player_->gainOfLastSongs());
        player_->SendHistory();
    }
}

bool AppDelegate::tryToPerform(const std::string& name, const void* sender) {
    const AppAction* entry = findAppAction(name);
    if (!entry)
        return false;
    using Id = AppActionId;
    switch (entry->id) {
        case Id::PlayPause:
            PlayPause(sender);
            break;
        case Id::Play:
            playAction(sender);
            break;
        case Id::Pause:
            pauseAction(sender);
            break;
        case Id::Next:
            playNextAction(sender);
            break;
        case Id::RateSong:
            rateSongAction(sender);
            break;
        case Id::ByeSong:
            byeSongAction(sender);
            break;
        case Id::UndoBan:
            undoBanAction(sender);
            break;
        case Id::PreviousChannel:
            previousChannelAction(sender);
            break;
        case Id::NextChannel:
            nextChannelAction(sender);
            break;
        case Id::ChooseChannel:
            chooseChannelAction(sender);
            break;
        case Id::SelectChannel:
            channelSelectedAction(sender);
            break;
        case Id::VolumeUp:
            volumeUpAction(sender);
            break;
        case Id::VolumeDown:
            volumeDownAction(sender);
            break;
        case Id::SetVolume:
            setVolumeAction(sender);
            break;
        case Id::Mute:
            muteAction(sender);
            break;
        case Id::LikeRecent:
            likeRecentAction(sender);
            break;
        case Id::SleepTimer:
            sleepTimerAction(sender);
            break;
        case Id::Login:
            MenuLoginAction(sender);
            break;
        case Id::Logout:
            logoutAction(sender);
            break;
        case Id::RememberLogin:
            rememberLoginAction(sender);
            break;
        case Id::SongNotifications:
            songNotificationsAction(sender);
            break;
        case Id::LoudnessLevelling:
            loudnessLevellingAction(sender);
            break;
        case Id::CloseSheet:
            CloseSheetAction(sender);
            break;
        case Id::ConfirmLogin:
            LoginAction(sender);
            break;
        case Id::Raise:
            raiseWindowAction(sender);
            break;
        case Id::Quit:
            tk::Application::sharedApplication()->terminate(sender);
            break;
    }
    return true;
}

tk::WhileWaiting AppDelegate::whileWaiting(const std::string& name) {
    return whileWaitingFor(name);
}

void AppDelegate::actionHeld(const std::string& name) {
    if (!channelAsked_ || channelGivenUp_)
        return;
    for (const std::string_view choice : {action::PreviousChannel, action::NextChannel,
                                          action::ChooseChannel, action::SelectChannel}) {
        if (name == choice) {
            channelGivenUp_ = true;
            stepFromGivenUp_ = channelAsked_;
            cancelBlockingCall();
            return;
        }
    }
}

void AppDelegate::observeValueForKeyPath(const std::string& keyPath, const KeyValueObservable*,
                                         const KeyValueChange&, const std::string&) {
    if (keyPath == kSongKey) {
        const SongPtr song = player_ ? player_->currentsong() : nullptr;
        memory_.songChanged(song);
        // Once a song: the gain it plays at is where the next run starts.
        if (player_)
            memory_.rememberGain(player_->gainOfLastSongs());
        recent_.songChanged(song);
        sleep_.songChanged(song);
        // A song plays: the service was reached.
        if (song)
            countdown_.serviceReached();
        if (player_)
            UpdateUIBySong(song);
        display_.showWindowTitle(song);
        display_.announceSong(song);
        tellDesktop();
        // The requests that brought the song may have found the login refused.
        showLogin();
    } else if (keyPath == kTimeKey) {
        if (player_) {
            UpdatePlayTime(player_->currenttime());
            sleep_.songTime(player_->currentsong(), player_->currenttime(), player_->duration());
            desktop_.tellPosition(player_->currenttime().value_or(0));
        }
    } else if (keyPath == kIndexKey) {
        // As every other intent, through the action table: during a wait it waits its turn.
        tk::Application::sharedApplication()->sendAction(std::string(action::SelectChannel),
                                                         views_.channleSelector.get());
    } else if (keyPath == kPlayStatusKey) {
        // The value the selector published does not matter: every click toggles once.
        tk::Application::sharedApplication()->sendAction(std::string(action::PlayPause),
                                                         views_.channleSelector.get());
    } else if (keyPath == kChannelKey) {
        showChannels();
        followPlayingChannel();
        if (const ChannelPtr channel = playingChannel()) {
            const std::string name = textForm(channel->name());
            views_.channleSelector->showBriefly(
                std::exchange(loginLostOnRedHeart_, false) ? RadioNotices::loginLost(name) : name);
        }
        memory_.rememberChannel(playingChannel());
    } else if (keyPath == kNextSongKey) {
        // Its cover comes with its audio, and a cover that did not come is asked again.
        if (player_)
            coverAhead(player_->nextsong());
    } else if (keyPath == kNextAttemptKey) {
        const std::optional<std::chrono::milliseconds> wait =
            player_ ? player_->nextattempt() : std::nullopt;
        if (player_)
            silenceCause_ = player_->silencecause();
        if (wait)
            countdown_.start(*wait, scheduler());
        else
            countdown_.stop();
    } else if (keyPath == kLoginKey) {
        followLogin();
    } else if (keyPath == kOutputKey) {
        display_.showTextLines();
    } else if (keyPath == kDurationKey) {
        if (player_ && display_.streamMeasured(player_->duration()))
            desktop_.tellLength(display_.shownLengthSeconds());
    }
}

// ---- Actions -----------------------------------------------------------------------------

void AppDelegate::PlayPause(const void*) {
    sleep_.listenerActed();
    togglePlayPause();
}

void AppDelegate::playAction(const void*) {
    if (!isPlaying_)
        togglePlayPause();
}

void AppDelegate::pauseAction(const void*) {
    if (isPlaying_)
        togglePlayPause();
}

void AppDelegate::MenuLoginAction(const void*) {
    login_.showLoginSheet(LoginPurpose::LoginOnly);
}

void AppDelegate::rateSongAction(const void*) {
    if (isLoggedIn())
        RateSong(player_->currentsong());
    else
        login_.showLoginSheet(LoginPurpose::Like, player_ ? player_->currentsong() : nullptr);
}

void AppDelegate::playNextAction(const void*) {
    if (!player_) {
        // While the radio cannot start, the next button asks the service again at once.
        isPlaying_ = true;
        startRadio();
        showPlaying();
        return;
    }
    player_->Skip();
    showPlaying();
}

void AppDelegate::byeSongAction(const void*) {
    if (isLoggedIn()) {
        const SongPtr song = player_->currentsong();
        if (!banSong(song))
            player_->ByeSong(song);
        showPlaying();
    } else {
        // Nothing changed yet: the play state stays what it is until the ban is made.
        login_.showLoginSheet(LoginPurpose::Ban, player_ ? player_->currentsong() : nullptr);
    }
}

void AppDelegate::undoBanAction(const void*) {
    banUndo_.undo();
}

void AppDelegate::CloseSheetAction(const void*) {
    login_.CloseSheetAction();
}

void AppDelegate::LoginAction(const void*) {
    const bool wasLoggedIn = isLoggedIn();
    const CLumoLoginWindowPtr sheet = login_.loginwindow();
    login_.LoginAction(player_.get());
    if (!wasLoggedIn && isLoggedIn())
        display_.announce(kLoggedInText);
    else if (sheet)
        display_.announce(sheet->shownErrorMessage());
}

void AppDelegate::previousChannelAction(const void*) {
    stepChannel(-1);
}

void AppDelegate::nextChannelAction(const void*) {
    stepChannel(1);
}

void AppDelegate::chooseChannelAction(const void* sender) {
    const auto* item = static_cast<const tk::MenuItem*>(sender);
    const ChannelPtr channel = item ? ChannelMenu::channelAt(channels_, item->tag()) : nullptr;
    if (!channel)
        return;
    channelChange(channel);
    showChannels();
}

void AppDelegate::channelSelectedAction(const void*) {
    const std::optional<int64_t> index =
        views_.channleSelector ? views_.channleSelector->currentindex() : std::nullopt;
    if (!index)
        return;
    // The selector's index is taken as a 32-bit integer.
    if (const ChannelPtr channel = ChannelMenu::channelAt(channels_, static_cast<int32_t>(*index)))
        channelChange(channel);
}

void AppDelegate::volumeUpAction(const void*) {
    setVolume(volume_.volume() + VolumeBand::kVolumeStep);
}

void AppDelegate::volumeDownAction(const void*) {
    setVolume(volume_.volume() - VolumeBand::kVolumeStep);
}

void AppDelegate::setVolumeAction(const void* sender) {
    if (sender)
        setVolume(*static_cast<const double*>(sender));
}

void AppDelegate::muteAction(const void*) {
    volume_.toggleMute(player_.get());
}

void AppDelegate::likeRecentAction(const void* sender) {
    const auto* item = static_cast<const tk::MenuItem*>(sender);
    const SongPtr song = item ? recent_.songAt(item->tag()) : nullptr;
    if (!song)
        return;
    if (isLoggedIn())
        RateSong(song);
    else
        login_.showLoginSheet(LoginPurpose::Like, song);
}

void AppDelegate::sleepTimerAction(const void* sender) {
    if (const auto* item = static_cast<const tk::MenuItem*>(sender))
        sleep_.choose(item->tag(), player_ ? player_->currentsong() : nullptr, scheduler());
}

void AppDelegate::raiseWindowAction(const void*) {
    reopenFromAnotherStart(*tk::Application::sharedApplication(), outlets_.window);
}

void AppDelegate::logoutAction(const void*) {
    const bool wasLoggedIn = isLoggedIn();
    if (player_)
        player_->Logout();
    showLogin();
    if (wasLoggedIn)
        display_.announce(kLoggedOutText);
}

void AppDelegate::rememberLoginAction(const void*) {
    memory_.toggleRememberLogin(loggedInAs());
}

void AppDelegate::songNotificationsAction(const void*) {
    memory_.toggleSongNotifications();
}

void AppDelegate::loudnessLevellingAction(const void*) {
    memory_.toggleLoudnessLevelling();
    if (player_)
        player_->setLoudnessLevelling(memory_.loudnessLevelling());
}

// ---- Other operations --------------------------------------------------------------------

void AppDelegate::setVolume(double volume) {
    volume_.set(volume, player_.get());
}

void AppDelegate::channelChange(const ChannelPtr& channel) {
    stepFromGivenUp_.reset();
    if (channel)
        memory_.channelChosen();
    if (!channel || (player_ && channel == player_->currentchannel())) {
        // Back on the channel that plays: a change still on its way is not wanted any more.
        if (player_)
            player_->cancelPendingChannelChange();
        return;
    }
    if (!isLoggedIn() && CLumoPlayer::isRedHeartChannel(channel)) {
        login_.showLoginSheet(LoginPurpose::RedHeartChannel);
        return;
    }
    if (!player_)
        return;
    if (changeChannelNow(channel))
        showPlaying();
}

// A change whose playlist does not come leaves the channel and its song as they were, and
// the band says why for a moment; the player asks again by itself when no answer came.
bool AppDelegate::changeChannelNow(const ChannelPtr& channel) {
    // Heard only once the request lasts: a change that comes at once is heard as it comes.
    bandQuiet_ = true;
    views_.channleSelector->showBriefly(RadioNotices::changingTo(textForm(channel->name())));
    bandQuiet_ = false;
    channelAsked_ = channel;
    channelGivenUp_ = false;
    const bool changed = player_->ChangeChannel(channel);
    channelAsked_.reset();
    if (std::exchange(channelGivenUp_, false)) {
        // Given up for a later choice, which follows: a request that got no answer for it is
        // not asked again, and nothing is said of it.
        if (!changed) {
            player_->cancelPendingChannelChange();
            followPlayingChannel();
        }
        return changed;
    }
    if (changed)
        return true;
    followPlayingChannel();
    const PlaylistOutcome outcome = player_->lastchannelchange();
    if (outcome == PlaylistOutcome::loginRefused) {
        // The login no longer holds: the red-heart channel asks for one again.
        login_.showLoginSheet(LoginPurpose::RedHeartChannel);
        return false;
    }
    views_.channleSelector->showBriefly(
        RadioNotices::whyTheChannelStays(outcome, CLumoPlayer::isRedHeartChannel(channel)));
    return false;
}

bool AppDelegate::banSong(const SongPtr& song) {
    if (!player_ || !player_->HoldBan(song))
        return false;
    banUndo_.banned(song, scheduler());
    display_.announce(BanUndo::bannedText(song));
    return true;
}

void AppDelegate::RateSong(const SongPtr& song) {
    if (!song || !player_)
        return;
    const bool liked = isLiked(song->like());
    const bool accepted = liked ? player_->UnrateSong(song) : player_->RateSong(song);
    if (accepted) {
        song->setLike(Value(liked ? 0 : 1));
        // A like carried out after a login may be for a song that has ended since.
        if (song == player_->currentsong())
            SwithRateSongButton(liked ? 0 : 1);
        recent_.show();
        display_.announce(liked ? kUnlikedText : kLikedText);
        return;
    }
    if (!player_->islogined()) {
        login_.showLoginSheet(LoginPurpose::Like, song);
        return;
    }
    views_.channleSelector->showBriefly(RadioNotices::whyTheLikeFailed(player_->lastanswer()));
}

// ---- Helpers -----------------------------------------------------------------------------

// As a one-notch gesture does: one channel on from the one playing, or from the one on its
// way, none past either end.
void AppDelegate::stepChannel(int delta) {
    if (!player_)
        return;
    ChannelPtr from = std::exchange(stepFromGivenUp_, nullptr);
    if (!from)
        from = player_->pendingchannel() ? player_->pendingchannel() : player_->currentchannel();
    if (const ChannelPtr to = ChannelMenu::stepFrom(channels_, from, delta))
        channelChange(to);
}

void AppDelegate::followPlayingChannel() {
    if (player_)
        channelMenu_.followPlayingChannel(channels_, player_->currentchannel());
}

void AppDelegate::showChannels() {
    channelMenu_.showChannels(channels_, playingChannel());
}

void AppDelegate::showLogin() {
    login_.showAccount(isLoggedIn(), loggedInAs());
    // Before the radio has started the login is not known yet.
    if (player_)
        memory_.keepLogin(loggedInAs());
}

// The login an earlier run kept comes after the start; a step of the player's under way
// finishes first, and the requests from the next on carry it.
void AppDelegate::takeUpKeptLogin(const UserInfoPtr& login) {
    tk::WaitLoop::shared().whenFree([this, login, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired())
            return;
        if (player_) {
            player_->AdoptLogin(login);
            return;
        }
        // The radio has not started yet: its next attempt carries the login.
        playerSetup_.login = login;
        start_.takeLogin(login);
    });
}

void AppDelegate::followLogin() {
    showLogin();
    loginLostOnRedHeart_ = !isLoggedIn() && onRedHeartChannel();
    // The red-heart channel remembered from an earlier run can play now.
    if (isLoggedIn() && channels_ && !channels_->empty() && !onRedHeartChannel() &&
        memory_.heldChannelId() == textForm(channels_->front()->channel_id()))
        changeChannelNow(channels_->front());
}

void AppDelegate::togglePlayPause() {
    if (player_) {
        if (isPlaying_)
            player_->Pause();
        else
            player_->Continue();
    }
    isPlaying_ = !isPlaying_;
    playState_.show(isPlaying_, true);
    display_.announce(isPlaying_ ? kWhilePausedText : kWhilePlayingText);
}

// The player holds a pause across songs, so a paused radio is told to go on.
void AppDelegate::showPlaying() {
    if (!isPlaying_ && player_)
        player_->Continue();
    isPlaying_ = true;
    playState_.show(isPlaying_, false);
}

// The song that plays and the play state, as the desktop's media controls show them.
void AppDelegate::tellDesktop() {
    desktop_.tellSong(player_ ? player_->currentsong() : nullptr, display_.shownLengthSeconds(),
                      isPlaying_);
}

void AppDelegate::carryOutLoginPurpose(LoginPurpose purpose, const SongPtr& song) {
    switch (purpose) {
        case LoginPurpose::RedHeartChannel:
            if (channels_ && !channels_->empty() && !onRedHeartChannel())
                changeChannelNow(channels_->front());
            break;
        case LoginPurpose::Ban:
            // A ban for a song that has ended since is entered for it; the song that
            // plays now goes on.
            if (!banSong(song) && song == player_->currentsong())
                player_->ByeSong(song);
            break;
        case LoginPurpose::Like:
            RateSong(song);
            // The song may have ended since: the band says which one was liked.
            if (song && isLiked(song->like()) && views_.channleSelector)
                views_.channleSelector->showBriefly(RadioNotices::liked(textForm(song->title())));
            break;
        case LoginPurpose::LoginOnly:
            break;
    }
}

bool AppDelegate::isLoggedIn() const {
    return player_ && player_->islogined();
}

UserInfoPtr AppDelegate::loggedInAs() const {
    return isLoggedIn() ? player_->DoubanFMAPI().userinfo() : nullptr;
}

ChannelPtr AppDelegate::playingChannel() const {
    return player_ ? player_->currentchannel() : nullptr;
}

bool AppDelegate::onRedHeartChannel() const {
    return player_ && CLumoPlayer::isRedHeartChannel(player_->currentchannel());
}

RadioStatus AppDelegate::radioStatus() const {
    RadioStatus status{slowWaitShown_,      countdown_.unreachable(), silenceCause_,
                       onRedHeartChannel(), countdown_.seconds(),     countdown_.networkCameBack()};
    status.noOutput = player_ && !player_->hasoutput();
    return status;
}

void AppDelegate::recallAtLaunch() {
    const RememberedSettings recalled = memory_.values();
    if (recalled.volumePercent) {
        volume_.recall(*recalled.volumePercent / 100.0);
    }
    memory_.recall(recalled, playerSetup_);
}

void AppDelegate::machineWillSleep() {
    if (!isPlaying_)
        return;
    playsAfterWake_ = true;
    tk::Application::sharedApplication()->sendAction(std::string(action::Pause), nullptr);
}

void AppDelegate::machineWoke() {
    // The connections of the night are dead: what was under way starts again now.
    if (player_)
        player_->MachineWoke();
    else
        networkConnected();
    if (std::exchange(playsAfterWake_, false))
        tk::Application::sharedApplication()->sendAction(std::string(action::Play), nullptr);
}

void AppDelegate::networkConnected() {
    const bool hurried = player_ ? player_->TryAgainNow() : start_.hurry();
    if (hurried)
        countdown_.networkBack();
}

std::shared_ptr<Scheduler> AppDelegate::scheduler() {
    // Without one of its own the player runs on the toolkit's timers, as the views do.
    if (!playerSetup_.scheduler)
        playerSetup_.scheduler = tk::Application::sharedApplication()->scheduler();
    return playerSetup_.scheduler;
}

}  // namespace lumo
