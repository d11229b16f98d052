#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/BackgroundJob.hpp"
#include "model/CChannel.hpp"
#include "model/CPlayHistoryItem.hpp"
#include "model/CSong.hpp"
#include "model/CUserInfo.hpp"
#include "model/Value.hpp"
#include "service/AnswerKind.hpp"
#include "service/HTTPTransport.hpp"
#include "service/HistoryRefusals.hpp"
#include "service/LoginExpiry.hpp"
#include "service/ServiceSettings.hpp"

namespace lumo {

// The system's only contact with the radio service: builds each request's form, posts it,
// decodes the answer into records, and keeps the login record and the play history.
// Every operation is synchronous and runs on the main thread.
class CDoubanFMAPI {
  public:
    using Answer = std::optional<nlohmann::json>;

    // Request types.
    static constexpr int32_t kChannelListRequest = 0;
    static constexpr int32_t kSongListRequest = 1;
    static constexpr int32_t kSongReport = 2;
    static constexpr int32_t kLoginRequest = 3;
    static constexpr std::size_t kMaxHistory = 20;
    // The longest one request may take, redirects included.

    using Clock = std::chrono::steady_clock;
    // Requests made while a budget is open share its time: however many of them a chain
    // makes, the chain is over by the budget's end. Budgets do not nest: the outermost one
    // holds.
    class Budget {
      public:
        Budget(CDoubanFMAPI& api, std::chrono::milliseconds total);
        ~Budget();
        Budget(const Budget&) = delete;
        Budget& operator=(const Budget&) = delete;

      private:
        CDoubanFMAPI& api_;
        bool outermost_;
    };
    // Where the time comes from (tests move their own clock).
    std::function<Clock::time_point()> now = Clock::now;
    // The time of day, which a login's expiry is measured against.
    std::function<WallClock::time_point()> wallClock = WallClock::now;
    // Gets each line meant for stderr (by default: stderr itself).
    std::function<void(const std::string&)> warn;

    // A null transport means the default libcurl transport.
    explicit CDoubanFMAPI(std::string serviceBaseAddress = kDefaultServiceBaseAddress,
                          std::shared_ptr<HTTPTransport> transport = nullptr);
    ~CDoubanFMAPI();
    CDoubanFMAPI(const CDoubanFMAPI&) = delete;
    CDoubanFMAPI& operator=(const CDoubanFMAPI&) = delete;

    // A request in three parts, for one nobody waits for: its form is made from the
    // client's state as it is sent (the login, the history, which it takes), its transfer
    // may run on any thread, and its answer is taken back on the client's thread, as the
    // synchronous operation takes it (entries put back when it did not pass, a refused login
    // ended).
    struct PendingRequest {
        std::string url;
        std::string form;
        std::chrono::milliseconds limit{0};
        std::vector<PlayHistoryItemPtr> carried;  // back into the history unless it passes
        bool carriedLogin = false;
        std::optional<std::string> reply;  // set by transfer
    };
    PendingRequest prepareSongList(const ChannelPtr& Channel);
    PendingRequest prepareChannelList() const;
    // Thread-safe: touches the transport and the requests only. The song list request for
    // the first channel the channel list's answer names, sent on its heels; `songs` was
    // prepared for no channel by a client that holds neither a login nor a history, as at
    // the start of a run. Its channel_id's text form, or "" when the answer names no channel
    // and nothing was sent.
    std::string transferForFirstChannel(const PendingRequest& channels,
                                        PendingRequest& songs) const;
    // Thread-safe: touches the transport and the request only.
    void transfer(PendingRequest& request) const;
    // The songs, as FetchSongs answers.
    std::optional<std::vector<SongPtr>> takeSongList(PendingRequest& request);
    // The channels, as FetchChannels answers.
    std::vector<ChannelPtr> takeChannelList(PendingRequest& request);
    // A request whose answer will never be taken: what it carried goes back into the history,
    // for the next request to send.
    void giveBack(PendingRequest& request);
    // As the program ends: takes the answers of the history's flushes under way, waiting for
    // them up to `limit` in all; what a flush still under way then carried goes back.
    void settleFlushes(std::chrono::milliseconds limit);
    // Called on the client's thread after the answer to a request sent in the background by
    // the client itself (the history's flush) was taken: it may have ended the login.
    std::function<void()> onBackgroundAnswer;

    // For the player.
    // Only a login the service accepts replaces the one held; one it refuses, or that gets
    // no answer, leaves the held login as it was.
    bool Login(const std::string& userName, const std::string& Password);
    // A login is held, and neither past its expiry nor refused by the service since.
    bool isLogined() const;
    // When the held login ends by itself; absent without one, or when it names no moment.
    std::optional<WallClock::time_point> loginExpiry() const;
    // Drops the login record; the client is logged out. A request whose login values the
    // service refuses does the same.
    void Logout() { userinfo_.reset(); }
    // What the last request came to. Operations that send nothing leave it as it was.
    AnswerKind lastAnswerKind() const { return lastAnswerKind_; }
    // The service refused the last request that carried the history: the next song list
    // request goes without it, and the entries wait for the one after.
    bool historyHeldBack() const { return holdBackHistory_; }
    // The next song list carries the history even right after a refusal: it is the last.
    void carryHistoryInLast() { holdBackHistory_ = false; }
    // Holds a login record made earlier (an earlier run's): the client is logged in while
    // the record's islogin holds.
    void adoptLogin(UserInfoPtr login) { userinfo_ = std::move(login); }
    // Whether the last login got an answer from the service (one with an "r"), accepted or
    // refused; false when no answer came.
    bool lastLoginAnswered() const { return lastLoginAnswered_; }
    std::vector<ChannelPtr> FetchChannels();
    std::optional<std::vector<SongPtr>> FetchSongs(const ChannelPtr& channel);
    // Enters the song with its mark in the play history; a full history goes to the service
    // in the background. Always false: the result says nothing, and no caller reads it.
    bool AddHistorySong(const SongPtr& song, int32_t SongMark, const ChannelPtr& Channel);
    bool RateSong(const SongPtr& song, const ChannelPtr& Channel);
    bool UnrateSong(const SongPtr& song, const ChannelPtr& Channel);

    // Used by the client itself; public so that the protocol can be tested piece by piece.
    Answer RequestData(int32_t requestType);
    Answer RequestData(int32_t requestType, const ChannelPtr& Channel);
    Answer RequestData(int32_t requestType, const SongPtr& Song, int32_t SongMark,
                       const ChannelPtr& Channel);
    Answer RequestData(int32_t requestType, const std::string& UserName,
                       const std::string& Password);
    std::optional<std::string> HTTPRequest(const std::string& url, const std::string& HTTPBody);
    std::string GetUrlByRequestType(int32_t requestType) const;
    std::string GetSongHistoryMarkString();
    void ClearSongHistory();
    std::string GetSongMarker(int32_t songMark) const;

    // Fields.
    UserInfoPtr userinfo() const { return userinfo_; }
    const std::optional<std::vector<PlayHistoryItemPtr>>& playhistory() const {
        return playhistory_;
    }
    const std::string& serviceBaseAddress() const { return serviceBaseAddress_; }

  private:
    std::vector<PlayHistoryItemPtr> historyEntries() const;
    // The entries a request carried whose answer did not pass the success test.
    void putBackHistory(std::vector<PlayHistoryItemPtr> carried);
    // Brings the history down to kMaxHistory entries.
    void trimHistory();
    // After the answer to a request that carried `carried` has been noted: entries that did
    // not go out come back, and those the service keeps refusing are given up.
    void settleHistory(std::vector<PlayHistoryItemPtr> carried);
    // Notes what the answer to a request came to; a refusal of the login values the request
    // carried ends the login.
    void noteAnswer(const Answer& answer, bool carriedLogin);
    Answer takeAnswer(PendingRequest& request);
    // Sends what a full history holds with `request`, in the background.
    void flushInBackground(PendingRequest request);

    UserInfoPtr userinfo_;                                        // absent until a login succeeds
    std::optional<std::vector<PlayHistoryItemPtr>> playhistory_;  // oldest first, at most 20
    std::string serviceBaseAddress_;
    std::shared_ptr<HTTPTransport> transport_;
    bool lastLoginAnswered_ = false;
    AnswerKind lastAnswerKind_ = AnswerKind::none;
    std::optional<Clock::time_point> deadline_;  // while a budget is open
    // The history's flushes under way, whose answers are still to be taken.
    struct Flush {
        std::shared_ptr<BackgroundJob> job;
        std::shared_ptr<PendingRequest> request;
    };
    std::vector<Flush> flushes_;
    bool startingFlush_ = false;
    HistoryRefusals refusals_;
    bool holdBackHistory_ = false;  // from a refusal of the history to the next song list
    bool flushFailed_ = false;      // from a failed flush until an answer passes
};

}  // namespace lumo
