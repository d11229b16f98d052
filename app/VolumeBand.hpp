#pragma once

#include <string>

#include "app/ControllerOutlets.hpp"
#include "app/DesktopControlsBridge.hpp"
#include "app/MainWindowViews.hpp"
#include "app/RunMemory.hpp"

namespace lumo {

class CLumoPlayer;

// The radio's own volume, in whole percents from 0 to 1: the player plays at it, the next
// run starts with it, the desktop's controls show it, the menu's 音量 entry names it, and the
// band over the cover says it for a moment when it changes. 静音 silences the radio for the
// run without changing the volume; a change of the volume lifts it.
class VolumeBand {
  public:
    VolumeBand(const ControllerOutlets& outlets, const MainWindowViews& views, RunMemory& memory,
               DesktopControlsBridge& desktop)
        : outlets_(outlets), views_(views), memory_(memory), desktop_(desktop) {}

    static constexpr double kVolumeStep = 0.1;

    double volume() const { return volume_; }
    // The volume an earlier run left, taken as it is; only the desktop is told.
    void recall(double volume);
    // Takes the volume, clamped, and tells everyone of it, the player when there is one. A
    // value that is not a number changes nothing.
    void set(double volume, CLumoPlayer* player);
    void toggleMute(CLumoPlayer* player);
    bool muted() const { return muted_; }
    // The menu's 音量 entry and 静音, as the volume and the mute are.
    void showInMenu();

  private:
    void tellBand(const std::string& text);

    const ControllerOutlets& outlets_;
    const MainWindowViews& views_;
    RunMemory& memory_;
    DesktopControlsBridge& desktop_;
    double volume_ = 1.0;
    bool muted_ = false;
};

}  // namespace lumo
