/*
 * Moves what should outlast a run between the settings store, the login keeper and the song
 * notifier, and mirrors the switches in the menu. connect() has to come before recall(), because
 * work that needs one of the three helpers is skipped while its pointer is null. recall() then
 * hands the stored values to the helpers, and the remember and toggle methods write later changes
 * back to the store. Each change of a switch ends in showSwitches(), which reads the current state
 * afresh.
 */
#include "app/RunMemory.hpp"

#include <cmath>
#include <string>

#include "app/LoginKeeper.hpp"
#include "app/SongNotifier.hpp"
#include "foundation/TextForm.hpp"
#include "player/CLumoPlayer.hpp"

namespace lumo {

// The keeper's callbacks capture this object, so they are taken back before it goes. The keeper is
// not owned and must still exist at this point.
RunMemory::~RunMemory() {
    if (loginKeeper_) {
        loginKeeper_->onChanged = nullptr;
        loginKeeper_->onFound = nullptr;
        loginKeeper_->onStoreFailed = nullptr;
    }
}

void RunMemory::connect(SettingsStore* settings, LoginKeeper* loginKeeper,
                        SongNotifier* songNotifier) {
    settings_ = settings;
    loginKeeper_ = loginKeeper;
    songNotifier_ = songNotifier;
    if (!loginKeeper_)
        return;
    loginKeeper_->onChanged = [this] { showSwitches(); };
    // onKeptLoginFound is looked up when the login arrives, so it may be assigned after connect().
    loginKeeper_->onFound = [this](const UserInfoPtr& login) {
        if (onKeptLoginFound)
            onKeptLoginFound(login);
    };
    // The stored switch goes off too, otherwise the next start would open the keyring again
    // through recall().
    loginKeeper_->onStoreFailed = [this](const std::string& why) {
        if (settings_)
            settings_->setRememberLogin(false);
        showSwitches();
        if (onKeyringTrouble)
            onKeyringTrouble(why);
    };
}

RememberedSettings RunMemory::values() const {
    return settings_ ? settings_->values() : RememberedSettings();
}

void RunMemory::recall(const RememberedSettings& recalled, PlayerSetup& setup) {
    setup.firstChannelId = recalled.channelId.value_or(std::string());
    // The first requests do not wait for the keyring: the login kept comes when it comes.
    if (loginKeeper_)
        loginKeeper_->open(recalled.rememberLogin);
    if (songNotifier_) {
        songNotifier_->setSwitchedOn(recalled.songNotifications);
        // Captures the outlets object rather than this one and looks the window up at each
        // question, so a window set later counts. The outlets must live as long as the notifier
        // may ask.
        songNotifier_->windowIsActive = [&outlets = outlets_] {
            return outlets.window && outlets.window->isKeyWindow();
        };
    }
    loudnessLevelling_ = recalled.loudnessLevelling;
    // Turns decibels into a factor: -6 dB becomes about 0.5. With nothing stored the gain stays
    // absent, and the first song's gain is then taken whole by rememberGain().
    if (recalled.levellingGainDb)
        gainOfLastSongs_ = std::pow(10.0, *recalled.levellingGainDb / 20);
    showSwitches();
}

void RunMemory::rememberVolume(double volume) {
    // The volume is a fraction, 0.734 being kept as 73. It has to lie within 0 to 1, since
    // SettingsStore::load() drops a percent outside 0 to 100.
    if (settings_ && std::isfinite(volume))
        settings_->setVolumePercent(static_cast<int>(std::lround(volume * 100)));
}

void RunMemory::rememberGain(std::optional<double> gain) {
    // Zero and negative factors have no logarithm; the negated comparison refuses NaN as well.
    if (!gain || !(*gain > 0) || !std::isfinite(*gain))
        return;
    // One song's gain says little of the next song's loudness: what is kept moves a part of
    // the way toward each song's, so that it stands for the last few.
    const double songDb = 20 * std::log10(*gain);
    double keptDb = songDb;
    if (gainOfLastSongs_) {
        const double lastDb = 20 * std::log10(*gainOfLastSongs_);
        // The averaging is done in decibels: with -8 dB kept and a song at -4 dB, the result is -8
        // + 4 / 4 = -7 dB.
        keptDb = lastDb + (songDb - lastDb) / kSongsInKeptGain;
    }
    // The unrounded value stays here while the store rounds its own copy, so small moves still add
    // up within a run.
    gainOfLastSongs_ = std::pow(10.0, keptDb / 20);
    if (settings_)
        settings_->setLevellingGainDb(keptDb);
}

void RunMemory::rememberChannel(const ChannelPtr& playing) {
    // Releasing the hold comes first, so that the held channel, once it plays, is stored by this
    // same call. Any other channel leaves both the hold and the stored id alone.
    if (playing && textForm(playing->channel_id()) == heldChannelId_)
        heldChannelId_.clear();
    if (settings_ && playing && heldChannelId_.empty())
        settings_->setChannelId(textForm(playing->channel_id()));
}

void RunMemory::keepLogin(const UserInfoPtr& loggedInAs) {
    if (loginKeeper_)
        loginKeeper_->follow(loggedInAs);
}

void RunMemory::showSwitches() {
    if (tk::MenuItem* entry = outlets_.menu.menuRememberLogin) {
        // The entry can be used only with a keeper whose keyring is available; the tooltip gives
        // the reason when there is a keeper but no keyring.
        const bool usable = loginKeeper_ && loginKeeper_->available();
        entry->setCheckable(true);
        entry->setState(usable && loginKeeper_->switchedOn() ? 1 : 0);
        entry->setEnabled(usable);
        entry->setToolTip(loginKeeper_ && !usable ? loginKeeper_->unavailableReason()
                                                  : std::string());
    }
    if (tk::MenuItem* entry = outlets_.menu.menuSongNotifications) {
        entry->setCheckable(true);
        entry->setState(songNotifier_ && songNotifier_->switchedOn() ? 1 : 0);
        entry->setEnabled(songNotifier_ != nullptr);
    }
    if (tk::MenuItem* entry = outlets_.menu.menuLoudnessLevelling) {
        entry->setCheckable(true);
        entry->setState(loudnessLevelling_ ? 1 : 0);
    }
}

void RunMemory::toggleRememberLogin(const UserInfoPtr& loggedInAs) {
    if (!loginKeeper_ || !loginKeeper_->available())
        return;
    // Worked out once, so that the keeper and the store get the same value.
    const bool on = !loginKeeper_->switchedOn();
    loginKeeper_->setSwitchedOn(on, loggedInAs);
    if (settings_)
        settings_->setRememberLogin(on);
    showSwitches();
}

void RunMemory::toggleSongNotifications() {
    if (!songNotifier_)
        return;
    const bool on = !songNotifier_->switchedOn();
    songNotifier_->setSwitchedOn(on);
    if (settings_)
        settings_->setSongNotifications(on);
    showSwitches();
}

void RunMemory::toggleLoudnessLevelling() {
    // This switch has no helper behind it: the flag here is the state itself, and it turns even
    // without a store.
    loudnessLevelling_ = !loudnessLevelling_;
    if (settings_)
        settings_->setLoudnessLevelling(loudnessLevelling_);
    showSwitches();
}

void RunMemory::songChanged(const SongPtr& song) {
    if (songNotifier_)
        songNotifier_->songChanged(song);
}

void RunMemory::coverArrived(const SongPtr& song, const tk::ImagePtr& cover) {
    if (songNotifier_)
        songNotifier_->coverArrived(song, cover);
}

}  // namespace lumo
