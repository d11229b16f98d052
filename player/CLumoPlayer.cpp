#include "player/CLumoPlayer.hpp"

#include <algorithm>

#include "model/CPlayHistoryItem.hpp"
#include "player/GLibScheduler.hpp"
#include "player/GstMediaPlayer.hpp"

namespace lumo {

namespace {

ChannelPtr makeRedHeartChannel() {
    auto channel = std::make_shared<CChannel>();
    channel->setChannel_id(Value("-3"));
    channel->setName(Value("红心兆赫"));
    return channel;
}

// A song's address as text; a number or a missing key gives no address.
std::string urlOf(const SongPtr& song) {
    if (!song)
        return {};
    const MaybeValue url = song->url();
    if (!url || !url->is_string())
        return {};
    return url->get<std::string>();
}

int64_t wholeSeconds(MediaTime t) {
    return t.value / t.timescale;
}

}  // namespace

std::shared_ptr<CLumoPlayer> CLumoPlayer::init(PlayerSetup setup) {
    std::shared_ptr<CLumoPlayer> player(new CLumoPlayer(std::move(setup)));
    player->InitChannelList();
    // Without a channel from the service there is nothing to play, as when the first
    // playlist cannot be fetched.
    if (player->ChannelList_->size() < 2)
        return nullptr;
    const ChannelPtr first = (*player->ChannelList_)[1];
    if (!player->InitPlayList(first))
        return nullptr;
    player->setValueForKey(player->currentchannel_, first, "currentchannel");
    return player;
}

CLumoPlayer::CLumoPlayer(PlayerSetup setup)
    : DoubanFMAPI_(std::make_shared<CDoubanFMAPI>(std::move(setup.serviceBaseAddress),
                                                  std::move(setup.transport))),
      scheduler_(setup.scheduler ? std::move(setup.scheduler) : std::make_shared<GLibScheduler>()) {
    Player_ = setup.mediaPlayer ? std::move(setup.mediaPlayer)
                                : std::make_shared<GstMediaPlayer>(scheduler_);
    ChannelList_ = std::make_shared<ChannelList>();
    Player_->setItemFailedHandler([this] { noteItemFailed(); });
}

CLumoPlayer::~CLumoPlayer() {
    cancelTimer(refetchTimer_);
    cancelTimer(moveOnTimer_);
    Player_->setItemFailedHandler(nullptr);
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
    std::optional<std::vector<SongPtr>> songs = DoubanFMAPI_->FetchSongs(channel);
    if (!songs)
        return false;
    PlayList_ = std::move(*songs);
    return true;
}

bool CLumoPlayer::Play() {
    // Whatever was pending for the previous song no longer applies.
    cancelTimer(moveOnTimer_);
    if (PlayList_.empty()) {
        // Nothing to play: say so, fall silent rather than replay the last song, and ask
        // the channel again later.
        setValueForKey(currentsong_, SongPtr(), "currentsong");
        Player_->removeCurrentItem();
        if (ObserverObject_) {
            Player_->removeTimeObserver(*ObserverObject_);
            ObserverObject_.reset();
        }
        scheduleRefetch();
        return false;
    }
    cancelTimer(refetchTimer_);
    refetchDelay_ = kFirstRefetchDelay;

    const SongPtr song = PlayList_.front();
    setValueForKey(currentsong_, song, "currentsong");
    const bool madeItem = Player_->replaceCurrentItem(urlOf(song));
    if (ObserverObject_)
        Player_->removeTimeObserver(*ObserverObject_);
    Player_->play();
    ObserverObject_ =
        Player_->addPeriodicTimeObserver(MediaTimeMake(1, 1), [this](MediaTime) { tick(); });
    if (!madeItem)
        noteItemFailed();
    return true;
}

void CLumoPlayer::tick() {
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
        consecutiveFailures_ = 0;
    setValueForKey(currenttime_, std::optional<int64_t>(c), "currenttime");
    if (!length.isKnown()) {
        setValueForKey(duration_, std::optional<int64_t>(), "duration");
        return;
    }
    const int64_t d = wholeSeconds(length);
    setValueForKey(duration_, std::optional<int64_t>(d), "duration");
    if (c < d)
        return;
    // A stream shorter than a second is as good as a failed one: passing over such songs
    // one after another must slow down as failures do, not spin through playlists.
    if (d == 0)
        noteItemFailed();
    else
        Skip();
}

SongPtr CLumoPlayer::GetNextSong() {
    if (PlayList_.empty())
        return nullptr;
    if (PlayList_.size() == 1) {
        if (std::optional<std::vector<SongPtr>> more = DoubanFMAPI_->FetchSongs(currentchannel_))
            PlayList_.insert(PlayList_.end(), more->begin(), more->end());
    }
    SongPtr head = PlayList_.front();
    std::erase(PlayList_, head);
    return head;
}

bool CLumoPlayer::closeCurrentSong(int32_t songMark) {
    // While the playlist is being asked for again there is no song to report.
    if (currentsong_)
        DoubanFMAPI_->AddHistorySong(currentsong_, songMark, currentchannel_);
    currentsong_ = GetNextSong();
    return Play();
}

bool CLumoPlayer::Skip() {
    return closeCurrentSong(SongMarkSkipped);
}

bool CLumoPlayer::ByeSong(const SongPtr&) {
    return closeCurrentSong(SongMarkBanned);
}

bool CLumoPlayer::RateSong(const SongPtr& song) {
    return DoubanFMAPI_->RateSong(song, currentchannel_);
}

bool CLumoPlayer::UnrateSong(const SongPtr& song) {
    return DoubanFMAPI_->UnrateSong(song, currentchannel_);
}

bool CLumoPlayer::ChangeChannel(const ChannelPtr& channel) {
    setValueForKey(currentchannel_, channel, "currentchannel");
    if (!InitPlayList(channel))
        return false;
    return Play();
}

bool CLumoPlayer::Pause() {
    Player_->pause();
    return Player_->status() == MediaPlayerStatusReadyToPlay;
}

bool CLumoPlayer::Continue() {
    Player_->play();
    return Player_->status() == MediaPlayerStatusReadyToPlay;
}

bool CLumoPlayer::Login(const std::string& userName, const std::string& Password) {
    const bool success = DoubanFMAPI_->Login(userName, Password);
    if (success)
        islogined_ = true;
    return success;
}

void CLumoPlayer::scheduleRefetch() {
    if (refetchTimer_ != 0)
        return;
    refetchTimer_ = scheduler_->startTimer(refetchDelay_, false, [this] {
        refetchTimer_ = 0;
        refetch();
    });
}

void CLumoPlayer::refetch() {
    refetchDelay_ = std::min(refetchDelay_ * 2, kLongestRefetchDelay);
    if (InitPlayList(currentchannel_) && !PlayList_.empty()) {
        Play();
        return;
    }
    scheduleRefetch();
}

void CLumoPlayer::noteItemFailed() {
    // The media layer may report from inside its own polling; the song is left on a later
    // turn of the event loop, never from inside the call that reported it.
    if (moveOnTimer_ != 0)
        return;
    ++consecutiveFailures_;
    std::chrono::milliseconds delay(0);
    if (consecutiveFailures_ > kFailuresBeforeBackOff) {
        delay = kFirstRefetchDelay;
        for (int i = kFailuresBeforeBackOff + 1;
             i < consecutiveFailures_ && delay < kLongestRefetchDelay; ++i)
            delay *= 2;
        delay = std::min(delay, kLongestRefetchDelay);
    }
    moveOnTimer_ = scheduler_->startTimer(delay, false, [this] {
        moveOnTimer_ = 0;
        Skip();
    });
}

void CLumoPlayer::cancelTimer(TimerId& id) {
    if (id != 0)
        scheduler_->stopTimer(id);
    id = 0;
}

}  // namespace lumo
