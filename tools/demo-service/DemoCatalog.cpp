#include "tools/demo-service/DemoCatalog.hpp"

#include <cmath>
#include <iterator>

namespace lumo::demo {
namespace {

struct SongRow {
    const char* title;
    const char* artist;
    const char* album;
    const char* company;
    const char* year;
};

// Four songs per channel, in channel order.
constexpr SongRow kSongs[] = {
    {"晨光里的小城", "林语晴", "四季的信", "星河唱片", "2012"},
    {"风吹过麦田", "陈一帆", "四季的信", "星河唱片", "2012"},
    {"旧书店", "林语晴", "纸上旅行", "青鸟音乐", "2014"},
    {"夏夜的萤火", "许南山", "纸上旅行", "青鸟音乐", "2015"},
    {"海边的明信片", "Ella Moore", "Postcards", "Northlight Records", "2011"},
    {"午后的咖啡", "The Quiet Owls", "Small Hours", "Northlight Records", "2013"},
    {"城市灯火", "Ella Moore", "Postcards", "Northlight Records", "2011"},
    {"远方的列车", "The Quiet Owls", "Small Hours", "Northlight Records", "2016"},
    {"维港夜色", "黄子谦", "港湾", "海风唱片", "2010"},
    {"雨中的电车", "邓嘉欣", "港湾", "海风唱片", "2010"},
    {"茶餐厅的午后", "黄子谦", "街角", "海风唱片", "2013"},
    {"山顶的风", "邓嘉欣", "街角", "海风唱片", "2017"},
    {"竹林清泉", "云水乐团", "山水之间", "静听文化", "2009"},
    {"月下独白", "苏慕白", "山水之间", "静听文化", "2009"},
    {"云端漫步", "云水乐团", "轻羽", "静听文化", "2018"},
    {"湖心亭", "苏慕白", "轻羽", "静听文化", "2018"},
    {"霓虹脉冲", "零点信号", "数字黎明", "光速电音", "2019"},
    {"星际航线", "零点信号", "数字黎明", "光速电音", "2019"},
    {"午夜节拍", "方块先生", "回路", "光速电音", "2020"},
    {"电波之心", "方块先生", "回路", "光速电音", "2021"},
};

// Rates, channels and bit rates (kbit/s, 0 for a variable one) of LAME's encodings as a
// radio's catalogue holds them.
struct ToneFormat {
    int rate, channels, kbps;
};
constexpr ToneFormat kToneFormats[] = {{44100, 2, 128}, {48000, 2, 320}, {44100, 1, 64},
                                       {44100, 2, 0},   {32000, 2, 96},  {48000, 2, 192}};

// Picked by index modulo 6; a row added here stays unused until that divisor, written twice in
// makeCatalog, grows too.
constexpr int kProgressions[][4] = {
    {0, 5, 3, 4}, {0, 4, 5, 3}, {5, 3, 0, 4}, {0, 3, 4, 3}, {0, 5, 1, 4}, {3, 4, 2, 5},
};

}  // namespace

const char* catalogModeName(CatalogMode mode) {
    switch (mode) {
        case CatalogMode::short_songs:
            return "short";
        case CatalogMode::tones:
            return "tones";
        case CatalogMode::normal:
            break;
    }
    return "normal";
}

DemoCatalog makeCatalog(CatalogMode mode) {
    DemoCatalog catalog;
    // A real channel list mixes numbers and strings, also within one key.
    catalog.channels = {
        {1, "华语", "Chinese", "Chinese", 0},
        {"2", "欧美", "Euro-American", "Euro-American", "1"},
        {6, "粤语", "Cantonese", "Cantonese", 2},
        {"9", "轻音乐", "Easy Listening", "Easy", "3"},
        {14, "电子", "Electronic", "Electronic", 4},
    };
    // Per channel: tempo base, drums level, lead brightness, minor or major.
    constexpr double kTempo[] = {92, 104, 96, 88, 118};
    constexpr double kDrums[] = {0.8, 1.0, 0.85, 0.35, 1.0};
    constexpr double kBright[] = {0.45, 0.6, 0.5, 0.2, 0.8};
    constexpr int kRoots[] = {57, 60, 55, 62, 58, 53, 59, 56};
    int index = 0;
    for (const SongRow& row : kSongs) {
        DemoSong song;
        song.channel = size_t(index / 4);
        song.sid = std::to_string(1001 + index);
        song.ssid = std::to_string(0xa1b0 + index * 37);
        song.aid = std::to_string(2001 + index / 2);
        song.title = row.title;
        song.artist = row.artist;
        song.albumtitle = row.album;
        song.company = row.company;
        song.public_time = row.year;
        song.rating_avg = 3.6 + (index * 7 % 13) / 10.0;
        if (index % 7 == 3) {
            song.coverHeight = 400;  // A few covers are not square.
        } else if (index % 9 == 5) {
            song.coverWidth = 420;
        }
        SongRecipe& r = song.recipe;
        r.seed = uint32_t(7919 * (index + 1));
        r.bpm = kTempo[song.channel] + (index % 4) * 4;
        r.rootNote = kRoots[index % 8];
        r.minor = (index % 3) == 1;
        r.progression.assign(std::begin(kProgressions[index % 6]),
                             std::end(kProgressions[index % 6]));
        r.drums = kDrums[song.channel];
        r.brightness = kBright[song.channel];
        r.seconds = mode == CatalogMode::short_songs ? 3 + index % 3 : 48 + (index * 11) % 41;
        if (mode == CatalogMode::tones) {
            // 6.4, 7.4 or 8.4 s; pitches a semitone apart from 330 Hz up; in turn the formats
            // a catalogue holds, and two levels.
            const ToneFormat& format = kToneFormats[size_t(index) % std::size(kToneFormats)];
            r.rate = format.rate;
            r.channels = format.channels;
            r.kbps = format.kbps;
            r.toneHz = 330.0 * std::pow(2.0, index / 12.0);
            // Mastered at two levels 12 dB apart, as songs of a catalogue are.
            r.toneLevel = index % 2 ? 0.125 : 0.5;
            r.toneSamples = r.rate * (64 + 10 * (index % 3)) / 10;
            r.seconds = r.toneSamples / r.rate;
        }
        catalog.songs.push_back(song);
        ++index;
    }
    return catalog;
}

}  // namespace lumo::demo
