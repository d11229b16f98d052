#pragma once

#include "ui/toolkit/Geometry.hpp"

// Who the program is to the desktop, and the size of its one window. The interface file
// (resources/MainMenu.json) gives the window the same size and title, which its test checks.
namespace lumo::identity {

// The program's name: its command, its settings folder, its window's title until a song
// plays, its name on the session bus and in the desktop's notices.
inline constexpr const char* kName = "lumo";
// The desktop entry's name without ".desktop" (Wayland desktops find the icon through it),
// which also begins the names the program files things under (its keyring schema).
inline constexpr const char* kDesktopId = "fm.lumo.lumo";
// The icon's name in the icon theme; among the compiled-in images it is "lumo.png".
inline constexpr const char* kIconName = "lumo";
// The main window's size, in points.
inline constexpr tk::Size kWindowSize{400, 260};

}  // namespace lumo::identity
