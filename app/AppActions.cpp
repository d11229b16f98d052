#include "app/AppActions.hpp"

#include <array>

namespace lumo {

namespace {

using enum tk::WhileWaiting;
using Id = AppActionId;

// Titles that change with the state (暂停 and 播放, 喜欢 and 取消喜欢) start as given here.
// While the radio waits, what needs no answer from the service (the volume, a pause or its
// end, a raise, a switch that asks nothing) is served at once: the pause holds across the
// steps the radio takes by itself; the login sheet opens at once, so that what is typed goes
// into it, and 取消 gives up a login under way. Of the rest, a toggle or a step held twice counts
// twice; a repeat of anything else asks for nothing more, and a choice held after another takes its
// place.
constexpr std::array kActions{
    AppAction{Id::PlayPause, action::PlayPause, "暂停", "Space", AtOnce},
    AppAction{Id::Play, action::Play, "", "", AtOnce},
    AppAction{Id::Pause, action::Pause, "", "", AtOnce},
    AppAction{Id::Next, action::Next, "下一首", "Right, Ctrl+Right", Collapses},
    AppAction{Id::RateSong, action::RateSong, "喜欢", "L", Held},
    // A ban is undone only for a moment, so its key needs a modifier.
    AppAction{Id::ByeSong, action::ByeSong, "不再播放", "Ctrl+B", Collapses},
    AppAction{Id::UndoBan, action::UndoBan, "撤销", "Ctrl+Z", Collapses},
    AppAction{Id::PreviousChannel, action::PreviousChannel, "上一个频道", "Up", Held},
    AppAction{Id::NextChannel, action::NextChannel, "下一个频道", "Down", Held},
    AppAction{Id::ChooseChannel, action::ChooseChannel, "", "", Collapses},
    AppAction{Id::SelectChannel, action::SelectChannel, "", "", Collapses},
    AppAction{Id::VolumeUp, action::VolumeUp, "增大音量", "+, =", AtOnce},
    AppAction{Id::VolumeDown, action::VolumeDown, "减小音量", "-", AtOnce},
    AppAction{Id::SetVolume, action::SetVolume, "", "", AtOnce},
    AppAction{Id::Mute, action::Mute, "静音", "M", AtOnce},
    AppAction{Id::LikeRecent, action::LikeRecent, "", "", Held},
    AppAction{Id::SleepTimer, action::SleepTimer, "", "", AtOnce},
    AppAction{Id::Login, action::Login, "登录…", "Ctrl+L", AtOnce},
    AppAction{Id::Logout, action::Logout, "退出登录", "Ctrl+Shift+L", Collapses},
    AppAction{Id::RememberLogin, action::RememberLogin, "记住登录", "", Collapses},
    AppAction{Id::SongNotifications, action::SongNotifications, "歌曲通知", "", AtOnce},
    AppAction{Id::LoudnessLevelling, action::LoudnessLevelling, "音量均衡", "", AtOnce},
    AppAction{Id::CloseSheet, action::CloseSheet, "取消", "Escape", AtOnce},
    AppAction{Id::ConfirmLogin, action::ConfirmLogin, "登录", "Return", Collapses},
    AppAction{Id::Raise, action::Raise, "", "", AtOnce},
    // Served at once, also in the middle of a request: nothing keeps a quit waiting.
    AppAction{Id::Quit, action::Quit, "退出", "Ctrl+Q", AtOnce},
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

tk::WhileWaiting whileWaitingFor(std::string_view name) {
    const AppAction* entry = findAppAction(name);
    return entry ? entry->whileWaiting : tk::WhileWaiting::Held;
}

}  // namespace lumo
