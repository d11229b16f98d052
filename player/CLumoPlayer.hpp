#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Backoff.hpp"
#include "foundation/KeyValueObserving.hpp"
#include "foundation/Scheduler.hpp"
#include "model/CChannel.hpp"
#include "model/CSong.hpp"
#include "player/MediaPlayer.hpp"
#include "service/CDoubanFMAPI.hpp"
#include "service/HTTPTransport.hpp"
#include "service/ServiceSettings.hpp"

namespace lumo {

// What the player is built from; the caller makes each piece.
struct PlayerSetup {
    std::string serviceBaseAddress = kDefaultServiceBaseAddress;
    std::shared_ptr<HTTPTransport> transport;  // null: the service client's own (libcurl)
    std::shared_ptr<MediaPlayer> mediaPlayer;  // required
    std::shared_ptr<Scheduler> scheduler;      // required: the timers of the event loop
};

// Continuous playback of the radio: owns the service client, the channel list, the
// playlist of the current channel and the media player; plays the head of the playlist,
// ticks once a second and publishes what it plays through its observable keys
// "currentsong", "currentchannel", "currenttime", "duration" and "nextattempt".
// Everything runs on the event loop's thread.
//
// The radio heals itself: a playlist that cannot be fetched is asked for again with a
// growing wait, a song that fails or stops making progress is passed over, and a pause
// holds across every step the player takes by itself.
class CLumoPlayer : public KeyValueObservable {
  public:
    // The observable keys.
    static constexpr std::string_view kCurrentSongKey = "currentsong";
    static constexpr std::string_view kCurrentChannelKey = "currentchannel";
    static constexpr std::string_view kCurrentTimeKey = "currenttime";
    static constexpr std::string_view kDurationKey = "duration";
    static constexpr std::string_view kNextAttemptKey = "nextattempt";

    // Fetches the channels and the first playlist. Null when either yields nothing to play,
    // and when the setup lacks its media player or its scheduler.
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
    // Forgets the login record: the requests that follow carry no login values.
    void Logout();
    // The radio's volume, 0 to 1.
    void setVolume(double volume);
    double volume() const;
    // Whether the service answered the last login at all, accepting or refusing it.
    bool loginReachedService() const { return loginReachedService_; }

    bool islogined() const { return islogined_; }
    ChannelListPtr channels() const { return channels_; }
    ChannelPtr currentchannel() const { return currentchannel_; }
    // Null while nothing can be played (the playlist ran empty; see Play).
    SongPtr currentsong() const { return currentsong_; }
    std::optional<int64_t> currenttime() const { return currenttime_; }
    std::optional<int64_t> duration() const { return duration_; }
    // While nothing can be played because the service could not be reached: the wait
    // before the player asks again. Absent while a song is current.
    std::optional<std::chrono::milliseconds> nextattempt() const { return nextattempt_; }
    // A channel asked for whose playlist has not arrived yet; the player asks for it again.
    ChannelPtr pendingchannel() const { return pendingChannel_; }
    // Forgets a channel change that has not come through yet.
    void cancelPendingChannelChange();

    // The owned parts, for inspection.
    CDoubanFMAPI& DoubanFMAPI() const { return *DoubanFMAPI_; }
    MediaPlayer& Player() const { return *Player_; }
    const std::vector<SongPtr>& PlayList() const { return PlayList_; }
    std::optional<TimeObserverId> ObserverObject() const { return ObserverObject_; }

    // Waits between attempts to fetch a playlist again after a fetch failed.
    static constexpr std::chrono::milliseconds kFirstRefetchDelay{2000};
    static constexpr std::chrono::milliseconds kLongestRefetchDelay{60000};
    // Songs that fail one after another are passed over at once up to this many; after that
    // each move-on waits, growing from kFirstRefetchDelay to kLongestRefetchDelay.
    static constexpr int kFailuresBeforeBackOff = 3;
    // A song whose playhead stands still this long while it should play counts as failed.
    static constexpr std::chrono::milliseconds kStallTimeout{15000};
    // The most that one step of the player waits for the service in all, however many
    // requests it makes: start-up (channels and playlist), a song change with its refill.
    static constexpr std::chrono::milliseconds kServiceBudget{15000};
    // How long the history may take to go out when the program ends.
    static constexpr std::chrono::milliseconds kFarewellBudget{2000};

    // Sends what the history still holds, with one song list request for the current
    // channel whose answer is not read, so that a ban made last is not lost at the end.
    void SendHistory();

  private:
    explicit CLumoPlayer(PlayerSetup setup);

    void tick();
    // Plays the head of the playlist: as a new media item, or as the item the media player
    // went on to by itself (`itemPlaying`).
    bool startHead(bool itemPlaying);
    void nextSongStarted(const std::string& url);
    // Names the next song to the media player, refilling the playlist first when the song
    // now starting is its last.
    void lookAhead();
    void announceNextSong();
    void refillAhead();
    bool closeCurrentSong(int32_t songMark);
    bool switchTo(const ChannelPtr& channel, std::vector<SongPtr> songs);
    void scheduleRetry();
    void retry();
    void noteItemFailed();
    void watchForStall();

    std::shared_ptr<CDoubanFMAPI> DoubanFMAPI_;
    std::shared_ptr<MediaPlayer> Player_;
    ChannelListPtr ChannelList_;
    std::vector<SongPtr> PlayList_;
    std::optional<TimeObserverId> ObserverObject_;  // the one tick registration, if any
    bool islogined_ = false;
    bool loginReachedService_ = false;
    ChannelListPtr channels_;
    ChannelPtr currentchannel_;
    SongPtr currentsong_;
    std::optional<int64_t> currenttime_;
    std::optional<int64_t> duration_;
    std::optional<std::chrono::milliseconds> nextattempt_;

    std::shared_ptr<Scheduler> scheduler_;
    bool paused_ = false;        // the owner paused; nothing the player does by itself plays
    ChannelPtr pendingChannel_;  // asked for, its playlist not yet arrived
    TimerId retryTimer_ = 0;     // pending attempt at the pending channel or an empty playlist
    Backoff retryBackoff_{kFirstRefetchDelay, kLongestRefetchDelay};
    TimerId moveOnTimer_ = 0;      // pending move past a song that failed
    int consecutiveFailures_ = 0;  // songs failed since one last played
    Backoff failureBackoff_{kFirstRefetchDelay, kLongestRefetchDelay};
    TimerId stallTimer_ = 0;   // ends a song whose playhead stands still
    TimerId refillTimer_ = 0;  // asks again for the songs after the last one while it plays
    Backoff refillBackoff_{kFirstRefetchDelay, kLongestRefetchDelay};
    std::optional<int64_t> lastTickSeconds_;
};

}  // namespace lumo
