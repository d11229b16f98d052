#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/BackgroundJob.hpp"
#include "foundation/KeyValueObserving.hpp"
#include "foundation/Scheduler.hpp"
#include "model/CChannel.hpp"
#include "model/CSong.hpp"
#include "model/CUserInfo.hpp"
#include "player/LoginWatch.hpp"
#include "player/MediaPlayer.hpp"
#include "player/PlaylistAnswer.hpp"
#include "player/PlaylistFetch.hpp"
#include "player/PlaylistRenewal.hpp"
#include "player/RetryTimer.hpp"
#include "player/SongWatch.hpp"
#include "player/StartRequests.hpp"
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
    // The time on a clock that goes on while the machine sleeps, by which a playlist ages;
    // null: the machine's.
    PlaylistRenewal::Clock clock = nullptr;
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
    static constexpr std::string_view kNextSongKey = "nextsong";
    static constexpr std::string_view kHasOutputKey = "hasoutput";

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
    // Sends what the first StartUp asks for at once, in the background, so that it travels
    // while the owner gets ready: the channel list and the playlist StartUp will want first.
    // StartUp then takes their answers, waiting for them only if they are still on the way.
    void SendStartRequests();
    // Whether what SendStartRequests sent has all come back, so that StartUp waits for nothing.
    bool StartRequestsAnswered() const { return sentAhead_ && sentAhead_->answered(); }
    // Started up, before the first Play: the media player is asked for the first song's audio
    // now, and Play then plays what has come of it.
    void FetchFirstSongAhead();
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
    // A ban that can still be taken back: the current song leaves as with ByeSong, but its
    // report waits until ReportHeldBan, the next held ban or SendHistory. Another song (one
    // that has ended) is held as BanEarlierSong would enter it, and the song that plays goes
    // on. False, holding nothing, without a song.
    bool HoldBan(const SongPtr& song);
    // The held ban goes into the play history marked "b", as ByeSong's does at once.
    void ReportHeldBan();
    // Takes the held ban back: it is never reported, and while the radio is still on the
    // song's channel the song plays again from where it was banned, the song that took its
    // place next. True when the song plays again.
    bool TakeBackBan();
    // The song of the held ban; null when none is held.
    SongPtr heldban() const { return heldBan_ ? heldBan_->song : nullptr; }
    bool RateSong(const SongPtr& song);
    bool UnrateSong(const SongPtr& song);
    bool ChangeChannel(const ChannelPtr& channel);
    bool Pause();
    bool Continue();
    bool Login(const std::string& userName, const std::string& Password);
    // Forgets the login record: the requests that follow carry no login values.
    void Logout();
    // Takes up a login record found after the start (an earlier run's): the requests that
    // follow carry it. Nothing changes while logged in.
    void AdoptLogin(const UserInfoPtr& login);
    // The radio's volume, 0 to 1.
    void setVolume(double volume);
    double volume() const;
    // Every song at one loudness (音量均衡), from the next song on.
    void setLoudnessLevelling(bool on);
    // The levelling gain (a factor) of the songs last played, carried from run to run.
    void setGainOfLastSongs(std::optional<double> gain);
    std::optional<double> gainOfLastSongs() const;
    // Whether the service answered the last login at all, accepting or refusing it.
    bool loginReachedService() const { return loginWatch_.reachedService(); }

    // Logged in, the login neither past its expiry nor refused by the service since. A
    // change is published through "islogined" once the player notices it: at once for a
    // login, a logout or a refusal, and when the expiry passes.
    bool islogined() const { return DoubanFMAPI_->isLogined(); }
    // Whether the sound output is there; while it is not, the song waits where it stood.
    // Each change is published through "hasoutput".
    bool hasoutput() const { return Player_->hasOutput(); }
    ChannelListPtr channels() const { return channels_; }
    ChannelPtr currentchannel() const { return currentchannel_; }
    // Null while nothing can be played (the playlist ran empty; see Play). While a request
    // waits, the song the media player went on to meanwhile, whose steps come after the wait.
    SongPtr currentsong() const { return soundingSong_ ? soundingSong_ : currentsong_; }
    // The song that follows the current one, whose audio the media player fetches ahead;
    // published each time it is named again. Null for none.
    SongPtr nextsong() const { return nextsong_; }
    std::optional<int64_t> currenttime() const { return currenttime_; }
    std::optional<int64_t> duration() const { return duration_; }
    // While nothing can be played because the service could not be reached: the wait
    // before the player asks again. Absent while a song is current, and while it asks.
    std::optional<std::chrono::milliseconds> nextattempt() const { return nextattempt_; }
    // While nothing plays: why the playlist has no song (empty, refused or not come).
    PlaylistOutcome silencecause() const {
        const PlaylistOutcome last = fetchPlaylist_.last();
        return last == PlaylistOutcome::songs ? PlaylistOutcome::empty : last;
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
    static constexpr int kFailuresBeforeBackOff = SongWatch::kFailuresBeforeBackOff;

    // The machine's network is connected again: an ask for songs that waits after getting no
    // answer is made at once. True when one was waiting.
    bool TryAgainNow();
    // The machine woke from sleep: transfers that were under way have lost their connections
    // and start again, and a wait for the service ends as when the network comes back.
    void MachineWoke();

    // Sends what the history still holds, with one song list request for the current
    // channel whose answer is not read, so that a ban made last is not lost at the end.
    void SendHistory();

  private:
    // Where playback stands. The owner's pause is not one of them: it holds across every
    // state the player passes through by itself (paused_). Nor is a channel change that got
    // no answer: it is asked for again beside whatever plays (pendingChannel_).
    enum class State {
        unstarted,        // started up; silent and without a tick until the owner's first Play
        playing,          // the head of the playlist is current, its item sounds or soon will
        passingOver,      // the current song failed or stalled; the song watch times the move-on
        waitingForSongs,  // the playlist ran empty: no song, item or tick until an ask brings some
    };
    // What each event does, by state (unstarted U, playing P, passingOver O, waitingForSongs W):
    //   Play             U P O W: the head plays (P); with none, the channel is asked later (W).
    //   Skip, ByeSong    U P O: the current song goes into the history with its mark, the next
    //                    plays. W: the channel is asked now, not when the retry is due.
    //   tick             P O: publishes the time; at the end the next song plays, or, after
    //                    less than a second, the song is passed over. U W: none comes.
    //   failure, stall   P: passed over (O); an expired address asks the channel for fresh
    //                    ones first. U O W: nothing more.
    //   next item sounds P O: the song's end steps run; the next one is current (P). U W:
    //                    nothing was named to follow, nothing happens.
    //   move-on due      O: as Skip. U P W: none is due; every song change cancels it.
    //   retry due        U P O: the channel asked for is asked again; with songs it plays.
    //                    W: that channel, or the current one, is asked; songs play (P).
    //   login lost       U P O W: on the red-heart channel, the service's first channel plays.
    //   Pause, Continue  U P O W: the media player pauses or plays; only P watches for a stall,
    //                    and P O renew the addresses after the song that aged in a pause.

    explicit CLumoPlayer(PlayerSetup setup);

    // The start's playlist for `channel`: the answer sent ahead for it, or an ask now.
    bool startPlaylist(const ChannelPtr& channel);

    void tick();
    // Plays the head of the playlist: as a new media item, or as the item the media player
    // went on to by itself (`itemPlaying`).
    bool startHead(bool itemPlaying);
    void nextSongStarted(const std::string& url);
    // The media player's news while a request waits: what it shows is published now, and the
    // steps it calls for (a song's end, failure or successor) run once the wait is over, in the
    // order the news came, while the song it came for is still current.
    void afterTheWait(std::function<void()> step);
    void stepOnNews(std::function<void()> step);
    void runStepsAfterTheWait();
    // Shows the song the media player went on to during a wait.
    void showSoundingSong(const std::string& url);
    // Takes up that song's steps before a step acts on the song that plays.
    void catchUpWithSound();
    // Names the next song to the media player, refilling the playlist first when the song
    // now starting is its last.
    void lookAhead();
    void announceNextSong();
    void refillAhead();
    // The refill's answer, taken when no step is under way, or by the step that needs it
    // (`inStep`: the step goes on with the songs itself).
    void takeRefill(CDoubanFMAPI::PendingRequest& request, const ChannelPtr& channel, bool inStep);
    // Without a mark the song leaves no entry in the history.
    bool closeCurrentSong(std::optional<int32_t> songMark);
    bool switchTo(const ChannelPtr& channel, std::vector<SongPtr> songs);
    void scheduleRetry();
    void retry();
    void retryPendingChannel();
    void retryCurrentChannel();
    // The wait after a song that failed is over.
    void moveOnDue();
    void noteItemFailed();
    void watchForStall();
    // After a request or a step that may have ended the login.
    void afterLoginMayHaveEnded();
    // Without a login the red-heart channel cannot go on: the service's first channel plays
    // in its place.
    bool needsToLeaveRedHeart() const;
    bool leaveRedHeart();
    void clearNextAttempt();
    // A fresh playlist in place of one whose addresses have expired: in place of the song
    // refused and all after it, or of the songs after the one that plays.
    void renewPlaylist();
    void renewAhead();

    std::shared_ptr<CDoubanFMAPI> DoubanFMAPI_;
    std::shared_ptr<MediaPlayer> Player_;
    ChannelListPtr ChannelList_;
    std::vector<SongPtr> PlayList_;
    std::optional<TimeObserverId> ObserverObject_;  // the one tick registration, if any
    std::string firstChannelId_;  // the channel the start plays when the service lists it
    ChannelListPtr channels_;
    ChannelPtr currentchannel_;
    SongPtr currentsong_;  // null but while playing or passing over
    // Gone on to during a wait, published, its steps still to come; null otherwise.
    SongPtr soundingSong_;
    std::vector<std::function<void()>> stepsAfterWait_;
    TimerId stepsAfterWaitTimer_ = 0;
    SongPtr nextsong_;  // the media player's next item, as last named
    std::optional<int64_t> currenttime_;
    std::optional<int64_t> duration_;
    std::optional<std::chrono::milliseconds> nextattempt_;  // only while waiting for songs
    PlaylistOutcome lastChannelChange_ = PlaylistOutcome::songs;
    struct HeldBan {
        SongPtr song;
        ChannelPtr channel;  // the one it was banned on
        MediaTime at;        // its playhead then
    };
    std::optional<HeldBan> heldBan_;  // a ban not reported yet

    std::shared_ptr<Scheduler> scheduler_;
    State state_ = State::unstarted;
    bool paused_ = false;        // the owner paused; nothing the player does by itself plays
    ChannelPtr pendingChannel_;  // asked for, its playlist not yet arrived
    // Asks again for the pending channel's playlist, or, while waiting for songs, the
    // current channel's.
    RetryTimer retry_{scheduler_};
    // Asks again for the songs after the last one while it plays.
    RetryTimer refill_{scheduler_};
    // The refill under way in the background, if any.
    std::shared_ptr<BackgroundJob> refillJob_;
    std::shared_ptr<CDoubanFMAPI::PendingRequest> refillRequest_;
    // The start's requests sent ahead, until the start that takes them is over.
    std::unique_ptr<StartRequests> sentAhead_;
    bool takingRefillInStep_ = false;
    // The next item named to the media player, and an advance to it already taken up.
    std::string namedNext_;
    std::string takenAdvance_;
    SongWatch songWatch_;
    PlaylistFetch fetchPlaylist_;
    LoginWatch loginWatch_;
    PlaylistRenewal renewal_;
};

}  // namespace lumo
