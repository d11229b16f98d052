#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/demo-service/MusicSynth.hpp"

namespace lumo::demo {

struct DemoChannel {
    nlohmann::json channel_id;  // A number for some channels and a string for others.
    std::string name, name_en, addr_en;
    nlohmann::json seq_id;
};

struct DemoSong {
    std::string sid, ssid, aid, title, artist, albumtitle, company, public_time;
    size_t channel = 0;  // Index into the catalog's channels.
    double rating_avg = 4.0;
    int coverWidth = 500, coverHeight = 500;
    SongRecipe recipe;
    int length = 0;  // Whole seconds of the encoded audio, known once it is made.
};

struct DemoCatalog {
    std::vector<DemoChannel> channels;
    std::vector<DemoSong> songs;
};

// The fixed catalog; short mode gives every song a length of a few seconds.
DemoCatalog makeCatalog(bool shortMode);

}  // namespace lumo::demo
