#pragma once

// Service answers and song names for the player's tests against the fake transport.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/CSong.hpp"
#include "model/CUserInfo.hpp"

namespace lumo::test {

inline constexpr const char* kChannelsAB = R"({"channels":[{"name":"A","channel_id":1,"seq_id":0},)"
                                           R"({"name":"B","channel_id":"2","seq_id":1}]})";

// A song list answer; each song's sid and title are its name, its url points at it.
inline std::string songList(const std::vector<std::string>& names) {
    nlohmann::json songs = nlohmann::json::array();
    for (const std::string& name : names)
        songs.push_back({{"sid", name}, {"title", name}, {"url", "http://media.test/" + name}});
    return nlohmann::json{{"r", 0}, {"song", songs}}.dump();
}

// A login an earlier run left, token "kept", good until 2100.
inline UserInfoPtr keptLogin() {
    auto login = std::make_shared<CUserInfo>();
    login->setIslogin(true);
    login->setUser_id(Value("7"));
    login->setToken(Value("kept"));
    login->setExpire(Value(4102444800));
    return login;
}

inline std::string titleOf(const SongPtr& song) {
    if (!song)
        return "none";
    const MaybeValue title = song->title();
    return title && title->is_string() ? title->get<std::string>() : "?";
}

inline std::vector<std::string> titles(const std::vector<SongPtr>& songs) {
    std::vector<std::string> names;
    for (const SongPtr& s : songs)
        names.push_back(titleOf(s));
    return names;
}

}  // namespace lumo::test
