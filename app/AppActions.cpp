#include "app/AppActions.hpp"

#include <array>

#include "app/AppDelegate.hpp"

namespace lumo {

namespace {

// Titles that change with the state (暂停 and 播放, 喜欢 and 取消喜欢) start as given here.
constexpr std::array kActions{
    AppAction{action::PlayPause, "暂停", "Space", &AppDelegate::PlayPause},
    AppAction{action::Next, "下一首", "Right, Ctrl+Right", &AppDelegate::playNextAction},
    AppAction{action::RateSong, "喜欢", "L", &AppDelegate::rateSongAction},
    // A ban cannot be undone, so its key needs a modifier.
    AppAction{action::ByeSong, "不再播放", "Ctrl+B", &AppDelegate::byeSongAction},
    AppAction{action::PreviousChannel, "上一个频道", "Up", &AppDelegate::previousChannelAction},
    AppAction{action::NextChannel, "下一个频道", "Down", &AppDelegate::nextChannelAction},
    AppAction{action::ChooseChannel, "", "", &AppDelegate::chooseChannelAction},
    AppAction{action::VolumeUp, "增大音量", "+, =", &AppDelegate::volumeUpAction},
    AppAction{action::VolumeDown, "减小音量", "-", &AppDelegate::volumeDownAction},
    AppAction{action::Login, "登录…", "Ctrl+L", &AppDelegate::MenuLoginAction},
    AppAction{action::Logout, "退出登录", "Ctrl+Shift+L", &AppDelegate::logoutAction},
    AppAction{action::RememberLogin, "记住登录", "", &AppDelegate::rememberLoginAction},
    AppAction{action::SongNotifications, "歌曲通知", "", &AppDelegate::songNotificationsAction},
    AppAction{action::CloseSheet, "取消", "Escape", &AppDelegate::CloseSheetAction},
    AppAction{action::ConfirmLogin, "确定", "Return", &AppDelegate::LoginAction},
    AppAction{action::Quit, "退出", "Ctrl+Q", nullptr},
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

}  // namespace lumo
