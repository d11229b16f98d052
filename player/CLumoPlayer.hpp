#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KeyValueObserving.hpp"
#include "foundation/Scheduler.hpp"
#include "model/CChannel.hpp"
#include "model/CSong.hpp"
#include "player/MediaPlayer.hpp"
#include "service/CDoubanFMAPI.hpp"
#include "service/HTTPTransport.hpp"
#include "service/ServiceSettings.hpp"

namespace lumo {

// What the player is built from. Null pieces get the defaults.
struct PlayerSetup {
    std::string serviceBaseAddress = kDefaultServiceBaseAddress;
    std::shared_ptr<HTTPTransport> transport;  // null: libcurl
    std::shared_ptr<MediaPlayer> mediaPlayer;  // null: GStreamer with "autoaudiosink"
    std::shared_ptr<Scheduler> scheduler;      // null: GLib's default main context
};

// Continuous playback of the radio: owns the service client, the channel list, the
// playlist of the current channel and the media player; plays the head of the playlist,
// ticks once a second and publishes what it plays through its observable keys
// "currentsong", "currentchannel", "currenttime" and "duration".
// Everything runs on the event loop's thread.
class CLumoPlayer : public KeyValueObservable {
  public:
    // Fetches the channels and the first playlist. Null when either yields nothing to play.
    static std::shared_ptr<CLumoPlayer> init(PlayerSetup setup = {});
    ~CLumoPlayer() override;

    bool InitChannelList();
    bool InitPlayList(const ChannelPtr& channel);
    bool Play();
    SongPtr GetNextSong();
    bool Skip();
    bool ByeSong(const SongPtr& song);
    bool RateSong(const SongPtr& song);
    bool UnrateSong(const SongPtr& song);
    bool ChangeChannel(const ChannelPtr& channel);
    bool Pause();
    bool Continue();
    bool Login(const std::string& userName, const std::string& Password);

    bool islogined() const { return islogined_; }
    ChannelListPtr channels() const { return channels_; }
    ChannelPtr currentchannel() const { return currentchannel_; }
    // Null while nothing can be played (the playlist ran empty; see Play).
    SongPtr currentsong() const { return currentsong_; }
    std::optional<int64_t> currenttime() const { return currenttime_; }
    std::optional<int64_t> duration() const { return duration_; }

    // The owned parts, for inspection.
    CDoubanFMAPI& DoubanFMAPI() const { return *DoubanFMAPI_; }
    MediaPlayer& Player() const { return *Player_; }
    const std::vector<SongPtr>& PlayList() const { return PlayList_; }
    std::optional<TimeObserverId> ObserverObject() const { return ObserverObject_; }

    // Waits between attempts to fetch a playlist again after the playlist ran empty.
    static constexpr std::chrono::milliseconds kFirstRefetchDelay{2000};
    static constexpr std::chrono::milliseconds kLongestRefetchDelay{60000};
    // Songs that fail one after another are passed over at once up to this many; after that
    // each move-on waits, growing from kFirstRefetchDelay to kLongestRefetchDelay.
    static constexpr int kFailuresBeforeBackOff = 3;

  private:
    explicit CLumoPlayer(PlayerSetup setup);

    void tick();
    bool closeCurrentSong(int32_t songMark);
    void scheduleRefetch();
    void refetch();
    void noteItemFailed();
    void cancelTimer(TimerId& id);

    std::shared_ptr<CDoubanFMAPI> DoubanFMAPI_;
    std::shared_ptr<MediaPlayer> Player_;
    ChannelListPtr ChannelList_;
    std::vector<SongPtr> PlayList_;
    std::optional<TimeObserverId> ObserverObject_;  // the one tick registration, if any
    bool islogined_ = false;
    ChannelListPtr channels_;
    ChannelPtr currentchannel_;
    SongPtr currentsong_;
    std::optional<int64_t> currenttime_;
    std::optional<int64_t> duration_;

    std::shared_ptr<Scheduler> scheduler_;
    TimerId refetchTimer_ = 0;  // pending attempt to refill an empty playlist
    std::chrono::milliseconds refetchDelay_ = kFirstRefetchDelay;
    TimerId moveOnTimer_ = 0;      // pending move past a song that failed
    int consecutiveFailures_ = 0;  // songs failed since one last played
};

}  // namespace lumo
