#pragma once

#include "app/DesktopControlsBridge.hpp"
#include "app/MainWindowViews.hpp"
#include "app/RunMemory.hpp"

namespace lumo {

class CLumoPlayer;

// The radio's own volume, in whole percents from 0 to 1: the player plays at it, the next
// run starts with it, the desktop's controls show it, and the band over the cover says it
// for a moment when it changes.
class VolumeBand {
  public:
    VolumeBand(const MainWindowViews& views, RunMemory& memory, DesktopControlsBridge& desktop)
        : views_(views), memory_(memory), desktop_(desktop) {}

    static constexpr double kVolumeStep = 0.1;

    double volume() const { return volume_; }
    // The volume an earlier run left, taken as it is; only the desktop is told.
    void recall(double volume);
    // Takes the volume, clamped, and tells everyone of it, the player when there is one. A
    // value that is not a number changes nothing.
    void set(double volume, CLumoPlayer* player);

  private:
    const MainWindowViews& views_;
    RunMemory& memory_;
    DesktopControlsBridge& desktop_;
    double volume_ = 1.0;
};

}  // namespace lumo
