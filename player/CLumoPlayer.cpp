#include "player/CLumoPlayer.hpp"

#include <algorithm>
#include <utility>

#include "foundation/BlockingWait.hpp"
#include "foundation/TextForm.hpp"
#include "foundation/Timings.hpp"
#include "model/CPlayHistoryItem.hpp"
#include "player/RedHeartChannel.hpp"
#include "player/StartChannel.hpp"

namespace lumo {

namespace {

// A song's address as text; a number or a missing key gives no address.
std::string urlOf(const SongPtr& song) {
    if (!song)
        return {};
    const MaybeValue url = song->url();
    if (!url || !url->is_string())
        return {};
    return url->get<std::string>();
}

// A stream that never ends would hold one song for the whole run: a song playing on past
// twice its stated length, or a minute past it where that is longer, has as good as stalled.
bool playsPastItsLength(const SongPtr& song, int64_t seconds) {
    const std::optional<int32_t> length = song ? readIntValue(song->length()) : std::nullopt;
    if (!length || *length <= 0)
        return false;
    return seconds > std::max<int64_t>(int64_t{2} * *length, int64_t{*length} + 60);
}

}  // namespace

std::shared_ptr<CLumoPlayer> CLumoPlayer::init(PlayerSetup setup, PlaylistOutcome* whyNot) {
    std::shared_ptr<CLumoPlayer> player = makeUnstarted(std::move(setup));
    if (!player || !player->StartUp(whyNot))
        return nullptr;
    return player;
}

std::shared_ptr<CLumoPlayer> CLumoPlayer::makeUnstarted(PlayerSetup setup) {
    if (!setup.mediaPlayer || !setup.scheduler)
        return nullptr;
    return std::shared_ptr<CLumoPlayer>(new CLumoPlayer(std::move(setup)));
}

// Each request has a time limit of its own: a slow service costs time, and never the part of
// the start that came.
bool CLumoPlayer::StartUp(PlaylistOutcome* whyNot) {
    auto fail = [whyNot](bool answered) {
        if (whyNot)
            *whyNot = answered ? PlaylistOutcome::refused : PlaylistOutcome::noAnswer;
        return false;
    };
    // Without a channel from the service there is nothing to play, as when the first
    // playlist cannot be fetched.
    if (ChannelList_->size() < 2) {
        ChannelList_->clear();
        std::optional<std::vector<ChannelPtr>> sent;
        if (sentAhead_)
            sent = sentAhead_->takeChannels();
        if (sent) {
            ChannelList_->push_back(makeRedHeartChannel());
            ChannelList_->insert(ChannelList_->end(), sent->begin(), sent->end());
            channels_ = ChannelList_;
        } else {
            InitChannelList();
        }
        if (ChannelList_->size() < 2) {
            sentAhead_.reset();
            return fail(DoubanFMAPI_->lastAnswerKind() != AnswerKind::none);
        }
    }
    const ChannelPtr first = (*ChannelList_)[1];
    const ChannelPtr wanted = startChannel(*ChannelList_, firstChannelId_, islogined());
    // The channel last played while it has songs to play; otherwise the first one listed.
    ChannelPtr start = first;
    bool started = true;
    if (wanted != first && startPlaylist(wanted) && !PlayList_.empty())
        start = wanted;
    else
        started = startPlaylist(first);
    // What was sent ahead serves the first attempt only: a playlist sent for a channel the
    // list no longer names is thrown away.
    sentAhead_.reset();
    if (!started)
        return fail(fetchPlaylist_.last() != PlaylistOutcome::noAnswer);
    setValueForKey(currentchannel_, start, kCurrentChannelKey);
    return true;
}

void CLumoPlayer::SendStartRequests() {
    if (ChannelList_->size() >= 2 || state_ != State::unstarted)
        return;
    // Without the list, the channel the start will want is the one named, unless that is the
    // red-heart channel and no login is held: then it is the list's first.
    std::string channelId = firstChannelId_;
    if (!islogined() && channelId == textForm(makeRedHeartChannel()->channel_id()))
        channelId.clear();
    sentAhead_ = std::make_unique<StartRequests>(DoubanFMAPI_, channelId);
}

void CLumoPlayer::FetchFirstSongAhead() {
    if (state_ != State::unstarted || PlayList_.empty())
        return;
    Player_->setNextItem(urlOf(PlayList_.front()));
}

bool CLumoPlayer::startPlaylist(const ChannelPtr& channel) {
    const std::shared_ptr<CDoubanFMAPI::PendingRequest> ahead =
        sentAhead_ ? sentAhead_->takeSongsFor(channel) : nullptr;
    if (!ahead)
        return InitPlayList(channel);
    PlaylistAnswer answer = fetchPlaylist_.take(DoubanFMAPI_->takeSongList(*ahead));
    // As an ask now would: a login refused, the channel is asked again without it (but the
    // red-heart channel); a history refused, again without the history.
    if ((answer.outcome == PlaylistOutcome::loginRefused && !isRedHeartChannel(channel)) ||
        (answer.outcome == PlaylistOutcome::refused && DoubanFMAPI_->historyHeldBack()))
        return InitPlayList(channel);
    if (answer.outcome != PlaylistOutcome::songs && answer.outcome != PlaylistOutcome::empty)
        return false;
    PlayList_ = std::move(answer.songs);
    return true;
}

CLumoPlayer::CLumoPlayer(PlayerSetup setup)
    : DoubanFMAPI_(std::make_shared<CDoubanFMAPI>(std::move(setup.serviceBaseAddress),
                                                  std::move(setup.transport))),
      Player_(std::move(setup.mediaPlayer)),
      firstChannelId_(std::move(setup.firstChannelId)),
      scheduler_(std::move(setup.scheduler)),
      songWatch_(
          scheduler_, [this] { noteItemFailed(); }, [this] { moveOnDue(); }),
      fetchPlaylist_(*DoubanFMAPI_, [this] { loginWatch_.notice(); }),
      loginWatch_(
          *DoubanFMAPI_, scheduler_,
          [this](bool now) { didChangeValueForKey(kIsLoginedKey, std::any(now), std::any(!now)); },
          [this] { afterLoginMayHaveEnded(); }),
      renewal_(
          scheduler_, std::move(setup.clock), [this] { renewPlaylist(); },
          [this] { renewAhead(); }) {
    ChannelList_ = std::make_shared<ChannelList>();
    fetchPlaylist_.setSongsHandler(
        [this](const std::vector<SongPtr>& songs) { renewal_.songsCame(songs.front()); });
    Player_->setItemFailedHandler([this] { stepOnNews([this] { noteItemFailed(); }); });
    if (setup.login) {
        DoubanFMAPI_->adoptLogin(setup.login);
        loginWatch_.adopt();
    }
    Player_->setItemAdvancedHandler([this](const std::string& url) { nextSongStarted(url); });
    DoubanFMAPI_->onBackgroundAnswer = [this] { afterLoginMayHaveEnded(); };
    Player_->setOutputChangedHandler([this] {
        // A playhead that stands for want of an output has not stalled.
        watchForStall();
        const bool now = Player_->hasOutput();
        didChangeValueForKey(kHasOutputKey, std::any(now), std::any(!now));
    });
}

CLumoPlayer::~CLumoPlayer() {
    scheduler_->cancel(stepsAfterWaitTimer_);
    if (refillJob_)
        refillJob_->drop();
    DoubanFMAPI_->onBackgroundAnswer = nullptr;
    Player_->setItemFailedHandler(nullptr);
    Player_->setItemAdvancedHandler(nullptr);
    Player_->setOutputChangedHandler(nullptr);
    if (ObserverObject_)
        Player_->removeTimeObserver(*ObserverObject_);
}

bool CLumoPlayer::InitChannelList() {
    const std::vector<ChannelPtr> fetched = DoubanFMAPI_->FetchChannels();
    ChannelList_->push_back(makeRedHeartChannel());
    ChannelList_->insert(ChannelList_->end(), fetched.begin(), fetched.end());
    channels_ = ChannelList_;
    return true;
}

bool CLumoPlayer::InitPlayList(const ChannelPtr& channel) {
    PlaylistAnswer answer = fetchPlaylist_(channel);
    if (answer.outcome != PlaylistOutcome::songs && answer.outcome != PlaylistOutcome::empty)
        return false;
    PlayList_ = std::move(answer.songs);
    return true;
}

bool CLumoPlayer::isRedHeartChannel(const ChannelPtr& channel) {
    return lumo::isRedHeartChannel(channel);
}

bool CLumoPlayer::Play() {
    // Alike in every state: the head plays, or, with none, the wait for songs begins.
    return startHead(false);
}

bool CLumoPlayer::startHead(bool itemPlaying) {
    // Whatever was pending for the previous song no longer applies.
    songWatch_.songChanged();
    refill_.cancel();
    const SongPtr shown = std::exchange(soundingSong_, nullptr);
    state_ = PlayList_.empty() ? State::waitingForSongs : State::playing;
    if (state_ == State::waitingForSongs) {
        // Nothing to play: say so, fall silent rather than replay the last song, and ask
        // the channel again later.
        setValueForKey(currentsong_, SongPtr(), kCurrentSongKey);
        namedNext_.clear();
        Player_->setNextItem({});
        Player_->removeCurrentItem();
        if (ObserverObject_) {
            Player_->removeTimeObserver(*ObserverObject_);
            ObserverObject_.reset();
        }
        retry_.cancel();
        scheduleRetry();
        return false;
    }
    // The ask for the current channel's songs is over; one for a channel asked for goes on.
    if (!pendingChannel_)
        retry_.succeeded();
    clearNextAttempt();

    const SongPtr song = PlayList_.front();
    // What sounds is looked at first: the media player may have gone on to this very song
    // by itself while the step waited, and its news is still to come. It is not started
    // again; the news, when it comes, is taken as heard.
    takenAdvance_.clear();
    if (!itemPlaying && !namedNext_.empty() && urlOf(song) == namedNext_ &&
        Player_->soundingUrl() == namedNext_) {
        itemPlaying = true;
        takenAdvance_ = namedNext_;
    }
    namedNext_.clear();
    // Shown already as it began to sound during a wait.
    if (song == shown)
        currentsong_ = song;
    else
        setValueForKey(currentsong_, song, kCurrentSongKey);
    // The song the media player went on to by itself already sounds.
    const bool madeItem = itemPlaying || Player_->replaceCurrentItem(urlOf(song));
    if (ObserverObject_)
        Player_->removeTimeObserver(*ObserverObject_);
    // A pause holds across every song the player moves on to by itself; the new item waits.
    if (!paused_ && !itemPlaying)
        Player_->play();
    ObserverObject_ =
        Player_->addPeriodicTimeObserver(MediaTimeMake(1, 1), [this](MediaTime) { tick(); });
    if (madeItem)
        watchForStall();
    else
        noteItemFailed();
    lookAhead();
    return true;
}

void CLumoPlayer::nextSongStarted(const std::string& url) {
    switch (state_) {
        case State::unstarted:
        case State::waitingForSongs:
            // No song of ours was named to follow: nothing the radio plays has ended.
            return;
        case State::playing:
        case State::passingOver:
            break;
    }
    if (isWaiting()) {
        showSoundingSong(url);
        afterTheWait([this, url, shown = soundingSong_] {
            // A step after the wait may have taken the song up already, or started another.
            if (soundingSong_ == shown && Player_->soundingUrl() == url)
                nextSongStarted(url);
        });
        return;
    }
    if (!takenAdvance_.empty() && url == takenAdvance_) {
        takenAdvance_.clear();
        return;
    }
    // The song that played reached its end and the one named next sounds now. When the
    // playlist changed while the media player went on, the radio moves on as at any end.
    if (PlayList_.size() < 2 || urlOf(PlayList_[1]) != url) {
        Skip();
        return;
    }
    if (currentsong_) {
        DoubanFMAPI_->AddHistorySong(currentsong_, SongMarkSkipped, currentchannel_);
        loginWatch_.notice();
    }
    // The report may have found the login refused: the red-heart channel cannot go on.
    if (needsToLeaveRedHeart()) {
        leaveRedHeart();
        return;
    }
    // The song that ended leaves the playlist; the step makes the next one current.
    GetNextSong();
    startHead(true);
}

void CLumoPlayer::afterTheWait(std::function<void()> step) {
    stepsAfterWait_.push_back(std::move(step));
    // A timer of the scheduler's, held as every other one is until the wait is over.
    if (stepsAfterWaitTimer_ == 0)
        stepsAfterWaitTimer_ = scheduler_->startTimer(std::chrono::milliseconds(0), false,
                                                      [this] { runStepsAfterTheWait(); });
}

void CLumoPlayer::runStepsAfterTheWait() {
    stepsAfterWaitTimer_ = 0;
    std::vector<std::function<void()>> steps = std::exchange(stepsAfterWait_, {});
    for (const std::function<void()>& step : steps)
        step();
}

void CLumoPlayer::stepOnNews(std::function<void()> step) {
    if (!isWaiting()) {
        step();
        return;
    }
    afterTheWait([this, step = std::move(step), song = currentsong()] {
        if (currentsong() == song)
            step();
    });
}

void CLumoPlayer::showSoundingSong(const std::string& url) {
    // Anything else is sorted out by the step after the wait.
    if (PlayList_.size() < 2 || urlOf(PlayList_[1]) != url || soundingSong_)
        return;
    soundingSong_ = PlayList_[1];
    didChangeValueForKey(kCurrentSongKey, std::any(soundingSong_), std::any(currentsong_));
}

void CLumoPlayer::catchUpWithSound() {
    if (!soundingSong_ || isWaiting())
        return;
    const std::string url = urlOf(soundingSong_);
    if (Player_->soundingUrl() == url)
        nextSongStarted(url);
    else
        soundingSong_.reset();
}

void CLumoPlayer::lookAhead() {
    // Asked for as the list's last song becomes the next one, so that a whole song's length
    // is left for the answer before that one starts.
    if (PlayList_.size() <= 2)
        refillAhead();
    announceNextSong();
}

void CLumoPlayer::announceNextSong() {
    const SongPtr next = PlayList_.size() > 1 ? PlayList_[1] : nullptr;
    namedNext_ = urlOf(next);
    Player_->setNextItem(namedNext_);
    setValueForKey(nextsong_, next, kNextSongKey);
}

void CLumoPlayer::refillAhead() {
    refill_.cancel();
    // One refill at a time: a step that needs its songs waits for it, not for another.
    if (refillJob_ && refillJob_->isUnderWay())
        return;
    if (PlayList_.empty() || PlayList_.size() > 2 || !currentchannel_)
        return;
    // The form and the history as they are now; the transfer runs while the song plays.
    auto request = std::make_shared<CDoubanFMAPI::PendingRequest>(
        DoubanFMAPI_->prepareSongList(currentchannel_));
    const ChannelPtr channel = currentchannel_;
    refillRequest_ = request;
    refillJob_ = BackgroundJob::start(
        [api = DoubanFMAPI_, request] { api->transfer(*request); },
        [this, request, channel] { takeRefill(*request, channel, takingRefillInStep_); },
        [scheduler = scheduler_](std::function<void()> take) {
            scheduler->startTimer(std::chrono::milliseconds(0), false, std::move(take));
        });
}

void CLumoPlayer::takeRefill(CDoubanFMAPI::PendingRequest& request, const ChannelPtr& channel,
                             bool inStep) {
    PlaylistAnswer more = fetchPlaylist_.take(DoubanFMAPI_->takeSongList(request));
    // A login the service refused: any channel but the red-heart one is asked again without.
    // A history it refused: the channel is asked again, the history held back.
    if ((more.outcome == PlaylistOutcome::loginRefused && !isRedHeartChannel(channel)) ||
        (more.outcome == PlaylistOutcome::refused && DoubanFMAPI_->historyHeldBack())) {
        if (inStep)
            more = fetchPlaylist_(channel);
        else if (channel == currentchannel_) {
            refillAhead();
            return;
        }
    }
    // Songs for a channel that no longer plays, or for a list that ran empty meanwhile (its
    // own ask brings the songs), are not played.
    const bool wanted = channel == currentchannel_ && !PlayList_.empty() &&
                        (state_ == State::playing || state_ == State::passingOver);
    if (more.outcome == PlaylistOutcome::songs) {
        if (!wanted)
            return;
        const bool hadNext = PlayList_.size() > 1;
        PlayList_.insert(PlayList_.end(), more.songs.begin(), more.songs.end());
        refill_.succeeded();
        // The last song playing now has one to follow it.
        if (!inStep && !hadNext)
            announceNextSong();
        return;
    }
    if (inStep || !wanted)
        return;
    // The login the red-heart channel needs is gone: the radio goes on with the first channel.
    if (needsToLeaveRedHeart()) {
        leaveRedHeart();
        return;
    }
    // While the song plays the radio asks again by itself; what the history holds goes with
    // the first request that gets through.
    refill_.start(more.outcome, [this] {
        refillAhead();
        announceNextSong();
    });
}

void CLumoPlayer::tick() {
    switch (state_) {
        case State::unstarted:
        case State::waitingForSongs:
            // Neither keeps a tick; one removed within the round that calls it may still come.
            return;
        case State::playing:
        case State::passingOver:
            break;
    }
    // A song whose item could not be made has no playhead.
    if (!Player_->hasCurrentItem())
        return;
    // Both times are read before either is published: the observers of currenttime run
    // inside its set.
    const MediaTime now = Player_->currentTime();
    const MediaTime length = Player_->currentItemDuration();
    if (!now.isKnown())
        return;
    const int64_t c = wholeSeconds(now);
    if (c > 0)
        renewal_.songSounded();
    if (songWatch_.progressed(c))
        watchForStall();
    setValueForKey(currenttime_, std::optional<int64_t>(c), kCurrentTimeKey);
    if (playsPastItsLength(currentsong(), c)) {
        stepOnNews([this] { noteItemFailed(); });
        return;
    }
    if (!length.isKnown()) {
        setValueForKey(duration_, std::optional<int64_t>(), kDurationKey);
        return;
    }
    const int64_t d = wholeSeconds(length);
    setValueForKey(duration_, std::optional<int64_t>(d), kDurationKey);
    if (!reachedEnd(now, length))
        return;
    // A stream shorter than a second is as good as a failed one: passing over such songs
    // one after another must slow down as failures do, not spin through playlists.
    stepOnNews([this, failed = d == 0] {
        if (failed)
            noteItemFailed();
        else
            Skip();
    });
}

SongPtr CLumoPlayer::GetNextSong() {
    if (PlayList_.empty())
        return nullptr;
    if (PlayList_.size() == 1) {
        // The refill under way brings the next song: the step waits for it.
        if (refillJob_ && refillJob_->isUnderWay()) {
            const std::shared_ptr<BackgroundJob> job = refillJob_;
            takingRefillInStep_ = true;
            job->takeNow();
            takingRefillInStep_ = false;
        } else {
            const PlaylistAnswer more = fetchPlaylist_(currentchannel_);
            PlayList_.insert(PlayList_.end(), more.songs.begin(), more.songs.end());
        }
    }
    SongPtr head = PlayList_.front();
    std::erase(PlayList_, head);
    return head;
}

bool CLumoPlayer::closeCurrentSong(std::optional<int32_t> songMark) {
    catchUpWithSound();
    switch (state_) {
        case State::waitingForSongs:
            // There is no song to report, and asking for the next song means asking now
            // rather than after the wait.
            retry_.cancel();
            retry();
            return currentsong_ != nullptr;
        case State::unstarted:
        case State::playing:
        case State::passingOver:
            break;
    }
    if (currentsong_ && songMark) {
        DoubanFMAPI_->AddHistorySong(currentsong_, *songMark, currentchannel_);
        loginWatch_.notice();
    }
    // The flush, or the refill, may have found the login refused.
    if (needsToLeaveRedHeart())
        return leaveRedHeart();
    // The song that ends leaves the playlist; Play makes the next one current.
    GetNextSong();
    if (needsToLeaveRedHeart())
        return leaveRedHeart();
    return Play();
}

bool CLumoPlayer::Skip() {
    return closeCurrentSong(SongMarkSkipped);
}

bool CLumoPlayer::ByeSong(const SongPtr&) {
    return closeCurrentSong(SongMarkBanned);
}

bool CLumoPlayer::HoldBan(const SongPtr& song) {
    if (!song)
        return false;
    catchUpWithSound();
    ReportHeldBan();
    if (song != currentsong_) {
        // Without a channel it is never played again.
        heldBan_ = HeldBan{song, nullptr, {}};
        return true;
    }
    heldBan_ = HeldBan{song, currentchannel_, Player_->currentTime()};
    closeCurrentSong(std::nullopt);
    return true;
}

void CLumoPlayer::ReportHeldBan() {
    if (!heldBan_)
        return;
    const HeldBan ban = *std::exchange(heldBan_, std::nullopt);
    DoubanFMAPI_->AddHistorySong(ban.song, SongMarkBanned, ban.channel);
    afterLoginMayHaveEnded();
}

bool CLumoPlayer::TakeBackBan() {
    if (!heldBan_)
        return false;
    catchUpWithSound();
    const HeldBan ban = *std::exchange(heldBan_, std::nullopt);
    // On another channel the song has no place in the playlist any more.
    if (!ban.channel || ban.channel != currentchannel_)
        return false;
    PlayList_.insert(PlayList_.begin(), ban.song);
    startHead(false);
    Player_->seek(ban.at);
    return true;
}

bool CLumoPlayer::BanEarlierSong(const SongPtr& song) {
    if (!song)
        return false;
    DoubanFMAPI_->AddHistorySong(song, SongMarkBanned, currentchannel_);
    afterLoginMayHaveEnded();
    return true;
}

bool CLumoPlayer::RateSong(const SongPtr& song) {
    const bool accepted = DoubanFMAPI_->RateSong(song, currentchannel_);
    afterLoginMayHaveEnded();
    return accepted;
}

bool CLumoPlayer::UnrateSong(const SongPtr& song) {
    const bool accepted = DoubanFMAPI_->UnrateSong(song, currentchannel_);
    afterLoginMayHaveEnded();
    return accepted;
}

bool CLumoPlayer::ChangeChannel(const ChannelPtr& channel) {
    cancelPendingChannelChange();
    PlaylistAnswer answer = fetchPlaylist_(channel);
    lastChannelChange_ = answer.outcome;
    switch (answer.outcome) {
        case PlaylistOutcome::songs:
            return switchTo(channel, std::move(answer.songs));
        case PlaylistOutcome::noAnswer:
            // The channel that plays stays current until the new one's playlist has come.
            pendingChannel_ = channel;
            scheduleRetry();
            return false;
        case PlaylistOutcome::empty:
        case PlaylistOutcome::refused:
        case PlaylistOutcome::loginRefused:
            break;
    }
    // The service answered without songs: the channel that plays stays, and the change is
    // not asked for again.
    if (needsToLeaveRedHeart())
        leaveRedHeart();
    return false;
}

bool CLumoPlayer::switchTo(const ChannelPtr& channel, std::vector<SongPtr> songs) {
    // A song that ended during the wait for the channel goes into the history first, as any
    // song played to its end.
    catchUpWithSound();
    const MediaTime now = Player_->currentTime(), length = Player_->currentItemDuration();
    if (currentsong_ && now.isKnown() && length.isKnown() && reachedEnd(now, length)) {
        DoubanFMAPI_->AddHistorySong(currentsong_, SongMarkSkipped, currentchannel_);
        loginWatch_.notice();
    }
    pendingChannel_.reset();
    retry_.succeeded();
    setValueForKey(currentchannel_, channel, kCurrentChannelKey);
    PlayList_ = std::move(songs);
    return Play();
}

void CLumoPlayer::cancelPendingChannelChange() {
    if (!pendingChannel_)
        return;
    pendingChannel_.reset();
    // An empty playlist still needs its own attempts.
    if (state_ != State::waitingForSongs)
        retry_.cancel();
}

bool CLumoPlayer::Pause() {
    // Alike in every state; the stall watch looks at the state itself.
    paused_ = true;
    watchForStall();
    Player_->pause();
    return Player_->status() == MediaPlayerStatusReadyToPlay;
}

bool CLumoPlayer::Continue() {
    // The sound comes back first; a renewal's request follows it.
    paused_ = false;
    Player_->play();
    watchForStall();
    switch (state_) {
        case State::playing:
        case State::passingOver:
            // The song that plays is held already; the addresses of those after it may have
            // expired during the pause.
            renewal_.renewAheadIfAged();
            break;
        case State::unstarted:
        case State::waitingForSongs:
            break;
    }
    return Player_->status() == MediaPlayerStatusReadyToPlay;
}

bool CLumoPlayer::Login(const std::string& userName, const std::string& Password) {
    return loginWatch_.Login(userName, Password);
}

bool CLumoPlayer::TryAgainNow() {
    const bool retrying = retry_.hurry();
    const bool refilling = refill_.hurry();
    return retrying || refilling;
}

void CLumoPlayer::MachineWoke() {
    Player_->restartTransfers();
    TryAgainNow();
}

void CLumoPlayer::SendHistory() {
    // The requests under way may carry the history already; what they do not deliver in
    // their part of the farewell is put back and goes now, in the rest.
    const auto start = std::chrono::steady_clock::now();
    const auto spent = [start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    };
    if (refillJob_ && refillJob_->isUnderWay()) {
        const std::shared_ptr<BackgroundJob> job = refillJob_;
        takingRefillInStep_ = true;
        if (!job->takeWithin(timing::kFarewellForRequestsUnderWay)) {
            job->drop();
            if (refillRequest_)
                DoubanFMAPI_->giveBack(*refillRequest_);
        }
        takingRefillInStep_ = false;
    }
    // At the end a ban no longer held back goes with the rest.
    if (heldBan_) {
        const HeldBan ban = *std::exchange(heldBan_, std::nullopt);
        DoubanFMAPI_->AddHistorySong(ban.song, SongMarkBanned, ban.channel);
    }
    DoubanFMAPI_->settleFlushes(
        std::max(std::chrono::milliseconds(0), timing::kFarewellForRequestsUnderWay - spent()));
    const auto& history = DoubanFMAPI_->playhistory();
    if (!history || history->empty() || !currentchannel_)
        return;
    CDoubanFMAPI::Budget budget(*DoubanFMAPI_, timing::kFarewell - spent());
    // No request comes after this one to carry what a refusal held back.
    DoubanFMAPI_->carryHistoryInLast();
    DoubanFMAPI_->RequestData(CDoubanFMAPI::kSongListRequest, currentchannel_);
}

void CLumoPlayer::Logout() {
    DoubanFMAPI_->Logout();
    afterLoginMayHaveEnded();
}

void CLumoPlayer::AdoptLogin(const UserInfoPtr& login) {
    if (!login || DoubanFMAPI_->isLogined())
        return;
    DoubanFMAPI_->adoptLogin(login);
    loginWatch_.notice();
    loginWatch_.watchExpiry();
}

void CLumoPlayer::afterLoginMayHaveEnded() {
    // Alike in every state: the red-heart channel gives way to the first one.
    loginWatch_.notice();
    if (needsToLeaveRedHeart())
        leaveRedHeart();
}

bool CLumoPlayer::needsToLeaveRedHeart() const {
    return isRedHeartChannel(currentchannel_) && !DoubanFMAPI_->isLogined() &&
           ChannelList_->size() > 1;
}

bool CLumoPlayer::leaveRedHeart() {
    const ChannelPtr first = (*ChannelList_)[1];
    PlaylistAnswer answer = fetchPlaylist_(first);
    // Whatever the first channel answered, the radio is on it now; without songs it is
    // asked again as any channel whose playlist has not come.
    return switchTo(first, std::move(answer.songs));
}

void CLumoPlayer::setVolume(double volume) {
    Player_->setVolume(std::clamp(volume, 0.0, 1.0));
}

double CLumoPlayer::volume() const {
    return Player_->volume();
}

void CLumoPlayer::setLoudnessLevelling(bool on) {
    Player_->setLoudnessLevelling(on);
}

void CLumoPlayer::setGainOfLastSongs(std::optional<double> gain) {
    Player_->setGainOfLastSongs(gain);
}

std::optional<double> CLumoPlayer::gainOfLastSongs() const {
    return Player_->gainOfLastSongs();
}

void CLumoPlayer::clearNextAttempt() {
    if (nextattempt_)
        setValueForKey(nextattempt_, std::optional<std::chrono::milliseconds>(), kNextAttemptKey);
}

void CLumoPlayer::scheduleRetry() {
    switch (state_) {
        case State::waitingForSongs: {
            // One wait serves the current channel and a channel asked for meanwhile alike.
            if (retry_.isPending())
                return;
            const std::chrono::milliseconds wait =
                retry_.start(fetchPlaylist_.last(), [this] { retry(); });
            // Only while nothing plays does the wait concern the listener.
            setValueForKey(nextattempt_, std::optional<std::chrono::milliseconds>(wait),
                           kNextAttemptKey);
            return;
        }
        case State::unstarted:
        case State::playing:
        case State::passingOver:
            // The wait is the channel asked for's alone.
            retry_.start(fetchPlaylist_.last(), [this] { retry(); });
            return;
    }
}

void CLumoPlayer::retry() {
    // The attempt is under way: no next one is due until it has failed.
    clearNextAttempt();
    switch (state_) {
        case State::waitingForSongs:
            if (pendingChannel_)
                retryPendingChannel();
            else
                retryCurrentChannel();
            return;
        case State::unstarted:
        case State::playing:
        case State::passingOver:
            // Beside a song only a channel asked for is asked again.
            if (pendingChannel_)
                retryPendingChannel();
            return;
    }
}

void CLumoPlayer::retryPendingChannel() {
    const ChannelPtr channel = pendingChannel_;
    PlaylistAnswer answer = fetchPlaylist_(channel);
    switch (answer.outcome) {
        case PlaylistOutcome::songs:
            switchTo(channel, std::move(answer.songs));
            return;
        case PlaylistOutcome::noAnswer:
            scheduleRetry();
            return;
        case PlaylistOutcome::empty:
        case PlaylistOutcome::refused:
        case PlaylistOutcome::loginRefused:
            break;
    }
    // The service answered without songs: the change is not asked for again, and a wait
    // for the current channel's songs goes on.
    pendingChannel_.reset();
    if (needsToLeaveRedHeart())
        leaveRedHeart();
    else if (state_ == State::waitingForSongs)
        scheduleRetry();
}

void CLumoPlayer::retryCurrentChannel() {
    if (!needsToLeaveRedHeart() && InitPlayList(currentchannel_) && !PlayList_.empty()) {
        Play();
        return;
    }
    if (needsToLeaveRedHeart()) {
        leaveRedHeart();
        return;
    }
    scheduleRetry();
}

void CLumoPlayer::moveOnDue() {
    switch (state_) {
        case State::passingOver:
            Skip();
            return;
        case State::unstarted:
        case State::playing:
        case State::waitingForSongs:
            // Every song change cancels the move-on: none is due but while passing over.
            return;
    }
}

void CLumoPlayer::noteItemFailed() {
    switch (state_) {
        case State::playing:
            // An expired address: the songs after it were signed as long ago, so the channel
            // is asked afresh rather than each of them tried in turn.
            if (Player_->currentItemRefused() && renewal_.refused()) {
                songWatch_.watchForStall(false);
                return;
            }
            state_ = State::passingOver;
            songWatch_.passOver();
            return;
        case State::passingOver:  // the move-on is timed already
        case State::unstarted:
        case State::waitingForSongs:
            return;
    }
}

void CLumoPlayer::renewPlaylist() {
    catchUpWithSound();
    // A song chosen since the refusal stays.
    if (state_ != State::playing || !Player_->currentItemRefused())
        return;
    // A refill under way brings newer addresses: it is waited for rather than asked again.
    if (refillJob_ && refillJob_->isUnderWay()) {
        const std::shared_ptr<BackgroundJob> job = refillJob_;
        takingRefillInStep_ = true;
        job->takeNow();
        takingRefillInStep_ = false;
    }
    // Songs that came later than it (a refill) have addresses as new as can be had: the
    // radio plays on from them, leaving the older ones before them, never heard.
    const auto newer = std::find(PlayList_.begin() + 1, PlayList_.end(), renewal_.firstOfLatest());
    if (newer != PlayList_.end()) {
        PlayList_.erase(PlayList_.begin(), newer);
        Play();
        return;
    }
    PlaylistAnswer fresh = fetchPlaylist_(currentchannel_);
    if (fresh.outcome == PlaylistOutcome::songs) {
        // The song refused never sounded: it goes into no history, and the fresh list's head
        // plays in its place.
        PlayList_ = std::move(fresh.songs);
        Play();
        return;
    }
    if (needsToLeaveRedHeart()) {
        leaveRedHeart();
        return;
    }
    // Without a fresh playlist the song is passed over as any that failed.
    state_ = State::passingOver;
    songWatch_.passOver();
}

void CLumoPlayer::renewAhead() {
    catchUpWithSound();
    if ((state_ != State::playing && state_ != State::passingOver) || PlayList_.empty())
        return;
    PlaylistAnswer fresh = fetchPlaylist_(currentchannel_);
    if (fresh.outcome != PlaylistOutcome::songs) {
        // The old addresses are tried as they come; a refusal among them asks again.
        afterLoginMayHaveEnded();
        return;
    }
    PlayList_.resize(1);
    PlayList_.insert(PlayList_.end(), fresh.songs.begin(), fresh.songs.end());
    refill_.succeeded();
    announceNextSong();
}

void CLumoPlayer::watchForStall() {
    songWatch_.watchForStall(state_ == State::playing && !paused_ && Player_->hasCurrentItem() &&
                             Player_->hasOutput());
}

}  // namespace lumo
