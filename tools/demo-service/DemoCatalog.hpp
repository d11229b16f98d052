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

// How the catalog's songs sound: music of about a minute; music of a few seconds; or, for
// tests that listen for gaps and cut ends, a steady tone of a few seconds per song, each of
// its own pitch, with a length that is not a whole number of seconds, at one of two levels.
enum class CatalogMode { normal, short_songs, tones };

// The folder name the mode's media is kept under.
const char* catalogModeName(CatalogMode mode);

// The fixed catalog.
DemoCatalog makeCatalog(CatalogMode mode);

}  // namespace lumo::demo
