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
#include "model/CUserInfo.hpp"
#include "player/MediaPlayer.hpp"
#include "player/PlaylistAnswer.hpp"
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
    // What an earlier run left: a login still at hand (null: none), which the requests carry
    // from the first on, and the channel last played (its channel_id's text form; empty:
    // none), which the start plays when the service lists it.
    UserInfoPtr login = nullptr;
    std::string firstChannelId = {};
};

// Continuous playback of the radio: owns the service client, the channel list, the
// playlist of the current channel and the media player; plays the head of the playlist,
// ticks once a second and publishes what it plays through its observable keys
// "currentsong", "currentchannel", "currenttime", "duration", "nextattempt" and
// "islogined".
// Everything runs on the event loop's thread.
//
// The radio heals itself: a playlist that cannot be fetched is asked for again with a
// growing wait, a song that fails or stops making progress is passed over, and a pause
// holds across every step the player takes by itself. The red-heart channel needs a login:
// when the login ends while it plays, the radio goes on with the service's first channel.
class CLumoPlayer : public KeyValueObservable {
  public:
    // The observable keys.
    static constexpr std::string_view kCurrentSongKey = "currentsong";
    static constexpr std::string_view kCurrentChannelKey = "currentchannel";
    static constexpr std::string_view kCurrentTimeKey = "currenttime";
    static constexpr std::string_view kDurationKey = "duration";
    static constexpr std::string_view kNextAttemptKey = "nextattempt";
    static constexpr std::string_view kIsLoginedKey = "islogined";

    // Fetches the channels and the first playlist. Null when either yields nothing to play,
    // and when the setup lacks its media player or its scheduler; then `whyNot`, when
    // given, says whether the service refused (PlaylistOutcome::refused) or did not answer.
    static std::shared_ptr<CLumoPlayer> init(PlayerSetup setup = {},
                                             PlaylistOutcome* whyNot = nullptr);
    // A player that has asked the service for nothing yet, for a start in steps (StartUp);
    // null when the setup lacks its media player or its scheduler.
    static std::shared_ptr<CLumoPlayer> makeUnstarted(PlayerSetup setup);
    // One attempt at what init fetches, asking only for what earlier attempts did not get:
    // the channel list once it came is kept, and only the first playlist asked for again.
    // True once both are in; the owner then calls Play. When false, `whyNot` as for init.
    bool StartUp(PlaylistOutcome* whyNot = nullptr);
    ~CLumoPlayer() override;

    bool InitChannelList();
    bool InitPlayList(const ChannelPtr& channel);
    bool Play();
    SongPtr GetNextSong();
    bool Skip();
    bool ByeSong(const SongPtr& song);
    // Bans a song that no longer plays: it goes into the play history marked "b", and the
    // song that plays goes on.
    bool BanEarlierSong(const SongPtr& song);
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

    // Logged in, the login neither past its expiry nor refused by the service since. A
    // change is published through "islogined" once the player notices it: at once for a
    // login, a logout or a refusal, and when the expiry passes.
    bool islogined() const { return DoubanFMAPI_->isLogined(); }
    ChannelListPtr channels() const { return channels_; }
    ChannelPtr currentchannel() const { return currentchannel_; }
    // Null while nothing can be played (the playlist ran empty; see Play).
    SongPtr currentsong() const { return currentsong_; }
    std::optional<int64_t> currenttime() const { return currenttime_; }
    std::optional<int64_t> duration() const { return duration_; }
    // While nothing can be played because the service could not be reached: the wait
    // before the player asks again. Absent while a song is current, and while it asks.
    std::optional<std::chrono::milliseconds> nextattempt() const { return nextattempt_; }
    // While nothing plays: why the playlist has no song (empty, refused or not come).
    PlaylistOutcome silencecause() const {
        return lastFetch_ == PlaylistOutcome::songs ? PlaylistOutcome::empty : lastFetch_;
    }
    // What the last ChangeChannel's ask for the playlist came to. Only with songs does the
    // channel change; without an answer the player asks again by itself (pendingchannel).
    PlaylistOutcome lastchannelchange() const { return lastChannelChange_; }
    // What the service made of the player's last request (a like, for instance).
    AnswerKind lastanswer() const { return DoubanFMAPI_->lastAnswerKind(); }
    // A channel asked for whose playlist has not arrived yet; the player asks for it again.
    ChannelPtr pendingchannel() const { return pendingChannel_; }
    // Forgets a channel change that has not come through yet.
    void cancelPendingChannelChange();
    // The red-heart channel, the listener's liked songs, which needs a login: the player's
    // own first channel.
    static bool isRedHeartChannel(const ChannelPtr& channel);

    // The owned parts, for inspection.
    CDoubanFMAPI& DoubanFMAPI() const { return *DoubanFMAPI_; }
    MediaPlayer& Player() const { return *Player_; }
    const std::vector<SongPtr>& PlayList() const { return PlayList_; }
    std::optional<TimeObserverId> ObserverObject() const { return ObserverObject_; }

    // Songs that fail one after another are passed over at once up to this many; after that
    // each move-on waits, growing as every retry of the radio does.
    static constexpr int kFailuresBeforeBackOff = 3;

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
    // Asks for the channel's playlist. A channel other than the red-heart one is asked once
    // more when the service refused the login the first ask carried, now without it.
    PlaylistAnswer fetchPlaylist(const ChannelPtr& channel);
    // Publishes "islogined" when it no longer says what the service client holds.
    void noticeLogin();
    void watchLoginExpiry();
    // After a request or a step that may have ended the login.
    void afterLoginMayHaveEnded();
    // Without a login the red-heart channel cannot go on: the service's first channel plays
    // in its place.
    bool needsToLeaveRedHeart() const;
    bool leaveRedHeart();

    std::shared_ptr<CDoubanFMAPI> DoubanFMAPI_;
    std::shared_ptr<MediaPlayer> Player_;
    ChannelListPtr ChannelList_;
    std::vector<SongPtr> PlayList_;
    std::optional<TimeObserverId> ObserverObject_;  // the one tick registration, if any
    bool islogined_ = false;      // as last published; islogined() reads the service client
    std::string firstChannelId_;  // the channel the start plays when the service lists it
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
    Backoff retryBackoff_;
    TimerId moveOnTimer_ = 0;      // pending move past a song that failed
    int consecutiveFailures_ = 0;  // songs failed since one last played
    Backoff failureBackoff_;
    TimerId stallTimer_ = 0;   // ends a song whose playhead stands still
    TimerId expiryTimer_ = 0;  // notices that the login's expiry has passed
    PlaylistOutcome lastFetch_ = PlaylistOutcome::songs;  // the last ask for a playlist
    PlaylistOutcome lastChannelChange_ = PlaylistOutcome::songs;
    TimerId refillTimer_ = 0;  // asks again for the songs after the last one while it plays
    Backoff refillBackoff_;
    std::optional<int64_t> lastTickSeconds_;
};

}  // namespace lumo
