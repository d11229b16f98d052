#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/demo-service/DemoCatalog.hpp"

namespace lumo::demo {

// A decoded form: each key with its first value.
using Form = std::map<std::string, std::string>;

struct DemoAccount {
    std::string email, password;
};

// How the service treats the logins it hands out.
struct TokenPolicy {
    static constexpr std::chrono::seconds kUsualLifetime{std::chrono::hours(24 * 30)};
    std::chrono::seconds lifetime = kUsualLifetime;  // of each login made from now on
    bool refuseAll = false;  // every token is refused as invalid, whatever its age
};

// The radio's behaviour behind the web API: channels, playlists, the demo account and what
// each listener liked, banned and skipped. Safe to call from several threads.
class DemoRadio {
  public:
    DemoRadio(DemoCatalog catalog, DemoAccount account, std::string baseUrl);

    nlohmann::json channels() const;
    nlohmann::json login(const Form& form);
    // A request whose login values do not hold (unknown, ended, or refused by the policy)
    // is refused with "invalid_token", whatever it asks for.
    nlohmann::json people(const Form& form);
    void setTokenPolicy(TokenPolicy policy);
    // What every listener liked, banned and skipped, for tests and curious people.
    nlohmann::json state() const;

    static constexpr size_t kPlaylistSize = 3;

  private:
    struct Listener {
        std::vector<std::string> liked;  // In the order they were liked.
        std::set<std::string> banned;
        std::vector<std::string> skipped;
        std::map<size_t, size_t> cursor;  // Per channel: where the next playlist starts.
    };
    struct Session {
        std::string user_id, expire;
        std::chrono::system_clock::time_point ends;
    };
    struct LoginCheck {
        bool carried = false;  // the form carries login values
        std::string user;      // whose login holds; empty when none does
    };

    LoginCheck checkLogin(const Form& form) const;
    int channelIndex(const std::string& channel) const;
    const DemoSong* song(const std::string& sid) const;
    nlohmann::json songValue(const DemoSong& song, const Listener& listener) const;
    nlohmann::json playlist(size_t channel, Listener& listener);
    void applyHistory(const std::string& history, Listener* listener);
    static void like(Listener& listener, const std::string& sid, bool on);

    const DemoCatalog catalog_;
    const DemoAccount account_;
    const std::string baseUrl_;
    mutable std::mutex mutex_;
    std::map<std::string, Session> sessions_;    // By token.
    std::map<std::string, Listener> listeners_;  // By user id; "" is every anonymous listener.
    TokenPolicy tokenPolicy_;
};

}  // namespace lumo::demo
