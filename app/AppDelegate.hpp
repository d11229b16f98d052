#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/BanUndo.hpp"
#include "app/ChannelMenu.hpp"
#include "app/ControllerOutlets.hpp"
#include "app/DesktopControlsBridge.hpp"
#include "app/LoginFlow.hpp"
#include "app/MachineWatch.hpp"
#include "app/MainWindowViews.hpp"
#include "app/ObservationList.hpp"
#include "app/PlayStateView.hpp"
#include "app/RadioStart.hpp"
#include "app/RecentSongs.hpp"
#include "app/RetryCountdown.hpp"
#include "app/RunMemory.hpp"
#include "app/SleepTimer.hpp"
#include "app/SongDisplay.hpp"
#include "app/VolumeBand.hpp"
#include "foundation/KeyValueObserving.hpp"
#include "foundation/Scheduler.hpp"
#include "model/CChannel.hpp"
#include "model/CSong.hpp"
#include "player/CLumoPlayer.hpp"
#include "ui/CLumoLoginWindow.hpp"
#include "ui/toolkit/Announcer.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/Image.hpp"
#include "ui/toolkit/MenuItem.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo {

class LoginKeeper;
class MprisService;
class SettingsStore;
class SongNotifier;

// The application's one controller: it starts the radio, turns every action into player
// operations, and hands each of its other jobs to a part of its own: the song display, the
// login flow, the channel menu, the volume band, the start of the radio and its retry
// countdown, the desktop's media controls and what one run leaves for the next.
class AppDelegate : public tk::ApplicationDelegate, public KeyValueObserver {
  public:
    AppDelegate();
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // ---- What the interface and the entry point connect, before the launch handler ----

    // The main window and the menu's entries, owned by whoever loaded the interface; the
    // controller only refers to them.
    tk::Window* window() const { return outlets_.window; }
    void setWindow(tk::Window* window) { outlets_.window = window; }
    tk::MenuItem* MenuPalyPause() const { return outlets_.MenuPalyPause; }
    void setMenuPalyPause(tk::MenuItem* item) { outlets_.MenuPalyPause = item; }
    void setMenuEntries(const MenuEntries& entries) { outlets_.menu = entries; }
    // What the player is made of at launch: the service address, the media player and the
    // timers.
    void setPlayerSetup(PlayerSetup setup) { playerSetup_ = std::move(setup); }
    // After the setup and the memory, before the window is built: the channels and the first
    // playlist are asked for now, and the launch handler takes their answers. A login kept
    // from the last run is not waited for: the player takes it up when the keyring answers.
    void sendStartRequests();
    // The desktop's media controls, told what plays; not owned, and absent in tests.
    void setDesktopControls(MprisService* controls) { desktop_.setDesktopControls(controls); }
    // What the radio remembers from one run to the next (volume, channel, the switches), the
    // keeper of the login between runs, and the notices of new songs; not owned. Absent (in
    // tests), nothing is remembered, kept or told.
    void setMemory(SettingsStore* settings, LoginKeeper* loginKeeper, SongNotifier* notifier) {
        memory_.connect(settings, loginKeeper, notifier);
    }
    // Seams: where the main screen's frame and a song's cover come from. By default the
    // toolkit's main screen and a capped HTTP(S) download; either way the cover is fetched
    // on a thread of its own.
    void setMainScreenFrame(std::function<std::optional<tk::Rect>()> frame) {
        mainScreenFrame_ = std::move(frame);
    }
    void setLoadCover(std::function<tk::ImagePtr(const std::string& url)> load) {
        display_.setLoadCover(std::move(load));
    }
    // The like button's two images, as the launch handler loads them.
    void setRateButtonImages(tk::ImagePtr rate, tk::ImagePtr unrate) {
        display_.setRateButtonImages(std::move(rate), std::move(unrate));
    }

    // ---- Main window and song display ----------------------------------------------

    // Lays out the ten views of the main window and gives it the default background.
    // RateButtonImage must be loaded before. Always true.
    bool initUserInterface();
    // Shows a new song: texts, times, progress bar and like button at once; the default
    // background until the song's cover has arrived, and then the background and the icon
    // composed from it. A null song shows empty texts and the default background.
    void UpdateUIBySong(SongPtr song) { display_.UpdateUIBySong(std::move(song)); }
    // The song that follows: its cover comes with its audio (see SongDisplay::coverAhead).
    void coverAhead(const SongPtr& next) { display_.coverAhead(next); }
    // 0 shows RateButtonImage, 1 UnrateButtonImage; any other value changes nothing.
    void SwithRateSongButton(int32_t isRated) { display_.SwithRateSongButton(isRated); }
    // The elapsed-time label and the progress bar at the player's current time.
    void UpdatePlayTime(std::optional<int64_t> currenttime) {
        display_.UpdatePlayTime(currenttime);
    }
    void UpdateAppBackground(const tk::ImagePtr& picture) {
        display_.artwork().UpdateAppBackground(picture);
    }

    // The main window's views, null until it is laid out. The next and ban buttons are held
    // by the window's content view alone.
    const tk::ImageViewPtr& playButtonView() const { return views_.playButtonView; }
    const XRChannleSelectorPtr& channleSelector() const { return views_.channleSelector; }
    const tk::ButtonPtr& rateSongButton() const { return views_.rateSongButton; }
    const tk::ImagePtr& RateButtonImage() const { return display_.RateButtonImage(); }
    const tk::ImagePtr& UnrateButtonImage() const { return display_.UnrateButtonImage(); }
    const tk::TextFieldPtr& songArtist() const { return views_.songArtist; }
    const tk::TextFieldPtr& songTitle() const { return views_.songTitle; }
    const tk::TextFieldPtr& songCurrentPlayTime() const { return views_.songCurrentPlayTime; }
    const tk::TextFieldPtr& songTotleTime() const { return views_.songTotleTime; }
    const XRProgressBarPtr& progressBar() const { return views_.progressBar; }
    // The band that tells a ban and takes it back; null before the window is laid out.
    const UndoBandPtr& banBand() const { return banUndo_.band(); }
    // What tells screen readers of a status; null before the window is laid out.
    const tk::Announcer* announcer() const { return display_.announcer(); }

    // ---- Application controller: launch, actions, change handler, player, login ----

    void applicationDidFinishLaunching() override;
    // Brings the main window back when none is visible.
    bool applicationShouldHandleReopen(tk::Application* sender, bool hasVisibleWindows) override;
    void applicationWillTerminate() override;
    // Performs one of the actions below by its name ("PlayPause:"), or the application's
    // own "terminate:".
    bool tryToPerform(const std::string& action, const void* sender) override;
    // As the action table says (app/AppActions.hpp).
    tk::WhileWaiting whileWaiting(const std::string& action) override;
    // A channel chosen while another channel's playlist waits gives that request up: the
    // later choice wins.
    void actionHeld(const std::string& action) override;
    // Dispatches on the key alone and reads every value afresh from the player or selector.
    void observeValueForKeyPath(const std::string& keyPath, const KeyValueObservable* object,
                                const KeyValueChange& change, const std::string& context) override;

    // Actions (app/AppActions.hpp names them); the sender is not used, except by
    // chooseChannelAction, whose sender is the channel entry of the menu (a tk::MenuItem
    // whose tag is the channel's index), and setVolumeAction, whose sender is the volume
    // (a double).
    void PlayPause(const void* sender);
    // Play plays and Pause pauses, whatever the radio does when they run.
    void playAction(const void* sender);
    void pauseAction(const void* sender);
    void MenuLoginAction(const void* sender);
    void rateSongAction(const void* sender);
    void playNextAction(const void* sender);
    void byeSongAction(const void* sender);
    // Takes the ban made last back while the band still offers it.
    void undoBanAction(const void* sender);
    void CloseSheetAction(const void* sender);
    void LoginAction(const void* sender);
    void previousChannelAction(const void* sender);
    void nextChannelAction(const void* sender);
    void chooseChannelAction(const void* sender);
    // The channel the selector's gesture ended on, as the selector says when this runs.
    void channelSelectedAction(const void* sender);
    void volumeUpAction(const void* sender);
    void volumeDownAction(const void* sender);
    void setVolumeAction(const void* sender);
    // Silences the radio, or lifts that; a change of the volume lifts it too.
    void muteAction(const void* sender);
    // Likes a song of 最近播放, or takes its like back; its sender is the entry (a
    // tk::MenuItem whose tag is the song's place in the list).
    void likeRecentAction(const void* sender);
    // 定时关闭: its sender is the entry chosen (a tk::MenuItem whose tag is the minutes,
    // SleepTimer::kAtSongEnd or SleepTimer::kCancel).
    void sleepTimerAction(const void* sender);
    const SleepTimer& sleepTimer() const { return sleep_; }
    // The songs heard before the one that plays, newest first.
    const std::vector<SongPtr>& recentSongs() const { return recent_.songs(); }
    // Another start of the program asks for the window.
    void raiseWindowAction(const void* sender);
    // Forgets the login: the next like, ban or red-heart channel asks again.
    void logoutAction(const void* sender);
    // The two switches of the menu: 记住登录 keeps the login in the desktop's keyring
    // between runs, 歌曲通知 tells the desktop of each new song while the window is covered.
    void rememberLoginAction(const void* sender);
    void songNotificationsAction(const void* sender);
    // 音量均衡: every song at one loudness, from the next song on.
    void loudnessLevellingAction(const void* sender);

    // The radio's own volume, clamped to 0 to 1; it lasts for the run. A value that is not a
    // number changes nothing.
    void setVolume(double volume);
    double volume() const { return volume_.volume(); }

    // What the machine tells (app/MachineWatch): before sleep the radio pauses as the user's
    // pause does, and after it plays on if it played; a network connected again ends the
    // wait before the next attempt at the service.
    void machineWillSleep();
    void machineWoke();
    void networkConnected();

    // Switches to the channel, or asks for a login first for the red-heart channel. The
    // channel already playing (the same record) changes nothing.
    void channelChange(const ChannelPtr& channel);
    // Likes the song, or takes its like back; the song and the heart change only when the
    // service accepted. A login the service refused asks for a login again, for this song.
    void RateSong(const SongPtr& song);

    // The player's list, red-heart first; null without a player.
    const ChannelListPtr& channels() const { return channels_; }
    // The one player; null while it could not start.
    const std::shared_ptr<CLumoPlayer>& player() const { return player_; }
    // The controller's own play state.
    bool isPlaying() const { return isPlaying_; }
    // The login sheet made last (null before the first), what the login is for, and the
    // song a like or a ban was asked on.
    const CLumoLoginWindowPtr& loginwindow() const { return login_.loginwindow(); }
    LoginPurpose loginaction() const { return login_.loginaction(); }
    const SongPtr& loginsong() const { return login_.loginsong(); }

  private:
    // This waits for the service: the channels and the first playlist.
    void startRadio();
    void observePlayer();
    void stepChannel(int delta);
    void followPlayingChannel();
    void showChannels();
    // The account's e-mail and the way out, while logged in; the keyring follows.
    void showLogin();
    void togglePlayPause();
    // The play state after a song change the user asked for; the menu's title stays.
    void showPlaying();
    void tellDesktop();
    // Changes to the channel; when its playlist does not come, the band says why and the
    // playing channel stays.
    bool changeChannelNow(const ChannelPtr& channel);
    // Bans the song, the band offering to take it back; false when the player held no ban.
    bool banSong(const SongPtr& song);
    // The login began or ended: the menu follows, and the band says why when the radio
    // leaves the red-heart channel for it.
    void followLogin();
    void takeUpKeptLogin(const UserInfoPtr& login);
    void carryOutLoginPurpose(LoginPurpose purpose, const SongPtr& song);
    bool onRedHeartChannel() const;
    bool isLoggedIn() const;
    UserInfoPtr loggedInAs() const;
    ChannelPtr playingChannel() const;
    RadioStatus radioStatus() const;
    // What an earlier run left, taken up at launch.
    void recallAtLaunch();
    std::shared_ptr<Scheduler> scheduler();

    ControllerOutlets outlets_;
    MainWindowViews views_;
    PlayerSetup playerSetup_;
    std::function<std::optional<tk::Rect>()> mainScreenFrame_;
    ChannelListPtr channels_;
    std::shared_ptr<CLumoPlayer> player_;
    // Declared after the player and the selector, so that it ends the observations before
    // they go.
    ObservationList observations_{this};

    bool isPlaying_ = false;
    bool slowWaitShown_ = false;  // the title line says that the radio waits for the service
    PlaylistOutcome silenceCause_ = PlaylistOutcome::noAnswer;  // why nothing plays, while so
    bool loginLostOnRedHeart_ = false;  // the next channel change is the radio leaving it
    ChannelPtr channelAsked_;           // while its playlist is asked for
    bool channelGivenUp_ = false;       // a later choice gave that request up
    ChannelPtr stepFromGivenUp_;        // the channel given up, which a held step goes on from
    bool bandQuiet_ = false;            // what the band shows now is not for screen readers

    SongDisplay display_{outlets_, views_};
    LoginFlow login_;
    ChannelMenu channelMenu_{outlets_, views_};
    RetryCountdown countdown_;
    RadioStart start_;
    DesktopControlsBridge desktop_;
    RunMemory memory_{outlets_};
    VolumeBand volume_{outlets_, views_, memory_, desktop_};
    PlayStateView playState_{outlets_, views_, desktop_};
    bool playsAfterWake_ = false;  // the radio paused for the machine's sleep
    // Work held for after a wait looks here first: the controller may have gone since.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<MachineWatch> machine_;  // from launch on
    RecentSongs recent_;
    SleepTimer sleep_{
        [this](double share) {
            if (player_)
                player_->setVolume((volume_.muted() ? 0.0 : volume_.volume()) * share);
        },
        [this] { pauseAction(nullptr); },
        [this](const std::string& text) {
            if (views_.channleSelector)
                views_.channleSelector->showBriefly(text);
        }};
    BanUndo banUndo_{[this] {
                         if (player_)
                             player_->ReportHeldBan();
                     },
                     [this] {
                         if (player_ && player_->TakeBackBan())
                             showPlaying();
                     }};
};

}  // namespace lumo
