/*
 * Keeps the volume and the mute apart: volume_ holds the level even while muted_ makes the player
 * and the desktop see 0. Each change updates the fields first, then tells the others, since
 * showInMenu() and the band's text read them.
 */
#include "app/VolumeBand.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "player/CLumoPlayer.hpp"

namespace lumo {

namespace {

constexpr const char* kVolumeFormat = "音量 %d%%";
constexpr const char* kVolumeEntryFormat = "音量：%d%%";
constexpr const char* kMutedText = "静音";
constexpr const char* kMutedEntryText = "音量：静音";

std::string percentText(const char* format, double volume) {
    char text[32];
    // The cast cuts off decimals, so 0.5 is added to round: 0.29 * 100 can come out just under 29
    // and would otherwise show as 28.
    std::snprintf(text, sizeof text, format, static_cast<int>(volume * 100 + 0.5));
    return text;
}

}  // namespace

void VolumeBand::recall(double volume) {
    volume_ = volume;
    desktop_.tellVolume(volume_);
    showInMenu();
}

void VolumeBand::toggleMute(CLumoPlayer* player) {
    muted_ = !muted_;
    // volume_ and the remembered volume stay untouched, so a second toggle returns to the same
    // level.
    if (player)
        player->setVolume(muted_ ? 0.0 : volume_);
    desktop_.tellVolume(muted_ ? 0.0 : volume_);
    showInMenu();
    tellBand(muted_ ? kMutedText : percentText(kVolumeFormat, volume_));
}

void VolumeBand::showInMenu() {
    if (tk::MenuItem* entry = outlets_.menu.volumeMenuItem)
        entry->setTitle(muted_ ? kMutedEntryText : percentText(kVolumeEntryFormat, volume_));
    if (tk::MenuItem* entry = outlets_.menu.menuMute) {
        entry->setCheckable(true);
        entry->setState(muted_ ? 1 : 0);
    }
}

void VolumeBand::tellBand(const std::string& text) {
    if (views_.channleSelector)
        views_.channleSelector->showBriefly(text);
}

void VolumeBand::set(double volume, CLumoPlayer* player) {
    // NaN would pass through the clamp and has no valid conversion to int.
    if (std::isnan(volume))
        return;
    // Whole percents, so that steps up and down meet again.
    volume_ = std::clamp(std::round(volume * 100) / 100, 0.0, 1.0);
    muted_ = false;
    memory_.rememberVolume(volume_);
    if (player)
        player->setVolume(volume_);
    desktop_.tellVolume(volume_);
    showInMenu();
    tellBand(percentText(kVolumeFormat, volume_));
}

}  // namespace lumo
