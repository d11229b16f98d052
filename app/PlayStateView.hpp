#pragma once

#include "app/ControllerOutlets.hpp"
#include "app/DesktopControlsBridge.hpp"
#include "app/MainWindowViews.hpp"

namespace lumo {

// The play state as the window, the menu and the desktop show it: the pause image over the
// cover while paused, the cover's name and the play/pause entry's title naming what a click
// does next, and the desktop's media controls.
class PlayStateView {
  public:
    PlayStateView(const ControllerOutlets& outlets, const MainWindowViews& views,
                  DesktopControlsBridge& desktop)
        : outlets_(outlets), views_(views), desktop_(desktop) {}

    // The cover's name alone.
    void showCoverName(bool playing) const;
    // Everything at the play state; the menu's entry only `withMenuTitle`, since only the
    // toggle renames it.
    void show(bool playing, bool withMenuTitle) const;

  private:
    const ControllerOutlets& outlets_;
    const MainWindowViews& views_;
    DesktopControlsBridge& desktop_;
};

}  // namespace lumo
