// The controller's part that carries things from one run to the next (the volume, the
// channel last played, the two switches and, on request, the login) and tells the desktop
// of new songs.
#include <cmath>

#include "app/AppDelegate.hpp"
#include "app/LoginKeeper.hpp"
#include "app/MprisService.hpp"
#include "app/SettingsStore.hpp"
#include "app/SongNotifier.hpp"
#include "foundation/TextForm.hpp"

namespace lumo {

void AppDelegate::recallAtLaunch() {
    const RememberedSettings recalled = settings ? settings->values() : RememberedSettings();
    if (recalled.volumePercent) {
        volume_ = *recalled.volumePercent / 100.0;
        if (desktopControls)
            desktopControls->setVolume(volume_);
    }
    playerSetup.firstChannelId = recalled.channelId.value_or(std::string());
    // The login must be at hand before the first request, which carries it.
    if (loginKeeper)
        playerSetup.login = loginKeeper->open(recalled.rememberLogin);
    if (songNotifier) {
        songNotifier->setSwitchedOn(recalled.songNotifications);
        songNotifier->windowIsActive = [this] { return window_ && window_->isKeyWindow(); };
    }
    showSwitches();
}

// The channel that plays is the one the next start plays, while the service lists it.
void AppDelegate::rememberChannel() {
    if (settings && player && player->currentchannel())
        settings->setChannelId(textForm(player->currentchannel()->channel_id()));
}

// The keyring follows the login: a new one is kept, one that ended is removed. Every change
// of the login ends in showLogin, which calls this.
void AppDelegate::keepLogin() {
    // Before the radio has started the login is not known yet.
    if (!loginKeeper || !player)
        return;
    loginKeeper->follow(isLoggedIn() ? player->DoubanFMAPI().userinfo() : nullptr);
}

void AppDelegate::showSwitches() {
    if (menuRememberLogin) {
        const bool usable = loginKeeper && loginKeeper->available();
        menuRememberLogin->setCheckable(true);
        menuRememberLogin->setState(usable && loginKeeper->switchedOn() ? 1 : 0);
        menuRememberLogin->setEnabled(usable);
        menuRememberLogin->setToolTip(loginKeeper && !usable ? loginKeeper->unavailableReason()
                                                             : std::string());
    }
    if (menuSongNotifications) {
        menuSongNotifications->setCheckable(true);
        menuSongNotifications->setState(songNotifier && songNotifier->switchedOn() ? 1 : 0);
        menuSongNotifications->setEnabled(songNotifier != nullptr);
    }
}

void AppDelegate::rememberLoginAction(const void*) {
    if (!loginKeeper || !loginKeeper->available())
        return;
    const bool on = !loginKeeper->switchedOn();
    loginKeeper->setSwitchedOn(on, isLoggedIn() ? player->DoubanFMAPI().userinfo() : nullptr);
    if (settings)
        settings->setRememberLogin(on);
    showSwitches();
}

void AppDelegate::songNotificationsAction(const void*) {
    if (!songNotifier)
        return;
    const bool on = !songNotifier->switchedOn();
    songNotifier->setSwitchedOn(on);
    if (settings)
        settings->setSongNotifications(on);
    showSwitches();
}

}  // namespace lumo
