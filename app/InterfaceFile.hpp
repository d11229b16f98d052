#pragma once

#include <optional>
#include <string>

#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/Geometry.hpp"
#include "ui/toolkit/Menu.hpp"
#include "ui/toolkit/MenuItem.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo {

class AppDelegate;

// The name of the interface file among the compiled-in resources.
inline constexpr const char* kInterfaceFileName = "MainMenu.json";

// What the interface file holds, made: the main window, the main menu, and the entries
// that the controller refers to. The interface owns the window and the menu; the
// controller only points at them, so the interface must outlive the controller's use.
struct Interface {
    tk::WindowPtr window;
    tk::Size contentSize;
    bool resizable = false;
    bool visibleAtLaunch = true;
    bool terminatesAfterLastWindowClosed = true;
    tk::MenuPtr mainMenu;
    tk::MenuItem* menuPalyPause = nullptr;          // the entry named by the outlet "MenuPalyPause"
    tk::MenuItem* menuRateSong = nullptr;           // "MenuRateSong": like or take the like back
    tk::MenuItem* menuAccount = nullptr;            // "MenuAccount": the account logged in
    tk::MenuItem* menuLogout = nullptr;             // "MenuLogout"
    tk::Menu* channelMenu = nullptr;                // "ChannelMenu": the channels, filled at launch
    tk::MenuItem* menuRememberLogin = nullptr;      // "MenuRememberLogin": 记住登录
    tk::MenuItem* menuSongNotifications = nullptr;  // "MenuSongNotifications": 歌曲通知
    tk::MenuItem* menuUndoBan = nullptr;            // "MenuUndoBan": 撤销
    tk::MenuItem* channelMenuItem = nullptr;        // the entry that opens "ChannelMenu"
    tk::MenuItem* volumeMenuItem = nullptr;         // "VolumeMenu": the entry of 音量's submenu
    tk::MenuItem* menuMute = nullptr;               // "MenuMute": 静音
    tk::Menu* recentMenu = nullptr;                 // "RecentMenu": 最近播放's submenu
    tk::Menu* sleepMenu = nullptr;                  // "SleepMenu": 定时关闭's submenu
    tk::MenuItem* sleepMenuItem = nullptr;          // the entry that opens it
    std::string delegateClass;
};

// Makes the window and the menu that the interface file's text describes. Absent, with a
// one-line reason in `error`, when the text is not a complete interface file. Needs a
// QApplication.
std::optional<Interface> makeInterface(const std::string& text, std::string* error = nullptr);

// The text of a compiled-in resource (":/resources/<name>"); absent when there is none.
std::optional<std::string> resourceText(const std::string& name);

// Connects the interface to the controller as loading an interface file does: the main
// menu goes to the application, the window and the play/pause entry to the controller,
// the controller becomes the application's delegate, and the window is shown when the
// file asks for it. The controller's launch handler runs later, from the event loop.
void connectInterface(Interface& interface, tk::Application& app, AppDelegate& controller);

}  // namespace lumo
