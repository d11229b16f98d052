#include "service/CDoubanFMAPI.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "foundation/BlockingWait.hpp"
#include "foundation/TextForm.hpp"
#include "foundation/Timings.hpp"
#include "foundation/Wipe.hpp"
#include "net/WebAddress.hpp"
#include "service/AnswerDecoding.hpp"
#include "service/CurlTransport.hpp"
#include "service/FormText.hpp"

namespace lumo {

namespace {

MaybeValue channelIdOf(const ChannelPtr& channel) {
    return channel ? channel->channel_id() : std::nullopt;
}

LoginValues loginValuesOf(const CUserInfo& info) {
    return LoginValues{info.user_id(), info.expire(), info.token()};
}

void toStderr(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

void send(HTTPTransport& transport, CDoubanFMAPI::PendingRequest& request) {
    if (!net::isWebAddress(request.url) || request.limit <= std::chrono::milliseconds(0))
        return;
    request.reply = transport.post(request.url, request.form, request.limit);
}

}  // namespace

// `outermost_` is settled before the deadline is set, so an inner budget neither extends nor ends
// the outer one: 10 s opened inside 5 s still leaves the 5 s deadline.
CDoubanFMAPI::Budget::Budget(CDoubanFMAPI& api, std::chrono::milliseconds total)
    : api_(api), outermost_(!api.deadline_) {
    if (outermost_)
        api_.deadline_ = api_.now() + total;
}

CDoubanFMAPI::Budget::~Budget() {
    if (outermost_)
        api_.deadline_.reset();
}

CDoubanFMAPI::CDoubanFMAPI(std::string serviceBaseAddress, std::shared_ptr<HTTPTransport> transport)
    : serviceBaseAddress_(std::move(serviceBaseAddress)),
      transport_(transport ? std::move(transport) : std::make_shared<CurlTransport>()) {
    warn = toStderr;
}

CDoubanFMAPI::~CDoubanFMAPI() {
    // A flush still under way goes on unheeded; its answer has no one to take it.
    for (const auto& flush : flushes_)
        flush.job->drop();
}

bool CDoubanFMAPI::Login(const std::string& userName, const std::string& Password) {
    const Answer answer = RequestData(kLoginRequest, userName, Password);
    // Any "r" counts as answered, so {"r":1} sets this to true while the login itself fails.
    lastLoginAnswered_ = answerValue(answer, "r").has_value();
    // Passing false keeps a failed login from ever being told as loginRefused, which is about
    // values already held.
    lastAnswerKind_ = kindOfAnswer(answer, false);
    if (!passesSuccessTest(answer))
        return false;
    auto info = std::make_shared<CUserInfo>();
    info->setIslogin(true);
    info->setUser_id(answerValue(answer, "user_id"));
    info->setEmail(answerValue(answer, "email"));
    info->setExpire(answerValue(answer, "expire"));
    info->setToken(answerValue(answer, "token"));
    info->setUser_name(answerValue(answer, "user_name"));
    info->setR(answerValue(answer, "r"));
    info->setErr(answerValue(answer, "err"));
    // The new record replaces the old one only here, after the success test, so a failed attempt
    // leaves the held login untouched.
    userinfo_ = std::move(info);
    return true;
}

bool CDoubanFMAPI::isLogined() const {
    if (!userinfo_ || !userinfo_->islogin())
        return false;
    const std::optional<int64_t> expiry = expirySeconds(userinfo_->expire());
    return !expiry || !expiryHasCome(*expiry, wallClock());
}

std::optional<WallClock::time_point> CDoubanFMAPI::loginExpiry() const {
    return userinfo_ ? lumo::loginExpiry(userinfo_->expire()) : std::nullopt;
}

std::vector<ChannelPtr> CDoubanFMAPI::FetchChannels() {
    const Answer answer = RequestData(kChannelListRequest);
    // The channel list has no success test: any answer is one.
    lastAnswerKind_ = answer ? AnswerKind::accepted : AnswerKind::none;
    return channelsFromAnswer(answer);
}

CDoubanFMAPI::PendingRequest CDoubanFMAPI::prepareChannelList() const {
    PendingRequest request;
    request.url = GetUrlByRequestType(kChannelListRequest);
    request.limit = timing::kServiceRequest;
    return request;
}

std::vector<ChannelPtr> CDoubanFMAPI::takeChannelList(PendingRequest& request) {
    const Answer answer = decodeAnswer(std::move(request.reply));
    request.reply.reset();
    lastAnswerKind_ = answer ? AnswerKind::accepted : AnswerKind::none;
    return channelsFromAnswer(answer);
}

std::string CDoubanFMAPI::transferForFirstChannel(const PendingRequest& channels,
                                                  PendingRequest& songs) const {
    if (songs.carriedLogin || !songs.carried.empty())
        return {};
    const std::vector<ChannelPtr> listed = channelsFromAnswer(decodeAnswer(channels.reply));
    if (listed.empty() || !listed.front())
        return {};
    songs.form = songListForm(std::nullopt, channelIdOf(listed.front()), std::string());
    send(*transport_, songs);
    return textForm(listed.front()->channel_id());
}

std::optional<std::vector<SongPtr>> CDoubanFMAPI::FetchSongs(const ChannelPtr& channel) {
    Answer answer = RequestData(kSongListRequest, channel);
    // What the service refused may be the history rather than the request: the playlist is
    // asked once more, without it.
    if (historyHeldBack())
        answer = RequestData(kSongListRequest, channel);
    if (!passesSuccessTest(answer))
        return std::nullopt;
    return songsFromAnswer(answer);
}

bool CDoubanFMAPI::AddHistorySong(const SongPtr& song, int32_t SongMark,
                                  const ChannelPtr& Channel) {
    if (!playhistory_)
        playhistory_.emplace();
    auto entry = std::make_shared<CPlayHistoryItem>();
    entry->setSong(song);
    entry->setSongmark(SongMark);
    // After a flush that failed, the songs that follow wait for a request that gets through
    // rather than each asking the service again.
    if (playhistory_->size() >= kMaxHistory && !flushFailed_) {
        // The flush's answer tells nothing the player could act on; whether it passed says
        // whether the entries are gone. Logged in, the report carries the earlier entries
        // and names the new song itself, which then needs no entry of its own. Logged out
        // there is no report to make, and a song list request carries the entries instead.
        // The flush goes in the background: nobody waits for its answer.
        if (isLogined()) {
            const MaybeValue sid = song ? song->sid() : std::nullopt;
            PendingRequest report;
            report.url = GetUrlByRequestType(kSongReport);
            report.limit = timing::kServiceRequest;
            report.carried = historyEntries();
            // The song rides on the report; it goes back with the rest if that does not pass.
            report.carried.push_back(entry);
            const std::string history = GetSongHistoryMarkString();
            report.form = songReportForm(loginValuesOf(*userinfo_), sid, history,
                                         GetSongMarker(SongMark), channelIdOf(Channel));
            report.carriedLogin = true;
            flushInBackground(std::move(report));
            return false;
        }
        flushInBackground(prepareSongList(Channel));
    }
    playhistory_->push_back(std::move(entry));
    trimHistory();
    return false;
}

// Logged out, nothing is sent and the last answer's kind stays as it was. A report that passes
// also delivers the pending history, as every song report does.
bool CDoubanFMAPI::RateSong(const SongPtr& song, const ChannelPtr& Channel) {
    if (!isLogined())
        return false;
    return passesSuccessTest(RequestData(kSongReport, song, SongMarkRated, Channel));
}

bool CDoubanFMAPI::UnrateSong(const SongPtr& song, const ChannelPtr& Channel) {
    if (!isLogined())
        return false;
    return passesSuccessTest(RequestData(kSongReport, song, SongMarkUnrated, Channel));
}

CDoubanFMAPI::Answer CDoubanFMAPI::RequestData(int32_t requestType) {
    if (requestType != kChannelListRequest)
        return std::nullopt;
    return decodeAnswer(HTTPRequest(GetUrlByRequestType(kChannelListRequest), std::string()));
}

CDoubanFMAPI::Answer CDoubanFMAPI::RequestData(int32_t requestType, const ChannelPtr& Channel) {
    if (requestType != kSongListRequest)
        return std::nullopt;
    PendingRequest request = prepareSongList(Channel);
    request.reply = HTTPRequest(request.url, request.form);
    return takeAnswer(request);
}

CDoubanFMAPI::PendingRequest CDoubanFMAPI::prepareSongList(const ChannelPtr& Channel) {
    PendingRequest request;
    std::optional<LoginValues> login;
    if (isLogined())
        login = loginValuesOf(*userinfo_);
    request.url = GetUrlByRequestType(kSongListRequest);
    request.limit = timing::kServiceRequest;
    // Held back once after a refusal: the entries stay for the request after.
    std::string history;
    if (!std::exchange(holdBackHistory_, false)) {
        request.carried = historyEntries();
        history = GetSongHistoryMarkString();
    }
    request.form = songListForm(login, channelIdOf(Channel), history);
    request.carriedLogin = login.has_value();
    return request;
}

void CDoubanFMAPI::transfer(PendingRequest& request) const {
    send(*transport_, request);
}

std::optional<std::vector<SongPtr>> CDoubanFMAPI::takeSongList(PendingRequest& request) {
    const Answer answer = takeAnswer(request);
    if (!passesSuccessTest(answer))
        return std::nullopt;
    return songsFromAnswer(answer);
}

CDoubanFMAPI::Answer CDoubanFMAPI::takeAnswer(PendingRequest& request) {
    Answer answer = decodeAnswer(std::move(request.reply));
    request.reply.reset();
    noteAnswer(answer, request.carriedLogin);
    settleHistory(std::move(request.carried));
    request.carried.clear();
    return answer;
}

void CDoubanFMAPI::flushInBackground(PendingRequest request) {
    std::erase_if(flushes_, [](const Flush& flush) { return !flush.job->isUnderWay(); });
    auto pending = std::make_shared<PendingRequest>(std::move(request));
    const bool wasStarting = startingFlush_;
    startingFlush_ = true;
    // Listed before it starts: a take that runs at once finds it there, done.
    flushes_.push_back(Flush{nullptr, pending});
    std::shared_ptr<BackgroundJob> job =
        BackgroundJob::start([transport = transport_, pending] { send(*transport, *pending); },
                             [this, pending] {
                                 takeAnswer(*pending);
                                 if (lastAnswerKind_ != AnswerKind::accepted)
                                     flushFailed_ = true;
                                 // Taken at once, inside AddHistorySong, its caller looks at the
                                 // login itself.
                                 if (!startingFlush_ && onBackgroundAnswer)
                                     onBackgroundAnswer();
                             });
    flushes_.back().job = std::move(job);
    startingFlush_ = wasStarting;
}

void CDoubanFMAPI::giveBack(PendingRequest& request) {
    putBackHistory(std::move(request.carried));
    request.carried.clear();
}

void CDoubanFMAPI::settleFlushes(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    // Taken in the order they went, so that entries given back keep theirs.
    std::vector<Flush> flushes = std::move(flushes_);
    flushes_.clear();
    std::vector<Flush> givenUp;
    for (Flush& flush : flushes) {
        if (!flush.job || !flush.job->isUnderWay())
            continue;
        const auto left =
            std::max(std::chrono::milliseconds(0),
                     std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
        if (!flush.job->takeWithin(left)) {
            flush.job->drop();
            givenUp.push_back(std::move(flush));
        }
    }
    // The latest first: each goes in front of what is there, so the oldest ends up first.
    for (auto it = givenUp.rbegin(); it != givenUp.rend(); ++it)
        giveBack(*it->request);
}

CDoubanFMAPI::Answer CDoubanFMAPI::RequestData(int32_t requestType, const SongPtr& Song,
                                               int32_t SongMark, const ChannelPtr& Channel) {
    if (requestType != kSongReport)
        return std::nullopt;
    std::string form;
    std::vector<PlayHistoryItemPtr> carried;
    if (isLogined()) {
        const LoginValues login = loginValuesOf(*userinfo_);
        const MaybeValue sid = Song ? Song->sid() : std::nullopt;
        carried = historyEntries();
        const std::string history = GetSongHistoryMarkString();
        form = songReportForm(login, sid, history, GetSongMarker(SongMark), channelIdOf(Channel));
    }
    const bool carriedLogin = !form.empty();
    Answer answer = decodeAnswer(HTTPRequest(GetUrlByRequestType(kSongReport), form));
    noteAnswer(answer, carriedLogin);
    settleHistory(std::move(carried));
    return answer;
}

CDoubanFMAPI::Answer CDoubanFMAPI::RequestData(int32_t requestType, const std::string& UserName,
                                               const std::string& Password) {
    if (requestType != kLoginRequest)
        return std::nullopt;
    std::string form = loginForm(UserName, Password);
    Answer answer = decodeAnswer(HTTPRequest(GetUrlByRequestType(kLoginRequest), form));
    // The request is out: the form's copy of the password goes now.
    wipe(form);
    return answer;
}

std::optional<std::string> CDoubanFMAPI::HTTPRequest(const std::string& url,
                                                     const std::string& HTTPBody) {
    if (!net::isWebAddress(url))
        return std::nullopt;
    std::chrono::milliseconds limit = timing::kServiceRequest;
    if (deadline_) {
        // The cast drops fractions, so less than one millisecond left counts as 0 and sends
        // nothing. With 3 s left, the request gets the smaller of 3 s and its usual limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - now());
        // A chain that has used up its time sends nothing more.
        if (left <= std::chrono::milliseconds(0))
            return std::nullopt;
        limit = std::min(limit, left);
    }
    std::optional<std::string> reply;
    // The lambda writes `reply` and reads the arguments by reference, so it must be finished
    // before this function returns.
    runBlocking([&] { reply = transport_->post(url, HTTPBody, limit); });
    return reply;
}

std::string CDoubanFMAPI::GetUrlByRequestType(int32_t requestType) const {
    switch (requestType) {
        case kChannelListRequest:
            return serviceBaseAddress_ + "/j/app/radio/channels";
        // Song lists and song reports share one address; only the posted form sets them apart.
        case kSongListRequest:
        case kSongReport:
            return serviceBaseAddress_ + "/j/app/radio/people";
        case kLoginRequest:
            return serviceBaseAddress_ + "/j/app/login";
        default:
            return {};
    }
}

// Reading the history this way consumes it: the text is built first, then the list is cleared. A
// caller that may need the entries again takes them from historyEntries beforehand.
std::string CDoubanFMAPI::GetSongHistoryMarkString() {
    if (!playhistory_ || playhistory_->empty())
        return {};
    std::string text = historyString(*playhistory_);
    ClearSongHistory();
    return text;
}

// Copies the list but shares the entries, so clearing `playhistory_` leaves the copy intact.
std::vector<PlayHistoryItemPtr> CDoubanFMAPI::historyEntries() const {
    return playhistory_ ? *playhistory_ : std::vector<PlayHistoryItemPtr>();
}

void CDoubanFMAPI::putBackHistory(std::vector<PlayHistoryItemPtr> carried) {
    if (carried.empty())
        return;
    if (!playhistory_)
        playhistory_.emplace();
    // A ban that a lost or refused request carried must not be lost with it: the entries go
    // back in front of whatever came since, and beyond the limit the history is trimmed.
    playhistory_->insert(playhistory_->begin(), carried.begin(), carried.end());
    trimHistory();
}

void CDoubanFMAPI::trimHistory() {
    // A ban outlasts the skips around it: the service must learn of it, or the song comes
    // back. Only a history of bans alone gives up its oldest ban.
    while (playhistory_ && playhistory_->size() > kMaxHistory) {
        auto oldest = std::ranges::find_if(*playhistory_, [](const PlayHistoryItemPtr& entry) {
            return !entry || entry->songmark() != SongMarkBanned;
        });
        if (oldest == playhistory_->end())
            oldest = playhistory_->begin();
        playhistory_->erase(oldest);
    }
    refusals_.keepOnly(historyEntries());
}

void CDoubanFMAPI::settleHistory(std::vector<PlayHistoryItemPtr> carried) {
    holdBackHistory_ = false;
    if (carried.empty())
        return;
    if (lastAnswerKind_ == AnswerKind::accepted) {
        refusals_.keepOnly(historyEntries());
        return;
    }
    const bool refused = lastAnswerKind_ == AnswerKind::refused;
    const std::vector<PlayHistoryItemPtr> givenUp =
        refused ? refusals_.refused(carried) : std::vector<PlayHistoryItemPtr>();
    holdBackHistory_ = refused;
    putBackHistory(std::move(carried));
    if (givenUp.empty())
        return;
    std::erase_if(*playhistory_, [&](const PlayHistoryItemPtr& entry) {
        return std::ranges::find(givenUp, entry) != givenUp.end();
    });
    warn("lumo: the service refused " + std::to_string(givenUp.size()) + " play history entries " +
         std::to_string(HistoryRefusals::kMostRefusals) + " times (" + historyString(givenUp) +
         "); they are dropped");
}

void CDoubanFMAPI::noteAnswer(const Answer& answer, bool carriedLogin) {
    lastAnswerKind_ = kindOfAnswer(answer, carriedLogin);
    if (lastAnswerKind_ == AnswerKind::accepted)
        flushFailed_ = false;
    if (lastAnswerKind_ == AnswerKind::loginRefused)
        Logout();
}

void CDoubanFMAPI::ClearSongHistory() {
    // The list stays present but empty, so playhistory() gives an empty list afterwards, not an
    // absent one.
    if (playhistory_)
        playhistory_->clear();
}

std::string CDoubanFMAPI::GetSongMarker(int32_t songMark) const {
    return songMarkLetter(songMark);
}

}  // namespace lumo
