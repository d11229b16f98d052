// Time to first sound (the first playhead position past zero) for MP3 streamed over
// loopback: a bare playbin, the media player, the whole player, and a tick-driven song
// change. Each figure is the wall time of one start; the benchmarks run in one process, so
// they share the warm plugin registry and the server.

#include <benchmark/benchmark.h>

#include <gst/gst.h>

#include <any>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "player/CLumoPlayer.hpp"
#include "player/GstMediaPlayer.hpp"
#include "tests/player/ToneMp3.hpp"
#include "tests/support/FakeRadioTransport.hpp"
#include "tests/support/GLibScheduler.hpp"
#include "tests/support/LoopbackServer.hpp"
#include "tests/support/RunUntil.hpp"

namespace {

using namespace lumo;
using Clock = std::chrono::steady_clock;

test::LoopbackServer* server() {
    static test::LoopbackServer* media = [] {
        auto* s = new test::LoopbackServer;
        if (!s->serveMedia() || !test::makeMp3(s->mediaDir / "song.mp3", 50) ||
            !test::makeMp3(s->mediaDir / "short.mp3", 12) || !s->start())
            std::abort();
        return s;
    }();
    return media;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One untimed run to warm up, then each iteration timed by `measure`, which gives seconds
// or a negative number when what it waited for never came.
template <class Measure>
void runTimed(benchmark::State& state, Measure measure, const char* failure) {
    measure();
    for (auto _ : state) {
        const double s = measure();
        if (s < 0) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(s);
    }
}

// playbin as the media player sets it up, driven directly: to READY, a new uri, to PLAYING,
// then the position polled every millisecond until it passes zero.
void BM_BarePlaybinFirstPosition(benchmark::State& state) {
    initGStreamer();  // with the same decoder ranks as the player's
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = gst_parse_bin_from_description("fakesink sync=true", TRUE, nullptr);
    g_object_set(playbin, "flags", 0x12, "audio-sink", sink, nullptr);
    GstBus* bus = gst_element_get_bus(playbin);
    const std::string uri = server()->mediaUrl("song.mp3");
    auto start = [&] {
        const Clock::time_point t0 = Clock::now();
        gst_element_set_state(playbin, GST_STATE_READY);
        gst_bus_set_flushing(bus, TRUE);
        gst_bus_set_flushing(bus, FALSE);
        g_object_set(playbin, "uri", uri.c_str(), nullptr);
        gst_element_set_state(playbin, GST_STATE_PLAYING);
        gint64 position = 0;
        const auto deadline = t0 + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            if (gst_element_query_position(playbin, GST_FORMAT_TIME, &position) && position > 0)
                break;
            g_usleep(1000);
        }
        return position > 0 ? secondsSince(t0) : -1.0;
    };
    runTimed(state, start, "no playback");
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(playbin);
}
BENCHMARK(BM_BarePlaybinFirstPosition)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// The media player alone: replaceCurrentItem and play, to its first tick.
void BM_MediaPlayerFirstTick(benchmark::State& state) {
    auto scheduler = std::make_shared<GLibScheduler>();
    GstMediaPlayer media(scheduler, "fakesink sync=true");
    bool ticked = false;
    media.addPeriodicTimeObserver(MediaTimeMake(1, 1),
                                  [&](MediaTime t) { ticked = ticked || t.value > 0; });
    const std::string uri = server()->mediaUrl("song.mp3");
    auto start = [&] {
        ticked = false;
        const Clock::time_point t0 = Clock::now();
        media.replaceCurrentItem(uri);
        media.play();
        return test::runUntil([&] { return ticked; }, std::chrono::seconds(10)) ? secondsSince(t0)
                                                                                : -1.0;
    };
    runTimed(state, start, "no tick");
}
BENCHMARK(BM_MediaPlayerFirstTick)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// Notes the time of each song change and of each tick.
class Stopwatch : public KeyValueObserver {
  public:
    void observeValueForKeyPath(const std::string& keyPath, const KeyValueObservable*,
                                const KeyValueChange&, const std::string&) override {
        if (keyPath == "currentsong") {
            songAt = Clock::now();
            tickAt.reset();
        } else if (!tickAt) {
            tickAt = Clock::now();
        }
    }
    Clock::time_point songAt;
    std::optional<Clock::time_point> tickAt;
};

std::shared_ptr<CLumoPlayer> makePlayer(const std::string& song) {
    auto transport = std::make_shared<test::FakeRadioTransport>();
    transport->channels = R"({"channels":[{"name":"A","channel_id":1}]})";
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < 4; ++i)
        list.push_back({{"sid", std::to_string(i)}, {"url", server()->mediaUrl(song)}});
    // Every refill answers with more of the same song.
    transport->songsFallback = nlohmann::json{{"r", 0}, {"song", list}}.dump();
    auto scheduler = std::make_shared<GLibScheduler>();
    auto media = std::make_shared<GstMediaPlayer>(scheduler, "fakesink sync=true");
    return CLumoPlayer::init({"http://radio.test", transport, media, scheduler});
}

// The whole player: Play, which publishes the song, replaces the item and registers the
// tick, to the first tick of the song.
void BM_PlayerPlayToFirstTick(benchmark::State& state) {
    std::shared_ptr<CLumoPlayer> player = makePlayer("song.mp3");
    Stopwatch watch;
    player->addObserver(&watch, "currentsong", KeyValueObservingOptionNew);
    player->addObserver(&watch, "currenttime", KeyValueObservingOptionNew);
    auto start = [&] {
        watch.tickAt.reset();
        const Clock::time_point t0 = Clock::now();
        player->Play();
        if (!test::runUntil([&] { return watch.tickAt.has_value(); }, std::chrono::seconds(10)))
            return -1.0;
        return std::chrono::duration<double>(*watch.tickAt - t0).count();
    };
    runTimed(state, start, "no tick");
    player->removeObserver(&watch);
}
BENCHMARK(BM_PlayerPlayToFirstTick)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// A song played to its end: from the tick's Skip publishing the next song to that song's
// first tick. The songs last 1.2 s, so each change waits for about a second of playback.
void BM_PlayerTickDrivenSongChange(benchmark::State& state) {
    std::shared_ptr<CLumoPlayer> player = makePlayer("short.mp3");
    Stopwatch watch;
    player->addObserver(&watch, "currentsong", KeyValueObservingOptionNew);
    player->addObserver(&watch, "currenttime", KeyValueObservingOptionNew);
    player->Play();
    auto change = [&] {
        // Waits for the current song's first tick, then for the next song's.
        if (!test::runUntil([&] { return watch.tickAt.has_value(); }, std::chrono::seconds(10)))
            return -1.0;
        const Clock::time_point before = watch.songAt;
        if (!test::runUntil([&] { return watch.songAt != before && watch.tickAt; },
                            std::chrono::seconds(10)))
            return -1.0;
        return std::chrono::duration<double>(*watch.tickAt - watch.songAt).count();
    };
    runTimed(state, change, "no song change");
    player->removeObserver(&watch);
}
BENCHMARK(BM_PlayerTickDrivenSongChange)
    ->UseManualTime()
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
