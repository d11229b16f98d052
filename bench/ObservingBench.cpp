// A set through an observed key, as the player's tick and song changes make them: one
// observer that asks for no value, for the new one, or for the new and the old one, beside a
// plain store followed by a call of the same handler (the floor). Each case makes two sets,
// the time's and the song's.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "foundation/KeyValueObserving.hpp"

namespace {

using lumo::KeyValueChange;
using lumo::KeyValueObservable;
using lumo::KeyValueObserver;

struct Song {
    std::string title = "a song of the usual title length";
};

class Watcher : public KeyValueObserver {
  public:
    void observeValueForKeyPath(const std::string&, const KeyValueObservable*,
                                const KeyValueChange& change, const std::string&) override {
        benchmark::DoNotOptimize(change.newValue.has_value());
        ++calls;
    }
    long calls = 0;
};

class Radio : public KeyValueObservable {
  public:
    void tick(int64_t seconds, const std::shared_ptr<Song>& song) {
        setValueForKey(currenttime, std::optional<int64_t>(seconds), "currenttime");
        setValueForKey(currentsong, song, "currentsong");
    }
    std::optional<int64_t> currenttime;
    std::shared_ptr<Song> currentsong;
};

void BM_PlainStoreAndCall(benchmark::State& state) {
    Radio radio;
    Watcher watcher;
    const KeyValueChange nothing;
    const auto song = std::make_shared<Song>();
    int64_t seconds = 0;
    for (auto _ : state) {
        radio.currenttime = ++seconds;
        watcher.observeValueForKeyPath("currenttime", &radio, nothing, {});
        radio.currentsong = song;
        watcher.observeValueForKeyPath("currentsong", &radio, nothing, {});
        benchmark::DoNotOptimize(radio.currentsong);
    }
}
BENCHMARK(BM_PlainStoreAndCall);

void BM_SetThroughKey(benchmark::State& state) {
    Radio radio;
    Watcher watcher;
    const int options = static_cast<int>(state.range(0));
    radio.addObserver(&watcher, "currenttime", options);
    radio.addObserver(&watcher, "currentsong", options);
    const auto song = std::make_shared<Song>();
    int64_t seconds = 0;
    for (auto _ : state)
        radio.tick(++seconds, song);
    state.counters["calls"] = static_cast<double>(watcher.calls);
}
BENCHMARK(BM_SetThroughKey)->ArgName("options")->Arg(0)->Arg(1)->Arg(3);

}  // namespace

BENCHMARK_MAIN();
