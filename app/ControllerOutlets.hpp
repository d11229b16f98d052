#pragma once

#include "ui/toolkit/Menu.hpp"
#include "ui/toolkit/MenuItem.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo {

// Entries of the main menu that the controller keeps current; owned by the menu, and
// absent when the interface has none.
struct MenuEntries {
    tk::MenuItem* menuRateSong = nullptr;       // 喜欢 or 取消喜欢
    tk::MenuItem* menuAccount = nullptr;        // the account's e-mail, while logged in
    tk::MenuItem* menuLogout = nullptr;         // 退出登录, while logged in
    tk::Menu* channelMenu = nullptr;            // one entry per channel, the playing one checked
    tk::MenuItem* menuRememberLogin = nullptr;  // 记住登录, checked while on
    tk::MenuItem* menuSongNotifications = nullptr;  // 歌曲通知, checked while on
    tk::MenuItem* menuUndoBan = nullptr;            // 撤销, while a ban can be taken back
    tk::MenuItem* channelMenuItem = nullptr;        // 频道：<the playing channel>
    tk::MenuItem* volumeMenuItem = nullptr;         // 音量：<the volume>
    tk::MenuItem* menuMute = nullptr;               // 静音, checked while on
    tk::Menu* recentMenu = nullptr;                 // 最近播放: the songs heard before
    tk::Menu* sleepMenu = nullptr;                  // 定时关闭's choices
    tk::MenuItem* sleepMenuItem = nullptr;          // 定时关闭, with the time left
};

// What the interface file connects the controller to: the main window, the play/pause entry
// and the other menu entries. None of it is owned; the interface outlives the controller's
// use of it.
struct ControllerOutlets {
    tk::Window* window = nullptr;
    tk::MenuItem* MenuPalyPause = nullptr;
    MenuEntries menu;
};

}  // namespace lumo
