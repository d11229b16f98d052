#pragma once

#include <span>
#include <string_view>

#include "ui/toolkit/Application.hpp"

namespace lumo {

// The application's actions, each under the one name that buttons, menu entries, the login
// sheet, the desktop's media controls and the dispatch use.
namespace action {
inline constexpr std::string_view PlayPause = "PlayPause:";
inline constexpr std::string_view Play = "playAction:";
inline constexpr std::string_view Pause = "pauseAction:";
inline constexpr std::string_view Next = "playNextAction:";
inline constexpr std::string_view RateSong = "rateSongAction:";
inline constexpr std::string_view ByeSong = "byeSongAction:";
inline constexpr std::string_view UndoBan = "undoBanAction:";
inline constexpr std::string_view PreviousChannel = "previousChannelAction:";
inline constexpr std::string_view NextChannel = "nextChannelAction:";
inline constexpr std::string_view ChooseChannel = "chooseChannelAction:";
inline constexpr std::string_view SelectChannel = "channelSelectedAction:";
inline constexpr std::string_view VolumeUp = "volumeUpAction:";
inline constexpr std::string_view VolumeDown = "volumeDownAction:";
inline constexpr std::string_view SetVolume = "setVolumeAction:";
inline constexpr std::string_view Mute = "muteAction:";
inline constexpr std::string_view LikeRecent = "likeRecentAction:";
inline constexpr std::string_view SleepTimer = "sleepTimerAction:";
inline constexpr std::string_view Login = "MenuLoginAction:";
inline constexpr std::string_view Logout = "logoutAction:";
inline constexpr std::string_view RememberLogin = "rememberLoginAction:";
inline constexpr std::string_view SongNotifications = "songNotificationsAction:";
inline constexpr std::string_view LoudnessLevelling = "loudnessLevellingAction:";
inline constexpr std::string_view CloseSheet = "CloseSheetAction:";
inline constexpr std::string_view ConfirmLogin = "LoginAction:";
inline constexpr std::string_view Raise = "raiseWindowAction:";
inline constexpr std::string_view Quit = "terminate:";
}  // namespace action

// The actions, one each; the controller carries each out.
enum class AppActionId {
    PlayPause,
    Play,
    Pause,
    Next,
    RateSong,
    ByeSong,
    UndoBan,
    PreviousChannel,
    NextChannel,
    ChooseChannel,
    SelectChannel,
    VolumeUp,
    VolumeDown,
    SetVolume,
    Mute,
    LikeRecent,
    SleepTimer,
    Login,
    Logout,
    RememberLogin,
    SongNotifications,
    LoudnessLevelling,
    CloseSheet,
    ConfirmLogin,
    Raise,
    Quit,
};

// One row of the table: the action, its name, its title where it is shown (a menu entry, a
// button's tooltip), the keys that send it (Qt's portable text, separated by ", "), and how
// it is carried out when it arrives while the radio waits for the service.
struct AppAction {
    AppActionId id;
    std::string_view name;
    std::string_view title;
    std::string_view shortcuts;
    tk::WhileWaiting whileWaiting;
};

std::span<const AppAction> appActions();
// The row of that name, or null.
const AppAction* findAppAction(std::string_view name);
// How the action of that name is carried out while the radio waits; one the table does not
// hold is held.
tk::WhileWaiting whileWaitingFor(std::string_view name);

}  // namespace lumo
