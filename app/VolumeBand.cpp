/*
 * Hands one volume on to its listeners: set() rounds and clamps it first, while recall() stores it
 * untouched.
 */
#include "app/VolumeBand.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "player/CLumoPlayer.hpp"

namespace lumo {

namespace {

constexpr const char* kVolumeFormat = "音量 %d%%";

}  // namespace

void VolumeBand::recall(double volume) {
    volume_ = volume;
    desktop_.tellVolume(volume_);
}

void VolumeBand::set(double volume, CLumoPlayer* player) {
    if (std::isnan(volume))
        return;
    // Whole percents, so that steps up and down meet again.
    volume_ = std::clamp(std::round(volume * 100) / 100, 0.0, 1.0);
    memory_.rememberVolume(volume_);
    if (player)
        player->setVolume(volume_);
    desktop_.tellVolume(volume_);
    if (!views_.channleSelector)
        return;
    char text[32];
    // In floating point 0.29 * 100 falls just below 29, and the cast alone would show 28; adding
    // 0.5 first gives 29.
    std::snprintf(text, sizeof text, kVolumeFormat, static_cast<int>(volume_ * 100 + 0.5));
    views_.channleSelector->showBriefly(text);
}

}  // namespace lumo
