#pragma once

#include <string>
#include <utility>

#include "app/ControllerOutlets.hpp"
#include "app/SettingsStore.hpp"
#include "model/CChannel.hpp"
#include "model/CSong.hpp"
#include "model/CUserInfo.hpp"
#include "ui/toolkit/Image.hpp"

namespace lumo {

class LoginKeeper;
class SongNotifier;
struct PlayerSetup;

// What the radio carries from one run to the next (the volume, the channel last played, the
// two switches of the menu and, on request, the login) and its notices of new songs. Without
// the stores (in tests) nothing is remembered, kept or told.
class RunMemory {
  public:
    explicit RunMemory(const ControllerOutlets& outlets) : outlets_(outlets) {}

    // Not owned; set before the launch handler runs.
    void connect(SettingsStore* settings, LoginKeeper* loginKeeper, SongNotifier* songNotifier);

    // What an earlier run left.
    RememberedSettings values() const;
    // Takes up what an earlier run left: the channel to start on and the login kept, which
    // the player's first request carries, and the switches.
    void recall(const RememberedSettings& recalled, PlayerSetup& setup);

    void rememberVolume(double volume);
    // The channel that plays is the one the next start plays, while the service lists it.
    void rememberChannel(const ChannelPtr& playing);
    // The channel an earlier run left that cannot play yet (the red-heart channel before a
    // login): it stays the one remembered, whatever plays meanwhile, until the listener
    // chooses a channel or it plays.
    void holdChannel(std::string channelId) { heldChannelId_ = std::move(channelId); }
    const std::string& heldChannelId() const { return heldChannelId_; }
    void channelChosen() { heldChannelId_.clear(); }
    // The keyring follows the login: a new one is kept, one that ended (null) is removed.
    void keepLogin(const UserInfoPtr& loggedInAs);

    // The two switches: 记住登录 keeps the login in the desktop's keyring between runs,
    // 歌曲通知 tells the desktop of each new song while the window is covered.
    void toggleRememberLogin(const UserInfoPtr& loggedInAs);
    void toggleSongNotifications();

    void songChanged(const SongPtr& song);
    void coverArrived(const SongPtr& song, const tk::ImagePtr& cover);

  private:
    void showSwitches();

    const ControllerOutlets& outlets_;
    SettingsStore* settings_ = nullptr;
    LoginKeeper* loginKeeper_ = nullptr;
    SongNotifier* songNotifier_ = nullptr;
    std::string heldChannelId_;  // empty: none held
};

}  // namespace lumo
