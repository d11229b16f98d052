#pragma once

#include <functional>
#include <optional>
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
    ~RunMemory();
    RunMemory(const RunMemory&) = delete;
    RunMemory& operator=(const RunMemory&) = delete;

    // The login an earlier run kept, found in the keyring after the start.
    std::function<void(const UserInfoPtr&)> onKeptLoginFound;
    // A line for the window: the keyring would not keep the login, and 记住登录 is off since.
    std::function<void(const std::string&)> onKeyringTrouble;

    // Not owned; set before the launch handler runs.
    void connect(SettingsStore* settings, LoginKeeper* loginKeeper, SongNotifier* songNotifier);

    // What an earlier run left.
    RememberedSettings values() const;
    // Takes up what an earlier run left: the channel to start on and the switches. The login
    // kept is asked of the keyring, and comes through onKeptLoginFound when it does.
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
    // 音量均衡 plays every song at one loudness; on unless switched off.
    void toggleLoudnessLevelling();
    bool loudnessLevelling() const { return loudnessLevelling_; }
    // The levelling gain (a factor) of the last songs, earlier runs' and this one's, kept for
    // the next run's first song; each song's gain moves it a quarter of the way.
    std::optional<double> gainOfLastSongs() const { return gainOfLastSongs_; }
    void rememberGain(std::optional<double> gain);
    static constexpr double kSongsInKeptGain = 4;

    void songChanged(const SongPtr& song);
    void coverArrived(const SongPtr& song, const tk::ImagePtr& cover);

  private:
    void showSwitches();

    const ControllerOutlets& outlets_;
    SettingsStore* settings_ = nullptr;
    LoginKeeper* loginKeeper_ = nullptr;
    SongNotifier* songNotifier_ = nullptr;
    std::string heldChannelId_;  // empty: none held
    bool loudnessLevelling_ = true;
    std::optional<double> gainOfLastSongs_;
};

}  // namespace lumo
