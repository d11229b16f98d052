#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/CChannel.hpp"
#include "model/CPlayHistoryItem.hpp"
#include "model/CSong.hpp"
#include "model/CUserInfo.hpp"
#include "model/Value.hpp"
#include "service/HTTPTransport.hpp"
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
    static constexpr std::chrono::milliseconds kRequestTimeLimit{15000};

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

    // A null transport means the default libcurl transport.
    explicit CDoubanFMAPI(std::string serviceBaseAddress = kDefaultServiceBaseAddress,
                          std::shared_ptr<HTTPTransport> transport = nullptr);

    // For the player.
    bool Login(const std::string& userName, const std::string& Password);
    bool isLogined() const;
    // Drops the login record; the client is logged out.
    void Logout() { userinfo_.reset(); }
    // Holds a login record made earlier (an earlier run's): the client is logged in while
    // the record's islogin holds.
    void adoptLogin(UserInfoPtr login) { userinfo_ = std::move(login); }
    // Whether the last login got an answer from the service (one with an "r"), accepted or
    // refused; false when no answer came.
    bool lastLoginAnswered() const { return lastLoginAnswered_; }
    std::vector<ChannelPtr> FetchChannels();
    std::optional<std::vector<SongPtr>> FetchSongs(const ChannelPtr& channel);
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
    // An answer that refuses the login values a request carried ends the login.
    void noteLoginRefused(const Answer& answer);
    // The entries a request carried that brought no answer.
    void putBackHistory(std::vector<PlayHistoryItemPtr> carried);

    UserInfoPtr userinfo_;                                        // absent until a login succeeds
    std::optional<std::vector<PlayHistoryItemPtr>> playhistory_;  // oldest first, at most 20
    std::string serviceBaseAddress_;
    std::shared_ptr<HTTPTransport> transport_;
    bool lastLoginAnswered_ = false;
    std::optional<Clock::time_point> deadline_;  // while a budget is open
};

}  // namespace lumo
