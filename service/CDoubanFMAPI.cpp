#include "service/CDoubanFMAPI.hpp"

#include <algorithm>
#include <utility>

#include "foundation/BlockingWait.hpp"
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

void send(HTTPTransport& transport, CDoubanFMAPI::PendingRequest& request) {
    if (!net::isWebAddress(request.url) || request.limit <= std::chrono::milliseconds(0))
        return;
    request.reply = transport.post(request.url, request.form, request.limit);
}

}  // namespace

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
      transport_(transport ? std::move(transport) : std::make_shared<CurlTransport>()) {}

CDoubanFMAPI::~CDoubanFMAPI() {
    // A flush still under way goes on unheeded; its answer has no one to take it.
    for (const auto& flush : flushes_)
        flush.job->drop();
}

bool CDoubanFMAPI::Login(const std::string& userName, const std::string& Password) {
    const Answer answer = RequestData(kLoginRequest, userName, Password);
    lastLoginAnswered_ = answerValue(answer, "r").has_value();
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
    userinfo_ = std::move(info);
    return true;
}

bool CDoubanFMAPI::isLogined() const {
    if (!userinfo_ || !userinfo_->islogin())
        return false;
    const std::optional<WallClock::time_point> expiry = loginExpiry();
    return !expiry || wallClock() < *expiry;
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

std::optional<std::vector<SongPtr>> CDoubanFMAPI::FetchSongs(const ChannelPtr& channel) {
    const Answer answer = RequestData(kSongListRequest, channel);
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
    if (playhistory_->size() >= kMaxHistory) {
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
    // At most kMaxHistory entries: the oldest give way.
    if (playhistory_->size() > kMaxHistory)
        playhistory_->erase(playhistory_->begin(),
                            playhistory_->end() - static_cast<std::ptrdiff_t>(kMaxHistory));
    return false;
}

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
    request.carried = historyEntries();
    const std::string history = GetSongHistoryMarkString();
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
    if (!passesSuccessTest(answer))
        putBackHistory(std::move(request.carried));
    request.carried.clear();
    noteAnswer(answer, request.carriedLogin);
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
    if (!passesSuccessTest(answer))
        putBackHistory(std::move(carried));
    noteAnswer(answer, carriedLogin);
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
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - now());
        // A chain that has used up its time sends nothing more.
        if (left <= std::chrono::milliseconds(0))
            return std::nullopt;
        limit = std::min(limit, left);
    }
    std::optional<std::string> reply;
    runBlocking([&] { reply = transport_->post(url, HTTPBody, limit); });
    return reply;
}

std::string CDoubanFMAPI::GetUrlByRequestType(int32_t requestType) const {
    switch (requestType) {
        case kChannelListRequest:
            return serviceBaseAddress_ + "/j/app/radio/channels";
        case kSongListRequest:
        case kSongReport:
            return serviceBaseAddress_ + "/j/app/radio/people";
        case kLoginRequest:
            return serviceBaseAddress_ + "/j/app/login";
        default:
            return {};
    }
}

std::string CDoubanFMAPI::GetSongHistoryMarkString() {
    if (!playhistory_ || playhistory_->empty())
        return {};
    std::string text = historyString(*playhistory_);
    ClearSongHistory();
    return text;
}

std::vector<PlayHistoryItemPtr> CDoubanFMAPI::historyEntries() const {
    return playhistory_ ? *playhistory_ : std::vector<PlayHistoryItemPtr>();
}

void CDoubanFMAPI::putBackHistory(std::vector<PlayHistoryItemPtr> carried) {
    if (carried.empty())
        return;
    if (!playhistory_)
        playhistory_.emplace();
    // A ban that a lost or refused request carried must not be lost with it: the entries go
    // back in front of whatever came since, and the oldest give way beyond the limit.
    playhistory_->insert(playhistory_->begin(), carried.begin(), carried.end());
    if (playhistory_->size() > kMaxHistory)
        playhistory_->erase(playhistory_->begin(),
                            playhistory_->end() - static_cast<std::ptrdiff_t>(kMaxHistory));
}

void CDoubanFMAPI::noteAnswer(const Answer& answer, bool carriedLogin) {
    lastAnswerKind_ = kindOfAnswer(answer, carriedLogin);
    if (lastAnswerKind_ == AnswerKind::loginRefused)
        Logout();
}

void CDoubanFMAPI::ClearSongHistory() {
    if (playhistory_)
        playhistory_->clear();
}

std::string CDoubanFMAPI::GetSongMarker(int32_t songMark) const {
    return songMarkLetter(songMark);
}

}  // namespace lumo
