/*
 * Answers the radio's calls in JSON from a fixed catalogue and from sessions and listeners kept in
 * memory, which end with the object. A login stores a token; people checks it again on each call,
 * applies the history sent along, then serves songs or records a reaction. The mutex guards the
 * sessions, the listeners and the token policy: the public methods that use them take it, and the
 * private helpers count on their caller holding it. Catalogue, account and base URL are const and
 * need no lock.
 */
#include "tools/demo-service/DemoRadio.hpp"

#include <algorithm>
#include <chrono>
#include <random>

namespace lumo::demo {
namespace {

using nlohmann::json;

constexpr const char* kUserId = "1000001";
constexpr const char* kUserName = "Lumo 演示";

// Gives a JSON id the form a request sends it in: the number 1 becomes 1, and the string "2"
// becomes 2 without the quotes that dump would leave on.
std::string textOf(const json& v) {
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// A missing key reads like an empty value; a caller that must tell them apart asks form.count.
std::string value(const Form& form, const std::string& key) {
    auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
}

// Ten hex digits from one engine shared by all threads. It has a mutex of its own, since login
// calls it before taking mutex_.
std::string newToken() {
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    std::lock_guard lock(mutex);
    static const char* kHex = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 10; ++i) {
        token += kHex[engine() % 16];
    }
    return token;
}

json failure(const char* err) {
    return {{"r", 1}, {"err", err}};
}

}  // namespace

DemoRadio::DemoRadio(DemoCatalog catalog, DemoAccount account, std::string baseUrl)
    : catalog_(std::move(catalog)), account_(std::move(account)), baseUrl_(std::move(baseUrl)) {}

json DemoRadio::channels() const {
    json list = json::array();
    for (const DemoChannel& c : catalog_.channels) {
        list.push_back({{"name", c.name},
                        {"seq_id", c.seq_id},
                        {"addr_en", c.addr_en},
                        {"channel_id", c.channel_id},
                        {"name_en", c.name_en}});
    }
    return {{"channels", list}};
}

json DemoRadio::login(const Form& form) {
    const std::string email = value(form, "email");
    if (email != account_.email) {
        return failure("wrong_email");
    }
    if (value(form, "password") != account_.password) {
        return failure("wrong_password");
    }
    const std::string token = newToken();
    std::lock_guard lock(mutex_);
    // The login ends at the whole second its expire names.
    const auto expire = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() +
                                                                 tokenPolicy_.lifetime);
    // The same second is stored as text and answered as a number, so checkLogin can compare it
    // with the form's text. Earlier sessions stay, so several tokens can hold at once.
    sessions_[token] = {kUserId, std::to_string(expire.time_since_epoch().count()), expire};
    // A real answer mixes types: the user id is a string, the expiry a number.
    return {{"r", 0},
            {"user_id", kUserId},
            {"token", token},
            {"expire", static_cast<long long>(expire.time_since_epoch().count())},
            {"user_name", kUserName},
            {"email", account_.email},
            {"err", "ok"}};
}

// A new lifetime counts for later logins, while refuseAll acts at once on the tokens already
// handed out.
void DemoRadio::setTokenPolicy(TokenPolicy policy) {
    std::lock_guard lock(mutex_);
    tokenPolicy_ = policy;
}

// Has three outcomes: nothing carried means an anonymous request, carried with an empty user means
// a refused login, and a filled user means a valid one. The caller must hold mutex_.
DemoRadio::LoginCheck DemoRadio::checkLogin(const Form& form) const {
    LoginCheck check;
    check.carried = form.count("token") || form.count("user_id");
    auto it = sessions_.find(value(form, "token"));
    if (tokenPolicy_.refuseAll || it == sessions_.end() ||
        it->second.user_id != value(form, "user_id")) {
        return check;
    }
    // expire may be left out, but when sent it must match the stored text exactly.
    if (form.count("expire") && value(form, "expire") != it->second.expire) {
        return check;
    }
    // The end itself no longer counts: a login at 100.7 s with a lifetime of 5 s ends at 105, the
    // floor of 105.7, and is refused from 105.0 on.
    if (std::chrono::system_clock::now() >= it->second.ends) {
        return check;
    }
    check.user = it->second.user_id;
    return check;
}

int DemoRadio::channelIndex(const std::string& channel) const {
    for (size_t i = 0; i < catalog_.channels.size(); ++i) {
        if (textOf(catalog_.channels[i].channel_id) == channel) {
            return int(i);
        }
    }
    return -1;
}

// The pointer leads into the const catalogue, so it stays valid as long as the radio; null for an
// unknown sid.
const DemoSong* DemoRadio::song(const std::string& sid) const {
    for (const DemoSong& s : catalog_.songs) {
        if (s.sid == sid) {
            return &s;
        }
    }
    return nullptr;
}

// The picture and audio paths must keep matching the routes that DemoServer registers.
json DemoRadio::songValue(const DemoSong& s, const Listener& listener) const {
    const bool liked =
        std::find(listener.liked.begin(), listener.liked.end(), s.sid) != listener.liked.end();
    return {{"album", "/subject/" + s.aid + "/"},
            {"picture", baseUrl_ + "/img/mpic/" + s.sid + ".jpg"},
            {"ssid", s.ssid},
            {"artist", s.artist},
            {"url", baseUrl_ + "/audio/" + s.sid + ".mp3"},
            {"company", s.company},
            {"title", s.title},
            {"rating_avg", s.rating_avg},
            {"length", s.length},
            {"subtype", ""},
            {"public_time", s.public_time},
            {"sid", s.sid},
            {"aid", s.aid},
            {"kbps", "128"},
            {"albumtitle", s.albumtitle},
            {"like", liked ? 1 : 0}};
}

json DemoRadio::playlist(size_t channel, Listener& listener) {
    std::vector<const DemoSong*> candidates;
    for (const DemoSong& s : catalog_.songs) {
        if (s.channel == channel && !listener.banned.count(s.sid)) {
            candidates.push_back(&s);
        }
    }
    json songs = json::array();
    if (!candidates.empty()) {
        // Each request starts where the last one ended, so refills bring new songs.
        size_t& cursor = listener.cursor[channel];
        // The cap keeps a song from coming twice in one answer. With four candidates the first
        // request gives 0, 1, 2 and leaves the cursor at 3; the next gives 3, 0, 1. The cursor
        // counts places in the filtered list, so after a ban it may lie past the end, and the
        // modulo brings it back.
        const size_t n = std::min(kPlaylistSize, candidates.size());
        for (size_t k = 0; k < n; ++k) {
            songs.push_back(songValue(*candidates[(cursor + k) % candidates.size()], listener));
        }
        cursor = (cursor + n) % candidates.size();
    }
    return {{"r", 0}, {"is_show_quick_start", 0}, {"song", songs}};
}

// Keeps the list free of duplicates; liking again what is already liked does not move it.
void DemoRadio::like(Listener& listener, const std::string& sid, bool on) {
    auto it = std::find(listener.liked.begin(), listener.liked.end(), sid);
    if (on && it == listener.liked.end()) {
        listener.liked.push_back(sid);
    } else if (!on && it != listener.liked.end()) {
        listener.liked.erase(it);
    }
}

// Reads entries such as "|1001:s|1002:r" in order, so a later one for the same song can undo an
// earlier like. A null listener, used for anonymous requests, ignores the text.
void DemoRadio::applyHistory(const std::string& history, Listener* listener) {
    size_t pos = 0;
    while (listener && pos < history.size()) {
        // Searches from pos + 1 to pass the entry's own bar: in the example above the first entry
        // is characters 0 to 6 and the next starts at 7.
        size_t end = history.find('|', pos + 1);
        if (end == std::string::npos) {
            end = history.size();
        }
        const std::string entry = history.substr(pos, end - pos);
        // Moves on before the checks below, so that a skipped entry cannot stall the loop.
        pos = end;
        const size_t colon = entry.rfind(':');
        // The shortest valid entry, "|1:s", has four characters, and exactly one letter must
        // follow the last colon.
        if (entry.size() < 4 || entry[0] != '|' || colon == std::string::npos ||
            colon + 2 != entry.size()) {
            continue;
        }
        const std::string sid = entry.substr(1, colon - 1);
        // Keeps unknown ids out of the liked list, whose entries people looks up and dereferences
        // unchecked.
        if (!song(sid)) {
            continue;
        }
        switch (entry[colon + 1]) {
            case 'b':
                listener->banned.insert(sid);
                break;
            case 's':
                listener->skipped.push_back(sid);
                break;
            case 'r':
                like(*listener, sid, true);
                break;
            case 'u':
                like(*listener, sid, false);
                break;
            default:
                break;
        }
    }
}

json DemoRadio::people(const Form& form) {
    std::lock_guard lock(mutex_);
    const LoginCheck login = checkLogin(form);
    if (login.carried && login.user.empty()) {
        return failure("invalid_token");
    }
    const std::string& user = login.user;
    const std::string type = value(form, "type");
    const std::string channel = value(form, "channel");
    if (type == "n") {
        // -3 asks for the liked songs and is no catalogue channel, so it is kept apart from the -1
        // of an unknown one.
        const int index = channel == "-3" ? -3 : channelIndex(channel);
        if (index == -1) {
            return failure("invalid_channel");
        }
        if (index == -3 && user.empty()) {
            return failure("not_login");
        }
        Listener& listener = listeners_[user];
        // Applied before the songs are chosen, so a ban sent here already counts in this answer.
        // Anonymous listeners share one entry, where one's ban would hide the song from the rest.
        applyHistory(value(form, "h"), user.empty() ? nullptr : &listener);
        if (index >= 0) {
            return playlist(size_t(index), listener);
        }
        json songs = json::array();
        // The whole list in the order of liking, not cut to kPlaylistSize.
        for (const std::string& sid : listener.liked) {
            if (!listener.banned.count(sid)) {
                songs.push_back(songValue(*song(sid), listener));
            }
        }
        return {{"r", 0}, {"song", songs}};
    }
    // Tested before the type, so an anonymous request of an unknown type gets "not_login".
    if (user.empty()) {
        return failure("not_login");
    }
    if (type != "r" && type != "u" && type != "b" && type != "s") {
        return failure("invalid_type");
    }
    const std::string sid = value(form, "sid");
    if (!song(sid)) {
        return failure("invalid_sid");
    }
    Listener& listener = listeners_[user];
    applyHistory(value(form, "h"), &listener);
    if (type == "r" || type == "u") {
        like(listener, sid, type == "r");
    } else if (type == "b") {
        listener.banned.insert(sid);
    } else {
        listener.skipped.push_back(sid);
    }
    return {{"r", 0}};
}

json DemoRadio::state() const {
    std::lock_guard lock(mutex_);
    json all = json::object();
    for (const auto& [user, l] : listeners_) {
        if (!user.empty()) {
            all[user] = {{"liked", l.liked}, {"banned", l.banned}, {"skipped", l.skipped}};
        }
    }
    return all;
}

}  // namespace lumo::demo
