// What a listener hears of the client, beside floors measured in the same run: the whole
// client (the controller, its window offscreen, the player and the GStreamer media player)
// against the demo radio service, played into the test output of tests/support, which plays
// in real time and writes down when each buffer was due and when it arrived.
//
//   music_bench gap CHANGES        the silence at each song change, tone songs of different
//                                  formats played to their end, and a bare playbin playing
//                                  the same songs gaplessly (its next uri set from
//                                  about-to-finish) through one fixed output format:
//                                  "gap CLIENT_MEDIAN CLIENT_MAX FLOOR_MEDIAN FLOOR_MAX
//                                  CLIENT_LATE FLOOR_LATE CLIENT_LOST FLOOR_LOST" in ms,
//                                  CLIENT_LATE and FLOOR_LATE the median time the next song's
//                                  first buffer came after it was due, the LOST ones the most
//                                  of a song's end that was never heard
//   music_bench loudness on|off CHANGES  the loudness of each tone song heard, the first
//                                  included (they are mastered 12 dB apart in turn), with 音量均衡
//                                  on or off: "loudness SPREAD_DB PEAK_DBFS", the most minus the
//                                  least song's RMS level, and the loudest sample
//   music_bench cpu on|off SECONDS the share of a core the client takes while playing music
//                                  for SECONDS from its first sound, 音量均衡 on or off:
//                                  "cpu PERCENT"
//   music_bench next N             next to the next song's first sound, N times with the next
//                                  song held in memory and N times without fetching ahead,
//                                  and a running bare playbin changing its address to the
//                                  same song: "next HELD NOT_HELD FLOOR", medians in ms
//   music_bench first N            a run's first song: a new media player's item to its first
//                                  sound, N times with 音量均衡 on (the first song's first
//                                  stretch measured before it sounds) and N times off:
//                                  "first ON OFF", medians in ms
//   music_bench outage AT          seconds of music heard once the service and its audio
//                                  become unreachable AT s into the first song (of about a
//                                  minute): "outage HEARD POSSIBLE", POSSIBLE being the rest
//                                  of that song and the whole next one
//   music_bench memory held|none|large  resident memory while songs play, with the next song
//                                  held beside the current one, with nothing held (every song
//                                  streamed), or with songs of 31 MiB held within the budget
//                                  (the service's audio_large mode): "memory KIB SONGS_HELD"
//
// The demo service is started by the program itself, from the build's media cache.

#include <gst/gst.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "app/AppActions.hpp"
#include "app/AppDelegate.hpp"
#include "app/InterfaceFile.hpp"
#include "bench/RequestLog.hpp"
#include "foundation/BlockingWait.hpp"
#include "foundation/TextForm.hpp"
#include "player/GstMediaPlayer.hpp"
#include "resources/Resources.hpp"
#include "tests/support/DemoServiceProcess.hpp"
#include "tests/support/RecordingAudioSink.hpp"
#include "tests/support/RunUntil.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/QtScheduler.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace {

using lumo::test::RecordingAudioSink;
using Steady = std::chrono::steady_clock;

constexpr auto kLongWait = std::chrono::seconds(120);

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

double msBetween(Steady::time_point a, Steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double maxOf(const std::vector<double>& values) {
    double most = -1;
    for (double v : values)
        most = std::max(most, v);
    return most;
}

// The gaps between songs heard one after the other, in ms.
std::vector<double> gapsHeard() {
    const auto songs = RecordingAudioSink::shared().songs();
    std::vector<double> gaps;
    for (std::size_t i = 1; i < songs.size(); ++i)
        gaps.push_back(1000.0 * lumo::test::secondsBetween(songs[i - 1], songs[i]));
    return gaps;
}

// How late each song's first buffer reached the output after it was due, in ms: what a
// sound card's buffer has to hide at each change.
std::vector<double> firstBuffersLate() {
    const auto songs = RecordingAudioSink::shared().songs();
    std::vector<double> late;
    for (std::size_t i = 1; i < songs.size(); ++i)
        late.push_back(std::max<double>(0, double(songs[i].firstArrived - songs[i].begins) / 1e6));
    return late;
}

// When the first buffer of a stream after `stream` was played, once it has been.
std::optional<Steady::time_point> firstSoundAfter(int stream) {
    for (const auto& buffer : RecordingAudioSink::shared().heard())
        if (buffer.stream > stream)
            return buffer.at;
    return std::nullopt;
}

int lastStream() {
    const auto heard = RecordingAudioSink::shared().heard();
    return heard.empty() ? 0 : heard.back().stream;
}

// The client as the program builds it, on the test output.
class Client {
  public:
    Client(const std::string& address, lumo::GstMediaPlayer::HoldingOptions holding) {
        lumo::setBlockingWaiter(&lumo::tk::WaitLoop::shared());
        std::string error;
        interface_ = lumo::makeInterface(*lumo::resourceText(lumo::kInterfaceFileName), &error);
        if (!interface_) {
            std::fprintf(stderr, "music_bench: %s\n", error.c_str());
            std::exit(1);
        }
        lumo::tk::Application& app = *lumo::tk::Application::sharedApplication();
        media = std::make_shared<lumo::GstMediaPlayer>(app.scheduler(),
                                                       RecordingAudioSink::description());
        media->setHoldingOptions(holding);
        controller = std::make_unique<lumo::AppDelegate>();
        lumo::PlayerSetup setup;
        setup.serviceBaseAddress = address;
        setup.mediaPlayer = media;
        setup.scheduler = app.scheduler();
        controller->setPlayerSetup(std::move(setup));
        lumo::connectInterface(*interface_, app, *controller);
        controller->applicationDidFinishLaunching();
        if (!controller->player()) {
            std::fprintf(stderr, "music_bench: the client did not start\n");
            std::exit(1);
        }
    }
    ~Client() {
        lumo::tk::Application::sharedApplication()->setDelegate(nullptr);
        controller.reset();
        interface_.reset();
    }
    lumo::CLumoPlayer& player() { return *controller->player(); }

    std::shared_ptr<lumo::GstMediaPlayer> media;
    std::unique_ptr<lumo::AppDelegate> controller;

  private:
    std::optional<lumo::Interface> interface_;
};

// A bare playbin on the test output, set up as the media player sets it up, with one fixed
// output format in front of the output.
class BarePlaybin {
  public:
    BarePlaybin() {
        lumo::initGStreamer();
        playbin_ = gst_element_factory_make("playbin", nullptr);
        const std::string output =
            "audioconvert ! audioresample ! "
            "audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=2 ! " +
            RecordingAudioSink::description();
        GstElement* sink = gst_parse_bin_from_description(output.c_str(), TRUE, nullptr);
        g_object_set(playbin_, "flags", 0x12, "audio-sink", sink, nullptr);
        g_signal_connect(playbin_, "about-to-finish", G_CALLBACK(aboutToFinish), this);
        bus_ = gst_element_get_bus(playbin_);
    }
    ~BarePlaybin() {
        gst_element_set_state(playbin_, GST_STATE_NULL);
        gst_object_unref(bus_);
        gst_object_unref(playbin_);
    }
    // Plays `uri` now; `then` follow without a gap.
    void play(const std::string& uri, std::vector<std::string> then = {}) {
        gst_element_set_state(playbin_, GST_STATE_READY);
        {
            std::lock_guard lock(mutex_);
            next_ = std::move(then);
        }
        g_object_set(playbin_, "uri", uri.c_str(), nullptr);
        gst_element_set_state(playbin_, GST_STATE_PLAYING);
    }
    // Whether the last stream has ended.
    bool ended() {
        while (GstMessage* message = gst_bus_pop(bus_)) {
            ended_ = ended_ || GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS ||
                     GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
            gst_message_unref(message);
        }
        return ended_;
    }

  private:
    static void aboutToFinish(GstElement* playbin, gpointer data) {
        auto* self = static_cast<BarePlaybin*>(data);
        std::lock_guard lock(self->mutex_);
        if (self->next_.empty())
            return;
        g_object_set(playbin, "uri", self->next_.front().c_str(), nullptr);
        self->next_.erase(self->next_.begin());
    }

    GstElement* playbin_ = nullptr;
    GstBus* bus_ = nullptr;
    std::mutex mutex_;
    std::vector<std::string> next_;
    bool ended_ = false;
};

std::string urlOf(const lumo::SongPtr& song) {
    return lumo::textForm(*song->url());
}

// Each tone song's samples at its own rate, by its pitch, as the demo service tells them.
struct ToneSong {
    double samples = 0;
    int rate = 44100;
};
std::map<double, ToneSong> toneSongs(lumo::test::DemoServiceProcess& service) {
    std::map<double, ToneSong> songs;
    auto reply = service.client()->Get("/_demo/media");
    if (!reply || reply->status != 200)
        return songs;
    for (const auto& [sid, song] : nlohmann::json::parse(reply->body)["songs"].items())
        songs[song["tone_hz"].get<double>()] = {song["samples"].get<double>(),
                                                song["rate"].get<int>()};
    return songs;
}

// The most of a song's end that was never heard, over the songs heard whole but the last, in
// ms: what it holds, at the output's rate, less what was heard.
double mostLost(const std::map<double, ToneSong>& tones) {
    const auto songs = RecordingAudioSink::shared().songs();
    double most = 0;
    for (std::size_t i = 0; i + 1 < songs.size(); ++i) {
        const RecordingAudioSink::Song& heard = songs[i];
        for (const auto& [hz, tone] : tones) {
            if (std::abs(hz - heard.hz) >= 5)
                continue;
            const double expected = tone.samples * heard.rate / tone.rate;
            most = std::max(most, (expected - double(heard.samples)) * 1000.0 / heard.rate);
        }
    }
    return most;
}

int gap(lumo::test::DemoServiceProcess& service, const std::string& address, int changes) {
    const std::map<double, ToneSong> tones = toneSongs(service);
    std::vector<std::string> played;
    {
        Client client(address, {});
        played.push_back(urlOf(client.player().currentsong()));
        if (!lumo::test::runUntil(
                [&] {
                    const auto song = client.player().currentsong();
                    if (song && urlOf(song) != played.back())
                        played.push_back(urlOf(song));
                    return static_cast<int>(played.size()) > changes + 1;
                },
                kLongWait)) {
            std::fprintf(stderr, "music_bench: the songs did not change by themselves\n");
            return 1;
        }
    }
    const std::vector<double> client = gapsHeard();
    std::vector<double> clientLate = firstBuffersLate();
    const double clientLost = mostLost(tones);
    RecordingAudioSink::shared().clear();
    {
        BarePlaybin floor;
        played.pop_back();  // the one that had only begun
        floor.play(played.front(), {played.begin() + 1, played.end()});
        if (!lumo::test::runUntil([&] { return floor.ended(); }, kLongWait)) {
            std::fprintf(stderr, "music_bench: the bare playbin did not play to its end\n");
            return 1;
        }
    }
    const std::vector<double> bare = gapsHeard();
    const std::size_t counted = std::min<std::size_t>(client.size(), changes);
    std::vector<double> clientChanges(client.begin(), client.begin() + counted);
    clientLate.resize(std::min(clientLate.size(), counted));
    std::printf("gap %.3f %.3f %.3f %.3f %.2f %.2f %.2f %.2f\n", lumo::bench::median(clientChanges),
                maxOf(clientChanges), lumo::bench::median(bare), maxOf(bare),
                lumo::bench::median(clientLate), lumo::bench::median(firstBuffersLate()),
                clientLost, mostLost(tones));
    return 0;
}

// ⏭ pressed `times` times once the next song is ready as the options make it: held in memory,
// or not fetched ahead; the median time to the next song's first sound, in ms.
double nextToFirstSound(const std::string& address, lumo::GstMediaPlayer::HoldingOptions holding,
                        int times, std::vector<std::string>* songs) {
    Client client(address, holding);
    lumo::tk::Application& app = *lumo::tk::Application::sharedApplication();
    std::vector<double> times_ms;
    for (int i = 0; i <= times; ++i) {
        // Playing, and the next song held when it is fetched ahead.
        if (!lumo::test::runUntil(
                [&] {
                    return firstSoundAfter(lastStream() - 1) &&
                           (!holding.fetchAhead || client.media->heldItems().size() == 2);
                },
                kLongWait))
            return -1;
        lumo::test::runUntil([] { return false; }, std::chrono::milliseconds(300));
        const int stream = lastStream();
        if (songs)
            songs->push_back(lumo::textForm(*client.player().PlayList().at(1)->url()));
        const Steady::time_point t0 = Steady::now();
        app.sendAction(std::string(lumo::action::Next), nullptr);
        if (!lumo::test::runUntil([&] { return firstSoundAfter(stream).has_value(); }, kLongWait))
            return -1;
        if (i > 0)  // the first change warms what a change needs
            times_ms.push_back(msBetween(t0, *firstSoundAfter(stream)));
    }
    return lumo::bench::median(times_ms);
}

int next(const std::string& address, int times) {
    std::vector<std::string> songs;
    const double held = nextToFirstSound(address, {}, times, &songs);
    RecordingAudioSink::shared().clear();
    const double notHeld = nextToFirstSound(
        address, {.budgetBytes = lumo::HeldSongs::kBudgetBytes, .fetchAhead = false}, times,
        nullptr);
    RecordingAudioSink::shared().clear();
    // The floor: a bare playbin, playing, changes its address to the same songs.
    BarePlaybin floor;
    std::vector<double> bare;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        floor.play(songs[i]);
        if (!lumo::test::runUntil([&] { return firstSoundAfter(lastStream() - 1).has_value(); },
                                  kLongWait))
            return 1;
        lumo::test::runUntil([] { return false; }, std::chrono::milliseconds(300));
        const int stream = lastStream();
        const Steady::time_point t0 = Steady::now();
        floor.play(songs[(i + 1) % songs.size()]);
        if (!lumo::test::runUntil([&] { return firstSoundAfter(stream).has_value(); }, kLongWait))
            return 1;
        if (i > 0)
            bare.push_back(msBetween(t0, *firstSoundAfter(stream)));
    }
    if (held < 0 || notHeld < 0) {
        std::fprintf(stderr, "music_bench: a song change brought no sound\n");
        return 1;
    }
    std::printf("next %.2f %.2f %.2f\n", held, notHeld, lumo::bench::median(bare));
    return 0;
}

// A new media player, its pipeline built, given a song that is not held yet: the time from
// the item to its first sound, in ms, with 音量均衡 on and off in turn.
int first(const std::string& address, int times) {
    std::vector<std::string> songs;
    {
        Client client(address, {});
        for (const auto& song : client.player().PlayList())
            songs.push_back(lumo::textForm(*song->url()));
    }
    if (songs.empty())
        return 1;
    lumo::tk::Application& app = *lumo::tk::Application::sharedApplication();
    std::vector<double> on, off;
    for (int i = 0; i <= 2 * times; ++i) {
        const bool levelling = i % 2 == 1;
        lumo::GstMediaPlayer media(app.scheduler(), RecordingAudioSink::description());
        media.setLoudnessLevelling(levelling);
        if (!media.isUsable())
            return 1;
        const int stream = lastStream();
        const Steady::time_point t0 = Steady::now();
        media.replaceCurrentItem(songs[std::size_t(i) % songs.size()]);
        media.play();
        if (!lumo::test::runUntil([&] { return firstSoundAfter(stream).has_value(); }, kLongWait))
            return 1;
        if (i > 0)  // the first warms what a start needs
            (levelling ? on : off).push_back(msBetween(t0, *firstSoundAfter(stream)));
    }
    std::printf("first %.2f %.2f\n", lumo::bench::median(on), lumo::bench::median(off));
    return 0;
}

double secondsOf(lumo::MediaTime t) {
    return t.isKnown() ? double(t.value) / t.timescale : 0;
}

int outage(lumo::test::DemoServiceProcess& service, const std::string& address, int at) {
    Client client(address, {});
    if (!lumo::test::runUntil(
            [&] {
                const auto songs = RecordingAudioSink::shared().songs();
                return !songs.empty() && songs.front().samples >= std::size_t(at) * 44100 &&
                       client.media->heldItems().size() == 2;
            },
            kLongWait)) {
        std::fprintf(stderr, "music_bench: the first song did not play\n");
        return 1;
    }
    const lumo::SongPtr first = client.player().currentsong();
    const double firstLength = secondsOf(client.media->currentItemDuration());
    const std::size_t before = RecordingAudioSink::shared().songs().front().samples;
    auto reply = service.client(10, true)->Post("/_demo/fault", "mode=outage&delay_ms=600000",
                                                "application/x-www-form-urlencoded");
    if (!reply || reply->status != 200)
        return 1;
    // Until nothing is left to play, as the window then says; the next song's length as the
    // media player measures it while it plays.
    lumo::SongPtr second;
    double secondLength = 0;
    if (!lumo::test::runUntil(
            [&] {
                const lumo::SongPtr now = client.player().currentsong();
                if (now && now != first && !second)
                    second = now;
                if (now && now == second)
                    secondLength =
                        std::max(secondLength, secondsOf(client.media->currentItemDuration()));
                return !now;
            },
            std::chrono::minutes(5))) {
        std::fprintf(stderr, "music_bench: the music did not stop\n");
        return 1;
    }
    std::size_t samples = 0;
    for (const auto& song : RecordingAudioSink::shared().songs())
        samples += song.samples;
    std::printf("outage %.2f %.2f\n", double(samples - before) / 44100,
                firstLength - double(before) / 44100 + secondLength);
    return 0;
}

// Songs played by themselves until `changes` changes have passed.
bool playChanges(Client& client, int changes) {
    std::vector<lumo::SongPtr> played{client.player().currentsong()};
    return lumo::test::runUntil(
        [&] {
            const auto song = client.player().currentsong();
            if (song && song != played.back())
                played.push_back(song);
            return static_cast<int>(played.size()) > changes + 1;
        },
        kLongWait);
}

int loudness(const std::string& address, bool levelling, int changes) {
    Client client(address, {});
    client.media->setLoudnessLevelling(levelling);
    if (!playChanges(client, changes)) {
        std::fprintf(stderr, "music_bench: the songs did not change by themselves\n");
        return 1;
    }
    const auto songs = RecordingAudioSink::shared().songs();
    double least = 0, most = -200, peak = 0;
    bool first = true;
    // The last has only begun.
    for (std::size_t i = 0; i + 1 < songs.size(); ++i) {
        const double level = 20 * std::log10(std::max(songs[i].rms, 1e-9) / 32767);
        least = first ? level : std::min(least, level);
        most = std::max(most, level);
        first = false;
    }
    for (const auto& song : songs)
        peak = std::max(peak, double(song.peak));
    std::printf("loudness %.2f %.2f\n", most - least, 20 * std::log10(std::max(peak, 1.0) / 32767));
    return 0;
}

double cpuSeconds() {
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    return double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
}

int cpu(const std::string& address, bool levelling, int seconds) {
    Client client(address, {});
    client.media->setLoudnessLevelling(levelling);
    if (!lumo::test::runUntil([] { return firstSoundAfter(0).has_value(); }, kLongWait)) {
        std::fprintf(stderr, "music_bench: nothing played\n");
        return 1;
    }
    const double before = cpuSeconds();
    const Steady::time_point t0 = Steady::now();
    // The event loop itself, which sleeps until something happens (a wait by polling would be
    // what is measured).
    QEventLoop loop;
    QTimer::singleShot(std::chrono::seconds(seconds), &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = std::chrono::duration<double>(Steady::now() - t0).count();
    std::printf("cpu %.2f\n", 100.0 * (cpuSeconds() - before) / wall);
    return 0;
}

int memory(lumo::test::DemoServiceProcess& service, const std::string& address,
           const std::string& kind) {
    const bool held = kind != "none";
    if (kind == "large") {
        auto reply = service.client(10, true)->Post("/_demo/fault", "mode=audio_large",
                                                    "application/x-www-form-urlencoded");
        if (!reply || reply->status != 200)
            return 1;
    }
    Client client(address,
                  {.budgetBytes = held ? lumo::HeldSongs::kBudgetBytes : 0, .fetchAhead = held});
    // Songs play for a while, the next one held when holding is on (songs of 31 MiB: one at a
    // time); then two songs change, so that what a dropped song held shows if it stays.
    const std::size_t heldWhenReady = kind == "large" ? 1 : 2;
    lumo::tk::Application& app = *lumo::tk::Application::sharedApplication();
    for (int change = 0; change <= 2; ++change) {
        if (change > 0)
            app.sendAction(std::string(lumo::action::Next), nullptr);
        lumo::test::runUntil(
            [&] { return held && client.media->heldItems().size() == heldWhenReady; },
            std::chrono::seconds(held ? 30 : 5));
        lumo::test::runUntil([] { return false; }, std::chrono::seconds(3));
    }
    std::printf("memory %ld %zu\n", residentKiB(), client.media->heldItems().size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool switched = mode == "loudness" || mode == "cpu";
    if (argc != (switched ? 4 : 3) || (mode != "gap" && mode != "next" && mode != "first" &&
                                       mode != "outage" && mode != "memory" && !switched)) {
        std::fprintf(stderr,
                     "usage: music_bench gap CHANGES | next N | first N | outage AT | memory "
                     "held|none|large | "
                     "loudness on|off CHANGES | cpu on|off SECONDS\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    lumo::tk::initializeToolkit();
    lumo::initResources();
    lumo::test::DemoServiceProcess service;
    // Tone songs for the gaps, the song changes and the loudness; music of about a minute for
    // the outage, the memory and the CPU.
    const bool tones = mode == "gap" || mode == "next" || mode == "first" || mode == "loudness";
    if (!service.start(tones ? std::vector<std::string>{"--tones"} : std::vector<std::string>{},
                       false)) {
        std::fprintf(stderr, "music_bench: %s\n", service.error().c_str());
        return 1;
    }
    const std::string address = "http://127.0.0.1:" + std::to_string(service.port());
    int status = 1;
    if (mode == "gap")
        status = gap(service, address, std::atoi(argv[2]));
    else if (switched)
        status = (mode == "loudness" ? loudness : cpu)(address, std::string(argv[2]) == "on",
                                                       std::atoi(argv[3]));
    else if (mode == "next")
        status = next(address, std::atoi(argv[2]));
    else if (mode == "first")
        status = first(address, std::atoi(argv[2]));
    else if (mode == "outage")
        status = outage(service, address, std::atoi(argv[2]));
    else
        status = memory(service, address, argv[2]);
    std::fflush(stdout);
    service.stop();
    // The controller holds widgets and a pipeline; the process ends without tearing them down.
    std::_Exit(status);
}
