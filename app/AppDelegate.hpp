#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ShownLength.hpp"
#include "foundation/Backoff.hpp"
#include "foundation/KeyValueObserving.hpp"
#include "foundation/Scheduler.hpp"
#include "model/CChannel.hpp"
#include "model/CSong.hpp"
#include "model/SongValues.hpp"
#include "model/Value.hpp"
#include "player/CLumoPlayer.hpp"
#include "ui/CLumoLoginWindow.hpp"
#include "ui/XRChannleSelector.hpp"
#include "ui/XRProgressBar.hpp"
#include "ui/toolkit/Announcer.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/Button.hpp"
#include "ui/toolkit/Image.hpp"
#include "ui/toolkit/ImageDownload.hpp"
#include "ui/toolkit/ImageView.hpp"
#include "ui/toolkit/Menu.hpp"
#include "ui/toolkit/MenuItem.hpp"
#include "ui/toolkit/TextField.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo {

class LoginKeeper;
class MprisService;
class SettingsStore;
class SongNotifier;

// The text of a whole number of seconds: minutes and seconds, each at least two digits,
// joined by a colon. Minutes have no upper bound: 6000 gives "100:00".
std::string TimeText(int32_t seconds);
// The time text of a length, or "--:--" for a length not known.
std::string LengthText(std::optional<int64_t> seconds);

// The main window's frame on a screen of that frame: centred horizontally, its centre 50
// points above the screen's middle, the origin truncated toward zero. No screen counts as
// a screen of zero size.
tk::Rect MainWindowFrame(const std::optional<tk::Rect>& screenFrame);

// The cover address of a song's picture address: every "mpic" becomes "lpic". Absent when
// the song has no picture address.
std::optional<std::string> CoverAddress(const MaybeValue& picture);

// The application's one controller: it owns the main window's views and keeps them
// current with the song that plays.
class AppDelegate : public tk::ApplicationDelegate, public KeyValueObserver {
  public:
    AppDelegate();
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // ---- Main window and song display ----------------------------------------------

    // The main window, owned by whoever loaded the interface; the controller only refers
    // to it.
    tk::Window* window() const { return window_; }
    void setWindow(tk::Window* window) { window_ = window; }

    // Lays out the ten views of the main window and gives it the default background.
    // RateButtonImage must be loaded before. Always true.
    bool initUserInterface();
    // Shows a new song: texts, times, progress bar and like button at once; the default
    // background until the song's cover has arrived, and then the background and the icon
    // composed from it. A null song shows empty texts and the default background.
    void UpdateUIBySong(SongPtr song);
    // 0 shows RateButtonImage, 1 UnrateButtonImage; any other value changes nothing.
    void SwithRateSongButton(int32_t isRated);
    // The elapsed-time label and the progress bar at the player's current time.
    void UpdatePlayTime(std::optional<int64_t> currenttime);

    // The window's background: the pattern of a canvas composed from the picture (which
    // may be absent).
    void UpdateAppBackground(const tk::ImagePtr& picture);
    // The window's background composed from the default picture.
    void ShowDefaultBackground();
    // The application's icon: a round canvas composed from the picture (may be absent).
    void UpdateAppIcon(const tk::ImagePtr& picture);

    // Seams: where the main screen's frame and a song's cover come from. By default the
    // toolkit's main screen and a capped HTTP(S) download; either way the cover is fetched
    // on a thread of its own.
    std::function<std::optional<tk::Rect>()> mainScreenFrame;
    std::function<tk::ImagePtr(const std::string& url)> loadCover;

    // The main window's views; the window's content view holds them too. The next and ban
    // buttons are held by the content view alone.
    tk::ImageViewPtr playButtonView;
    XRChannleSelectorPtr channleSelector;
    tk::ButtonPtr rateSongButton;
    tk::ImagePtr RateButtonImage;    // "rateSongButton.png" at 22 x 22: not liked
    tk::ImagePtr UnrateButtonImage;  // "unratesongbutton.png" at 22 x 22: liked
    tk::TextFieldPtr songArtist;
    tk::TextFieldPtr songTitle;
    tk::TextFieldPtr songCurrentPlayTime;
    tk::TextFieldPtr songTotleTime;
    XRProgressBarPtr progressBar;

    // ---- Application controller: launch, actions, change handler, player, login ----
    // (declared and defined in AppDelegate.cpp's part of the class)

    void applicationDidFinishLaunching() override;
    // Brings the main window back when none is visible.
    bool applicationShouldHandleReopen(tk::Application* sender, bool hasVisibleWindows) override;
    void applicationWillTerminate() override;
    // Performs one of the actions below by its name ("PlayPause:"), or the application's
    // own "terminate:".
    bool tryToPerform(const std::string& action, const void* sender) override;
    // What tells screen readers of a status; null before the window is laid out.
    const tk::Announcer* announcer() const { return announcer_.get(); }
    // As the action table says (app/AppActions.hpp).
    tk::WhileWaiting whileWaiting(const std::string& action) override;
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
    // Another start of the program asks for the window.
    void raiseWindowAction(const void* sender);
    // Forgets the login: the next like, ban or red-heart channel asks again.
    void logoutAction(const void* sender);
    // The two switches of the menu: 记住登录 keeps the login in the desktop's keyring
    // between runs, 歌曲通知 tells the desktop of each new song while the window is covered.
    void rememberLoginAction(const void* sender);
    void songNotificationsAction(const void* sender);

    // The radio's own volume, clamped to 0 to 1; it lasts for the run. A value that is not a
    // number changes nothing.
    void setVolume(double volume);
    double volume() const { return volume_; }
    static constexpr double kVolumeStep = 0.1;

    // Switches to the channel, or asks for a login first for the red-heart channel. The
    // channel already playing (the same record) changes nothing.
    void channelChange(const ChannelPtr& channel);
    // Likes the song, or takes its like back; the song and the heart change only when the
    // service accepted. A login the service refused asks for a login again, for this song.
    void RateSong(const SongPtr& song);
    CLumoLoginWindowPtr CreateLoginWindow();

    // The play/pause entry of the main menu, owned by the menu; the controller only refers
    // to it.
    tk::MenuItem* MenuPalyPause() const { return MenuPalyPause_; }
    void setMenuPalyPause(tk::MenuItem* item) { MenuPalyPause_ = item; }

    // The desktop's media controls, told what plays; not owned, and absent in tests.
    MprisService* desktopControls = nullptr;
    // What the radio remembers from one run to the next (volume, channel, the switches), the
    // keeper of the login between runs, and the notices of new songs; not owned, set before
    // the launch handler runs. Absent (in tests), nothing is remembered, kept or told.
    SettingsStore* settings = nullptr;
    LoginKeeper* loginKeeper = nullptr;
    SongNotifier* songNotifier = nullptr;

    // Entries of the main menu that the controller keeps current; owned by the menu, and
    // absent when the interface has none.
    tk::MenuItem* menuRateSong = nullptr;       // 喜欢 or 取消喜欢
    tk::MenuItem* menuAccount = nullptr;        // the account's e-mail, while logged in
    tk::MenuItem* menuLogout = nullptr;         // 退出登录, while logged in
    tk::Menu* channelMenu = nullptr;            // one entry per channel, the playing one checked
    tk::MenuItem* menuRememberLogin = nullptr;  // 记住登录, checked while on
    tk::MenuItem* menuSongNotifications = nullptr;  // 歌曲通知, checked while on

    // What the player is made of at launch: the service address, the media player and the
    // timers. Set before the launch handler runs.
    PlayerSetup playerSetup;

    // Login purposes: what a successful login carries out.
    static constexpr int32_t kLoginForRedHeartChannel = 0;
    static constexpr int32_t kLoginForBan = 1;
    static constexpr int32_t kLoginForLike = 2;
    static constexpr int32_t kLoginOnly = 3;

    ChannelListPtr channels;  // the player's list, red-heart first; null without a player
    std::shared_ptr<CLumoPlayer> player;  // null when the player could not start
    bool isPlaying = false;               // the controller's own play state
    CLumoLoginWindowPtr loginwindow;      // the sheet made last; null before the first
    int32_t loginaction = kLoginOnly;
    SongPtr loginsong;  // the song a like or a ban was asked on, which the login carries out

  private:
    // Texts that more than one view shows. The play/pause entry and the cover name what a
    // click does next; the like entry and button what choosing them does.
    static constexpr const char* kWhilePlayingText = "暂停";
    static constexpr const char* kWhilePausedText = "播放";
    static constexpr const char* kUnrateText = "取消喜欢";
    // The named image at that size.
    static tk::ImagePtr namedImageOfSize(const char* name, tk::Size size);

    void stepChannel(int delta);
    void followPlayingChannel();
    void showChannels();
    void showLogin();
    void showWindowTitle();
    void showBackground(tk::ImagePtr canvas);
    void startRadio();
    void scheduleStartRetry();
    void startCountdown(std::chrono::milliseconds delay);
    void stopCountdown();
    void showTextLines();
    // Screen readers hear a status (正在连接…, 无法连接电台服务 and when it tries again) once,
    // when it appears on the title line.
    void announceStatus(const std::string& title, const std::string& detail);
    // The playing channel's name: the window's description, and the band's while the pointer
    // rests on the cover.
    void showPlayingChannel();
    // The heart and the ban, on the window and in the menu, act on a song: without one they
    // are disabled.
    void enableSongActions(bool enabled);
    void showCover(const SongPtr& song, tk::ImagePtr cover);
    std::shared_ptr<Scheduler> scheduler();
    void tellDesktop();
    void togglePlayPause();
    void showPlaying();
    // The cover's name and tooltip: what a click on it does next.
    void showPlayState();
    void showLoginSheet(int32_t purpose, SongPtr song = nullptr);
    // Changes to the channel; when its playlist does not come, the band says why and the
    // playing channel stays.
    bool changeChannelNow(const ChannelPtr& channel);
    // The login began or ended: the menu follows, and the band says why when the radio
    // leaves the red-heart channel for it.
    void followLogin();
    // The total time and the progress bar's scale, from shownLength_.
    void showLength();
    bool onRedHeartChannel() const;
    void carryOutLoginPurpose();
    bool isLoggedIn() const;
    // What an earlier run left, taken up at launch; what this one leaves for the next.
    void recallAtLaunch();
    void rememberChannel();
    void keepLogin();
    void showSwitches();

    // Ends the controller's observations when it goes, so that a player or selector that
    // outlives it never calls a destroyed observer. Declared after the player and the
    // selector, so that it goes before them.
    struct Observations {
        KeyValueObserver* observer = nullptr;
        std::vector<std::weak_ptr<KeyValueObservable>> observed;
        ~Observations();
    };

    tk::MenuItem* MenuPalyPause_ = nullptr;  // not owned
    Observations observations_;

    SongPtr shownSong_;                // the song the window shows, null for none
    tk::ImageDownload coverDownload_;  // the shown song's cover, on its way
    // The default background, composed once: every song change shows it until the song's
    // cover has come.
    tk::ImagePtr defaultBackground_;
    bool slowWaitShown_ = false;       // the title line says that the radio waits for the service
    std::optional<int> retrySeconds_;  // while nothing plays: seconds to the next attempt
    PlaylistOutcome silenceCause_ = PlaylistOutcome::noAnswer;  // why, while retrySeconds_
    bool loginLostOnRedHeart_ = false;  // the next channel change is the radio leaving it
    ShownLength shownLength_;           // of shownSong_
    // While nothing plays: the service could not be reached at the last attempt; it stays
    // said while the next attempt is under way.
    bool unreachableShown_ = false;
    // The radio being started: what came of earlier attempts is kept in it. Null once it
    // plays, as `player`.
    std::shared_ptr<CLumoPlayer> startingPlayer_;
    TimerId countdownTimer_ = 0;
    TimerId startRetryTimer_ = 0;  // the next attempt to start the radio
    Backoff startBackoff_;
    double volume_ = 1.0;
    std::vector<std::shared_ptr<tk::MenuItem>> channelItems_;  // in channelMenu, in order
    std::unique_ptr<tk::Announcer> announcer_;  // in the main window, once it is laid out
    std::string announcedStatus_;               // the status heard last, until a song shows

  private:
    tk::Window* window_ = nullptr;  // not owned
};

}  // namespace lumo
