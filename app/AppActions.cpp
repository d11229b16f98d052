#include "app/AppActions.hpp"

#include <array>

#include "app/AppDelegate.hpp"

namespace lumo {

namespace {

using enum tk::WhileWaiting;

// Titles that change with the state (暂停 and 播放, 喜欢 and 取消喜欢) start as given here.
// While the radio waits, what needs no answer from the service (the volume, a pause or its
// end, a raise, a switch that asks nothing) is served at once: the pause holds across the
// steps the radio takes by itself; the login sheet opens at once, so that what is typed goes
// into it, and 取消 gives up a login under way. Of the rest, a toggle or a step held twice counts
// twice; a repeat of anything else asks for nothing more, and a choice held after another takes its
// place.
constexpr std::array kActions{
    AppAction{action::PlayPause, "暂停", "Space", &AppDelegate::PlayPause, AtOnce},
    AppAction{action::Play, "", "", &AppDelegate::playAction, AtOnce},
    AppAction{action::Pause, "", "", &AppDelegate::pauseAction, AtOnce},
    AppAction{action::Next, "下一首", "Right, Ctrl+Right", &AppDelegate::playNextAction, Collapses},
    AppAction{action::RateSong, "喜欢", "L", &AppDelegate::rateSongAction, Held},
    // A ban is undone only for a moment, so its key needs a modifier.
    AppAction{action::ByeSong, "不再播放", "Ctrl+B", &AppDelegate::byeSongAction, Collapses},
    AppAction{action::UndoBan, "撤销", "Ctrl+Z", &AppDelegate::undoBanAction, Collapses},
    AppAction{action::PreviousChannel, "上一个频道", "Up", &AppDelegate::previousChannelAction,
              Held},
    AppAction{action::NextChannel, "下一个频道", "Down", &AppDelegate::nextChannelAction, Held},
    AppAction{action::ChooseChannel, "", "", &AppDelegate::chooseChannelAction, Collapses},
    AppAction{action::SelectChannel, "", "", &AppDelegate::channelSelectedAction, Collapses},
    AppAction{action::VolumeUp, "增大音量", "+, =", &AppDelegate::volumeUpAction, AtOnce},
    AppAction{action::VolumeDown, "减小音量", "-", &AppDelegate::volumeDownAction, AtOnce},
    AppAction{action::SetVolume, "", "", &AppDelegate::setVolumeAction, AtOnce},
    AppAction{action::Mute, "静音", "M", &AppDelegate::muteAction, AtOnce},
    AppAction{action::LikeRecent, "", "", &AppDelegate::likeRecentAction, Held},
    AppAction{action::SleepTimer, "", "", &AppDelegate::sleepTimerAction, AtOnce},
    AppAction{action::Login, "登录…", "Ctrl+L", &AppDelegate::MenuLoginAction, AtOnce},
    AppAction{action::Logout, "退出登录", "Ctrl+Shift+L", &AppDelegate::logoutAction, Collapses},
    AppAction{action::RememberLogin, "记住登录", "", &AppDelegate::rememberLoginAction, AtOnce},
    AppAction{action::SongNotifications, "歌曲通知", "", &AppDelegate::songNotificationsAction,
              AtOnce},
    AppAction{action::LoudnessLevelling, "音量均衡", "", &AppDelegate::loudnessLevellingAction,
              AtOnce},
    AppAction{action::CloseSheet, "取消", "Escape", &AppDelegate::CloseSheetAction, AtOnce},
    AppAction{action::ConfirmLogin, "登录", "Return", &AppDelegate::LoginAction, Collapses},
    AppAction{action::Raise, "", "", &AppDelegate::raiseWindowAction, AtOnce},
    // Served at once, also in the middle of a request: nothing keeps a quit waiting.
    AppAction{action::Quit, "退出", "Ctrl+Q", nullptr, AtOnce},
};

}  // namespace

std::span<const AppAction> appActions() {
    return kActions;
}

const AppAction* findAppAction(std::string_view name) {
    for (const AppAction& entry : kActions) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

bool performAppAction(AppDelegate& controller, std::string_view name, const void* sender) {
    const AppAction* entry = findAppAction(name);
    if (!entry)
        return false;
    if (entry->perform)
        (controller.*entry->perform)(sender);
    else if (entry->name == action::Quit)
        tk::Application::sharedApplication()->terminate(sender);
    return true;
}

tk::WhileWaiting whileWaitingFor(std::string_view name) {
    const AppAction* entry = findAppAction(name);
    return entry ? entry->whileWaiting : tk::WhileWaiting::Held;
}

}  // namespace lumo
