#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ToneMp3.hpp"
#include "foundation/BlockingWait.hpp"
#include "foundation/TextForm.hpp"
#include "player/CLumoPlayer.hpp"
#include "player/GstMediaPlayer.hpp"
#include "player/HeldSongs.hpp"
#include "tests/support/CaseName.hpp"
#include "tests/support/FakeRadioTransport.hpp"
#include "tests/support/GLibScheduler.hpp"
#include "tests/support/LoopbackServer.hpp"
#include "tests/support/RecordingAudioSink.hpp"
#include "tests/support/RunUntil.hpp"

namespace {

using namespace lumo;

// Songs that are a steady tone to their last sample, of a length that is no whole number of
// seconds and one pitch each.
struct Tone {
    const char* file;
    int samples;  // at the song's own rate
    double hz;
    test::Mp3Format format{};
};
constexpr Tone kTones[] = {{"tone-a.mp3", 74970, 440.0},   // 1.7 s
                           {"tone-b.mp3", 57330, 660.0},   // 1.3 s
                           {"tone-c.mp3", 61740, 550.0}};  // 1.4 s
// Songs as a catalogue holds them: other rates, one channel, a variable bit rate.
constexpr Tone kFormatTones[] = {
    {"tone-48k.mp3", 62400, 495.0, {.rate = 48000, .channels = 2, .kbps = 192}},  // 1.3 s
    {"tone-mono.mp3", 57330, 770.0, {.rate = 44100, .channels = 1, .kbps = 64}},  // 1.3 s
    {"tone-vbr.mp3", 61740, 385.0, {.rate = 44100, .channels = 2, .kbps = 0}},    // 1.4 s
    {"tone-32k.mp3", 41600, 605.0, {.rate = 32000, .channels = 2, .kbps = 96}}};  // 1.3 s
// The longest silence a listener may hear between two songs: one buffer of the decoder's.
constexpr double kOneBufferSeconds = 1152.0 / 44100;

// Short songs made once per test program, served with Range support from 127.0.0.1.
class Playback : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new test::LoopbackServer;
        ASSERT_TRUE(server_->serveMedia());
        ASSERT_TRUE(test::makeMp3(server_->mediaDir / "two.mp3", 20));
        ASSERT_TRUE(test::makeMp3(server_->mediaDir / "three.mp3", 30));
        std::vector<Tone> all(std::begin(kTones), std::end(kTones));
        all.insert(all.end(), std::begin(kFormatTones), std::end(kFormatTones));
        for (const Tone& tone : all)
            ASSERT_TRUE(test::makeGaplessTone(server_->mediaDir / tone.file, tone.samples, tone.hz,
                                              tone.format));
        // Two songs mastered 12 dB apart.
        ASSERT_TRUE(
            test::makeGaplessTone(server_->mediaDir / "quiet.mp3", 57330, 660.0, {}, 0.125));
        ASSERT_TRUE(test::makeGaplessTone(server_->mediaDir / "loud.mp3", 61740, 550.0, {}, 0.5));
        // Answers that are no song: bytes no decoder knows, and nothing at all.
        std::string noise(64 * 1024, '\0');
        for (std::size_t i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<char>((i * 2654435761u) >> 13);
        std::ofstream(server_->mediaDir / "noise.mp3", std::ios::binary) << noise;
        std::ofstream(server_->mediaDir / "empty.mp3", std::ios::binary);
        // /hop/N/<name> redirects N + 1 times before it reaches /media/<name>.
        server_->server.Get(
            R"(/hop/(\d+)/(.*))", [](const httplib::Request& req, httplib::Response& res) {
                const int left = std::stoi(req.matches[1].str());
                const std::string name = req.matches[2].str();
                res.set_redirect(
                    left == 0 ? "/media/" + name : "/hop/" + std::to_string(left - 1) + "/" + name,
                    302);
            });
        // /gated/<name>: the song's first few kilobytes, and the rest once the test opens the
        // gate (or after ten seconds).
        server_->server.Get(R"(/gated/(.*))", [](const httplib::Request& req,
                                                 httplib::Response& res) {
            std::string bytes;
            {
                std::ifstream in(server_->mediaDir / req.matches[1].str(), std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            res.set_content_provider(
                bytes.size(), "audio/mpeg",
                [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    constexpr std::size_t kBeforeTheGate = 6000;
                    if (offset >= kBeforeTheGate) {
                        std::unique_lock lock(gateMutex_);
                        gateOpened_.wait_for(lock, std::chrono::seconds(10),
                                             [] { return gateOpen_; });
                    }
                    const std::size_t end = offset < kBeforeTheGate
                                                ? std::min(kBeforeTheGate, offset + length)
                                                : offset + length;
                    return sink.write(bytes.data() + offset, end - offset);
                });
        });
        ASSERT_TRUE(server_->start());
    }
    static void openGate(bool open) {
        {
            std::lock_guard lock(gateMutex_);
            gateOpen_ = open;
        }
        gateOpened_.notify_all();
    }
    static void TearDownTestSuite() {
        openGate(true);
        delete server_;
        server_ = nullptr;
    }

    static std::string url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(server_->port) + path;
    }

    std::shared_ptr<GLibScheduler> scheduler = std::make_shared<GLibScheduler>();

    static inline test::LoopbackServer* server_ = nullptr;
    static inline std::mutex gateMutex_;
    static inline std::condition_variable gateOpened_;
    static inline bool gateOpen_ = true;
};

double seconds(MediaTime t) {
    return static_cast<double>(t.value) / t.timescale;
}

struct FailureCase {
    const char* name;
    bool refused;  // otherwise the server answers 404
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamFailure : public Playback, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StreamFailure, IsReportedAsTheItemHavingFailed) {
    GstMediaPlayer media(scheduler, "fakesink sync=true");
    int failures = 0;
    media.setItemFailedHandler([&] { ++failures; });
    int ticks = 0;
    media.addPeriodicTimeObserver(MediaTimeMake(1, 1), [&](MediaTime) { ++ticks; });
    const std::string address =
        GetParam().refused ? "http://127.0.0.1:" + std::to_string(test::refusedPort()) + "/a.mp3"
                           : url("/media/missing.mp3");
    ASSERT_TRUE(media.replaceCurrentItem(address));
    media.play();
    ASSERT_TRUE(test::runUntil([&] { return failures > 0; }));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(media.status(), MediaPlayerStatusUnknown);
    EXPECT_FALSE(media.currentItemDuration().isKnown());
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamFailure,
                         ::testing::Values(FailureCase{"NotFound", false},
                                           FailureCase{"Refused", true}),
                         test::NamedCase());

TEST_F(Playback, OnlyHttpAddressesMakeAnItem) {
    GstMediaPlayer media(scheduler, "fakesink sync=true");
    int ticks = 0;
    media.addPeriodicTimeObserver(MediaTimeMake(1, 1), [&](MediaTime) { ++ticks; });
    ASSERT_TRUE(media.replaceCurrentItem(url("/media/two.mp3")));
    media.play();
    ASSERT_TRUE(test::runUntil([&] { return ticks > 0; }));

    // A local file that exists and would play is refused, and the previous item is gone.
    const std::string local = "file://" + (server_->mediaDir / "three.mp3").string();
    EXPECT_FALSE(media.replaceCurrentItem(local));
    EXPECT_FALSE(media.hasCurrentItem());
    EXPECT_EQ(media.status(), MediaPlayerStatusUnknown);
    EXPECT_FALSE(media.currentTime().isKnown());
    EXPECT_FALSE(media.replaceCurrentItem((server_->mediaDir / "three.mp3").string()));
    EXPECT_FALSE(media.hasCurrentItem());
}

// A seek asked for as the item is made moves its start: the playhead is there from its first
// tick on, playing and paused alike.
TEST_F(Playback, AnItemSoughtBeforeItIsReadyStartsThere) {
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        GstMediaPlayer media(scheduler, "fakesink sync=true");
        std::optional<double> firstTick;
        media.addPeriodicTimeObserver(MediaTimeMake(1, 1), [&](MediaTime t) {
            if (t.isKnown() && !firstTick)
                firstTick = seconds(t);
        });
        ASSERT_TRUE(media.replaceCurrentItem(url("/media/three.mp3")));
        media.seek(MediaTimeMake(2, 1));
        if (paused) {
            media.pause();
            ASSERT_TRUE(test::runUntil([&] {
                return media.currentTime().isKnown() && seconds(media.currentTime()) >= 1.9;
            }));
        }
        media.play();
        ASSERT_TRUE(test::runUntil([&] { return firstTick.has_value(); }));
        EXPECT_GE(*firstTick, 1.9);
        EXPECT_LT(*firstTick, 3.0);
    }
}

// Notes what a media player says of its items: each advance to the next item, a failure, and
// whether the current item has played to its end.
struct ItemLog {
    explicit ItemLog(GstMediaPlayer& media) : media(media) {
        media.setItemAdvancedHandler([this](const std::string& url) { advanced.push_back(url); });
        media.setItemFailedHandler([this] { ++failures; });
        media.addPeriodicTimeObserver(MediaTimeMake(1, 1), [this](MediaTime t) {
            ended = t.isKnown() && t == this->media.currentItemDuration();
        });
    }
    GstMediaPlayer& media;
    std::vector<std::string> advanced;
    int failures = 0;
    bool ended = false;
};

// Checks what the test output heard of songs played one after the other: every sample of
// each, each a steady tone to its end, and at most one buffer's silence between them.
void expectHeardWithoutGaps(const std::vector<Tone>& tones) {
    const auto& output = test::RecordingAudioSink::shared();
    const auto songs = output.songs();
    ASSERT_EQ(songs.size(), tones.size());
    for (std::size_t i = 0; i < songs.size(); ++i) {
        SCOPED_TRACE(tones[i].file);
        // Every song is heard at the output's one rate.
        const double samples = double(tones[i].samples) * songs[i].rate / tones[i].format.rate;
        if (tones[i].format.rate == songs[i].rate)
            EXPECT_EQ(songs[i].samples, static_cast<std::size_t>(tones[i].samples));
        else
            EXPECT_NEAR(double(songs[i].samples), samples, 2.0);
        EXPECT_NEAR(songs[i].hz, tones[i].hz, 5.0);
        EXPECT_EQ(songs[i].quietStarts, 0u);
        EXPECT_TRUE(songs[i].playedThrough);
        if (i == 0)
            continue;
        EXPECT_LE(test::secondsBetween(songs[i - 1], songs[i]), kOneBufferSeconds);
        // The output went on as one stream: it was never stopped to start the next song.
        EXPECT_EQ(output.stopsBetween(songs[i - 1].stream, songs[i].stream), 0);
    }
}

TEST_F(Playback, TheNextItemFollowsWithoutAGapAndEverySampleIsHeard) {
    test::RecordingAudioSink::shared().clear();
    GstMediaPlayer media(scheduler, test::RecordingAudioSink::description());
    ASSERT_TRUE(media.isUsable());
    ItemLog log(media);
    EXPECT_EQ(media.soundingUrl(), "");
    ASSERT_TRUE(media.replaceCurrentItem(url("/media/tone-a.mp3")));
    media.setNextItem(url("/media/tone-b.mp3"));
    media.play();
    EXPECT_EQ(media.soundingUrl(), url("/media/tone-a.mp3"));
    ASSERT_TRUE(test::runUntil([&] { return log.advanced.size() == 1 || log.failures > 0; }));
    EXPECT_EQ(log.advanced, std::vector<std::string>{url("/media/tone-b.mp3")});
    EXPECT_EQ(media.soundingUrl(), url("/media/tone-b.mp3"));
    media.setNextItem(url("/media/tone-c.mp3"));
    // The move to the next item is told by what sounds as soon as it is made, the handler's
    // news at the latest.
    ASSERT_TRUE(test::runUntil(
        [&] { return media.soundingUrl() == url("/media/tone-c.mp3") || log.failures > 0; }));
    EXPECT_LE(log.advanced.size(), 2u);
    ASSERT_TRUE(test::runUntil([&] { return log.ended || log.failures > 0; }));
    EXPECT_EQ(media.soundingUrl(), url("/media/tone-c.mp3"));
    EXPECT_EQ(log.failures, 0);
    EXPECT_EQ(log.advanced.size(), 2u);
    EXPECT_NEAR(seconds(media.currentItemDuration()), 1.4, 0.01);
    expectHeardWithoutGaps({kTones[0], kTones[1], kTones[2]});
}

// The next item fails after it was handed over as the current one runs out: the current one
// is heard to its last sample and ends, and only then is the next one reported as failed,
// once it is made the current item.
class NextItemFailure : public Playback, public ::testing::WithParamInterface<const char*> {};

TEST_P(NextItemFailure, LetsTheCurrentItemPlayToItsEnd) {
    test::RecordingAudioSink::shared().clear();
    GstMediaPlayer media(scheduler, test::RecordingAudioSink::description());
    ItemLog log(media);
    ASSERT_TRUE(media.replaceCurrentItem(url("/media/tone-a.mp3")));
    media.setNextItem(url(std::string("/media/") + GetParam()));
    media.play();
    ASSERT_TRUE(test::runUntil([&] { return log.ended || log.failures > 0; }));
    EXPECT_EQ(log.failures, 0);
    EXPECT_TRUE(log.advanced.empty());
    expectHeardWithoutGaps({kTones[0]});
    // Made current, as its owner does at the end, it fails as any item that cannot play.
    ASSERT_TRUE(media.replaceCurrentItem(url(std::string("/media/") + GetParam())));
    ASSERT_TRUE(test::runUntil([&] { return log.failures > 0; }));
    EXPECT_EQ(log.failures, 1);
    // The media player is whole: the next item plays.
    log.ended = false;
    ASSERT_TRUE(media.replaceCurrentItem(url("/media/tone-b.mp3")));
    ASSERT_TRUE(test::runUntil([&] { return log.ended || log.failures > 1; }));
    EXPECT_EQ(log.failures, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, NextItemFailure, ::testing::Values("noise.mp3", "empty.mp3"),
                         [](const auto& info) { return std::string(info.param).substr(0, 5); });

// Songs of any rate, channel count and bit rate follow each other as songs of one format do:
// the output is never opened anew, and every sample of each is heard.
TEST_F(Playback, AnyFormatFollowsAnyFormatWithoutAGap) {
    test::RecordingAudioSink::shared().clear();
    GstMediaPlayer media(scheduler, test::RecordingAudioSink::description());
    ItemLog log(media);
    std::vector<Tone> tones = {kTones[0]};
    tones.insert(tones.end(), std::begin(kFormatTones), std::end(kFormatTones));
    ASSERT_TRUE(media.replaceCurrentItem(url(std::string("/media/") + tones[0].file)));
    media.setNextItem(url(std::string("/media/") + tones[1].file));
    media.play();
    for (std::size_t next = 2; next < tones.size(); ++next) {
        ASSERT_TRUE(
            test::runUntil([&] { return log.advanced.size() == next - 1 || log.failures > 0; }));
        media.setNextItem(url(std::string("/media/") + tones[next].file));
    }
    ASSERT_TRUE(test::runUntil([&] { return log.ended || log.failures > 0; }));
    EXPECT_EQ(log.failures, 0);
    EXPECT_EQ(log.advanced.size(), tones.size() - 1);
    expectHeardWithoutGaps(tones);
    for (const auto& song : test::RecordingAudioSink::shared().songs()) {
        EXPECT_EQ(song.rate, 44100);
        EXPECT_EQ(song.channels, 2);
    }
}

struct LevellingCase {
    const char* name;
    bool levelling;
    double differenceDb;       // between the quiet song and the loud one, as heard
    double firstDifferenceDb;  // between the first song, a loud one, and the quiet one
};

void PrintTo(const LevellingCase& c, std::ostream* os) {
    *os << c.name;
}

class Levelling : public Playback, public ::testing::WithParamInterface<LevellingCase> {};

// A quiet song and a loud one after a loud first song: with the levelling on, each is heard
// at one loudness from the first song on, none near full scale; off, each at its own.
TEST_P(Levelling, EverySongIsHeardAtOneLoudness) {
    test::RecordingAudioSink::shared().clear();
    GstMediaPlayer media(scheduler, test::RecordingAudioSink::description());
    media.setLoudnessLevelling(GetParam().levelling);
    ItemLog log(media);
    ASSERT_TRUE(media.replaceCurrentItem(url("/media/tone-a.mp3")));
    media.setNextItem(url("/media/quiet.mp3"));
    media.play();
    bool ok = test::runUntil([&] { return log.advanced.size() == 1 || log.failures > 0; },
                             std::chrono::seconds(4));
    ASSERT_TRUE(ok);
    media.setNextItem(url("/media/loud.mp3"));
    ASSERT_TRUE(test::runUntil([&] { return log.ended || log.failures > 0; }));
    EXPECT_EQ(log.failures, 0);
    const auto songs = test::RecordingAudioSink::shared().songs();
    ASSERT_EQ(songs.size(), 3u);
    const double quiet = songs[1].rms, loud = songs[2].rms;
    ASSERT_GT(quiet, 0);
    EXPECT_NEAR(20 * std::log10(loud / quiet), GetParam().differenceDb, 1.0);
    EXPECT_NEAR(20 * std::log10(songs[0].rms / quiet), GetParam().firstDifferenceDb, 1.0);
    for (const auto& song : songs) {
        EXPECT_LT(song.peak, 32767 * 0.95);
        EXPECT_EQ(song.quietStarts, 0u);  // its gain changed nowhere within it
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Levelling,
                         ::testing::Values(LevellingCase{"On", true, 0.0, 0.0},
                                           LevellingCase{"Off", false, 12.0, 12.0}),
                         test::NamedCase());

struct FirstGainCase {
    const char* name;
    bool levelling;
    std::optional<double> remembered;  // the gain of the last run's songs
    double heardGain;
};

void PrintTo(const FirstGainCase& c, std::ostream* os) {
    *os << c.name;
}

class FirstGain : public Playback, public ::testing::WithParamInterface<FirstGainCase> {};

// The first song of a run, whose loudness cannot be measured before it starts (its first
// seconds are slow to come), plays at the gain of the last run's songs, the same to its end.
TEST_P(FirstGain, AFirstSongNotMeasuredInTimePlaysAtTheLastRunsGain) {
    test::RecordingAudioSink::shared().clear();
    openGate(false);
    GstMediaPlayer media(scheduler, test::RecordingAudioSink::description());
    media.setLoudnessLevelling(GetParam().levelling);
    media.setGainOfLastSongs(GetParam().remembered);
    ItemLog log(media);
    int ticks = 0;
    media.addPeriodicTimeObserver(MediaTimeMake(1, 20), [&](MediaTime) { ++ticks; });
    ASSERT_TRUE(media.replaceCurrentItem(url("/gated/tone-a.mp3")));
    media.play();
    const bool started = test::runUntil([&] { return ticks > 0 || log.failures > 0; });
    const double gainWhenStarted = media.outputGain();
    openGate(true);
    ASSERT_TRUE(started);
    ASSERT_TRUE(test::runUntil([&] { return log.ended || log.failures > 0; }));
    EXPECT_EQ(log.failures, 0);
    EXPECT_NEAR(gainWhenStarted, GetParam().heardGain, 1e-6);
    EXPECT_NEAR(media.outputGain(), GetParam().heardGain, 1e-6);
    const auto songs = test::RecordingAudioSink::shared().songs();
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].quietStarts, 0u);
    // A steady tone at half of full scale, as the encoder left it, at the gain.
    const double asRecorded = 0.5 * 32767 / std::sqrt(2.0);
    EXPECT_NEAR(20 * std::log10(songs[0].rms / asRecorded), 20 * std::log10(GetParam().heardGain),
                1.0);
    if (GetParam().levelling && GetParam().remembered) {
        EXPECT_NEAR(media.gainOfLastSongs().value_or(0), *GetParam().remembered, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstGain,
                         ::testing::Values(FirstGainCase{"Remembered", true, 0.25, 0.25},
                                           FirstGainCase{"NoneRemembered", true, std::nullopt, 1.0},
                                           FirstGainCase{"LevellingOff", false, 0.25, 1.0}),
                         test::NamedCase());

struct RedirectCase {
    const char* name;
    int redirects;
    bool plays;
};

void PrintTo(const RedirectCase& c, std::ostream* os) {
    *os << c.name;
}

class Redirects : public Playback, public ::testing::WithParamInterface<RedirectCase> {};

// Content delivery networks chain redirects: a song is followed through as many as ten.
TEST_P(Redirects, ASongIsFollowedThroughAsManyAsTen) {
    GstMediaPlayer media(scheduler, "fakesink sync=true");
    ItemLog log(media);
    int ticks = 0;
    media.addPeriodicTimeObserver(MediaTimeMake(1, 1), [&](MediaTime) { ++ticks; });
    ASSERT_TRUE(media.replaceCurrentItem(
        url("/hop/" + std::to_string(GetParam().redirects - 1) + "/tone-b.mp3")));
    media.play();
    ASSERT_TRUE(test::runUntil([&] { return ticks > 0 || log.failures > 0; }));
    EXPECT_EQ(ticks > 0, GetParam().plays);
    EXPECT_EQ(log.failures, GetParam().plays ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Redirects,
                         ::testing::Values(RedirectCase{"Four", 4, true},
                                           RedirectCase{"Ten", 10, true},
                                           RedirectCase{"Eleven", 11, false}),
                         test::NamedCase());

// What the pipeline still holds of a song dropped counts in the budget: the next song is held
// only where it fits beside both, and once the pipeline lets go the budget is whole again.
TEST_F(Playback, ASongStillInThePipelineCountsInTheBudget) {
    using State = net::AudioDownload::State;
    const auto sizeOf = [](const char* file) {
        return static_cast<std::size_t>(std::filesystem::file_size(server_->mediaDir / file));
    };
    const std::size_t a = sizeOf("tone-a.mp3"), b = sizeOf("tone-b.mp3"), c = sizeOf("tone-c.mp3");
    ASSERT_LT(c, a);
    // Each download's news wakes the test's loop, which then looks.
    HeldSongs held(scheduler, [] { g_main_context_wakeup(nullptr); });
    HeldSongs::Options options;
    options.budgetBytes = a + b + 100;
    held.setOptions(options);
    const auto settled = [&](const std::shared_ptr<net::AudioDownload>& download) {
        return test::runUntil([&] {
            held.update();
            return download && download->finished();
        });
    };
    ASSERT_TRUE(settled(held.takeCurrent(url("/media/tone-a.mp3"))));
    held.setNext(url("/media/tone-b.mp3"));
    ASSERT_TRUE(settled(held.next()));
    EXPECT_EQ(held.next()->state(), State::Complete);

    // a goes on to b; the pipeline still holds a's bytes.
    std::shared_ptr<const net::AudioDownload::Storage> inThePipeline = held.current()->storage();
    held.advance();
    EXPECT_EQ(held.lingeringBytes(), a);
    held.setNext(url("/media/tone-c.mp3"));
    ASSERT_TRUE(settled(held.next()));
    EXPECT_EQ(held.next()->state(), State::TooLarge);
    EXPECT_LE(held.heldBytes() + held.lingeringBytes(), a + b + 100);

    inThePipeline.reset();
    EXPECT_EQ(held.lingeringBytes(), 0u);
    held.setNext({});
    held.setNext(url("/media/tone-c.mp3"));
    ASSERT_TRUE(settled(held.next()));
    EXPECT_EQ(held.next()->state(), State::Complete);
}

// Both songs are held in memory: with the server gone, the song plays to its end and the
// next one after it.
TEST_F(Playback, HeldSongsPlayOnWithTheNetworkGone) {
    test::RecordingAudioSink::shared().clear();
    test::LoopbackServer own;
    ASSERT_TRUE(own.serveMedia(server_->mediaDir));
    ASSERT_TRUE(own.start());
    GstMediaPlayer media(scheduler, test::RecordingAudioSink::description());
    ItemLog log(media);
    ASSERT_TRUE(media.replaceCurrentItem(own.mediaUrl("tone-a.mp3")));
    media.setNextItem(own.mediaUrl("tone-b.mp3"));
    media.play();
    ASSERT_TRUE(test::runUntil([&] { return media.heldItems().size() == 2; }));
    EXPECT_EQ(media.heldItems(),
              (std::vector<std::string>{own.mediaUrl("tone-a.mp3"), own.mediaUrl("tone-b.mp3")}));
    own.stop();
    ASSERT_TRUE(test::runUntil([&] { return log.ended || log.failures > 0; }));
    EXPECT_EQ(log.failures, 0);
    expectHeardWithoutGaps({kTones[0], kTones[1]});
    // What is no longer next is dropped at once.
    media.setNextItem({});
    EXPECT_EQ(media.heldItems(), std::vector<std::string>{own.mediaUrl("tone-b.mp3")});
}

// The start names its first song as soon as its address is known, straight after the media
// player is made and before any item: its audio is fetched at once, and the item made for it
// then plays from what came, with the network gone.
TEST_F(Playback, ASongNamedBeforeTheFirstItemIsFetchedAtOnceAndPlaysFromMemory) {
    test::LoopbackServer own;
    ASSERT_TRUE(own.serveMedia(server_->mediaDir));
    ASSERT_TRUE(own.start());
    const std::string song = own.mediaUrl("tone-a.mp3");
    GstMediaPlayer media(scheduler, "fakesink sync=true");
    media.setNextItem(song);
    ASSERT_TRUE(
        test::runUntil([&] { return media.heldItems() == std::vector<std::string>{song}; }));
    own.stop();
    int failures = 0, ticks = 0;
    media.setItemFailedHandler([&] { ++failures; });
    media.addPeriodicTimeObserver(MediaTimeMake(1, 1), [&](MediaTime) { ++ticks; });
    ASSERT_TRUE(media.replaceCurrentItem(song));
    media.play();
    ASSERT_TRUE(test::runUntil([&] { return ticks > 0 || failures > 0; }));
    EXPECT_EQ(failures, 0);
    EXPECT_GT(ticks, 0);
}

struct PauseCase {
    const char* name;
    bool levelling;   // a run's first song then waits at the output for its gain
    bool playAtOnce;  // played again before the pipeline could have prerolled
};

void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << c.name;
}

class PauseBeforeTheFirstSound : public Playback,
                                 public ::testing::WithParamInterface<PauseCase> {};

// A song paused before its first sound and played again sounds, whenever the play comes:
// playbin, asked for another state on its way to the one before, may never get there.
TEST_P(PauseBeforeTheFirstSound, TheSongStillSounds) {
    test::RecordingAudioSink::shared().clear();
    GstMediaPlayer media(scheduler, test::RecordingAudioSink::description());
    media.setLoudnessLevelling(GetParam().levelling);
    ItemLog log(media);
    // A song held whole goes to the pipeline at once.
    ASSERT_TRUE(media.replaceCurrentItem(url("/media/tone-b.mp3")));
    media.setNextItem(url("/media/tone-a.mp3"));
    ASSERT_TRUE(test::runUntil([&] { return media.heldItems().size() == 2; }));
    test::RecordingAudioSink::shared().clear();
    ASSERT_TRUE(media.replaceCurrentItem(url("/media/tone-a.mp3")));
    media.play();
    media.pause();
    if (!GetParam().playAtOnce) {
        ASSERT_TRUE(test::runUntil([&] { return media.status() == MediaPlayerStatusReadyToPlay; }));
    }
    media.play();
    ASSERT_TRUE(test::runUntil([&] { return log.ended || log.failures > 0; }));
    EXPECT_EQ(log.failures, 0);
    expectHeardWithoutGaps({kTones[0]});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PauseBeforeTheFirstSound,
    ::testing::Values(PauseCase{"PlayedAtOnce", false, true},
                      PauseCase{"PlayedAtOnceWhileItsGainIsMeasured", true, true},
                      PauseCase{"PlayedOncePrerolled", false, false},
                      PauseCase{"PlayedOncePrerolledWithItsGain", true, false}),
    test::NamedCase());

// A song too long to hold streams from its address as before, and the next one still
// follows it without a gap.
TEST_F(Playback, ASongTooLongToHoldStreamsAndTheNextStillFollows) {
    test::RecordingAudioSink::shared().clear();
    GstMediaPlayer media(scheduler, test::RecordingAudioSink::description());
    media.setHoldingOptions({.budgetBytes = 25000, .fetchAhead = true});  // tone b, not a
    ItemLog log(media);
    ASSERT_TRUE(media.replaceCurrentItem(url("/media/tone-a.mp3")));
    media.setNextItem(url("/media/tone-b.mp3"));
    media.play();
    ASSERT_TRUE(test::runUntil([&] { return log.ended || log.failures > 0; }));
    EXPECT_EQ(log.failures, 0);
    EXPECT_EQ(log.advanced.size(), 1u);
    EXPECT_EQ(media.heldItems(), std::vector<std::string>{url("/media/tone-b.mp3")});
    expectHeardWithoutGaps({kTones[0], kTones[1]});
}

// The same songs over https, with a certificate from the test's own authority, and over
// plain http from another server that counts the requests it is sent. The https server
// redirects /to-http/<name> to the plain one and /moved/<name> to itself.
class SecureStreams : public Playback {
  protected:
    static void SetUpTestSuite() {
        Playback::SetUpTestSuite();
        authority_ = new test::TestAuthority;
        ASSERT_TRUE(authority_->ok) << "openssl could not make the test's authority";
        plain_ = new test::LoopbackServer;
        secure_ = new test::LoopbackServer(authority_);
        plain_->server.set_logger(
            [](const httplib::Request&, const httplib::Response&) { ++plainRequests_; });
        for (test::LoopbackServer* server : {plain_, secure_})
            ASSERT_TRUE(server->serveMedia(server_->mediaDir));
        secure_->server.Get(
            R"(/to-http/(.*))", [](const httplib::Request& req, httplib::Response& res) {
                res.set_redirect(plain_->url("/media/" + req.matches[1].str()), 302);
            });
        secure_->server.Get(
            R"(/moved/(.*))", [](const httplib::Request& req, httplib::Response& res) {
                res.set_redirect(secure_->url("/media/" + req.matches[1].str()), 301);
            });
        // /chain/N/<name>: N more redirects within https, then /to-http/<name>.
        secure_->server.Get(
            R"(/chain/(\d+)/(.*))", [](const httplib::Request& req, httplib::Response& res) {
                const int left = std::stoi(req.matches[1].str());
                const std::string name = req.matches[2].str();
                res.set_redirect(
                    secure_->url(left == 0 ? "/to-http/" + name
                                           : "/chain/" + std::to_string(left - 1) + "/" + name),
                    302);
            });
        ASSERT_TRUE(plain_->start());
        ASSERT_TRUE(secure_->start());
    }
    static void TearDownTestSuite() {
        delete secure_;
        delete plain_;
        delete authority_;
        Playback::TearDownTestSuite();
    }
    void SetUp() override { plainRequests_ = 0; }

    struct Outcome {
        int ticks = 0;
        int failures = 0;
    };

    // Plays the address until it ticks or fails.
    Outcome play(const std::string& address, bool trustTheAuthority = true) {
        GstMediaPlayer media(scheduler, "fakesink sync=true");
        if (trustTheAuthority)
            media.setCertificateAuthorityFile(authority_->caFile);
        Outcome outcome;
        media.setItemFailedHandler([&] { ++outcome.failures; });
        media.addPeriodicTimeObserver(MediaTimeMake(1, 1), [&](MediaTime) { ++outcome.ticks; });
        EXPECT_TRUE(media.replaceCurrentItem(address));
        media.play();
        EXPECT_TRUE(test::runUntil([&] { return outcome.ticks > 0 || outcome.failures > 0; }));
        return outcome;
    }

    static inline test::TestAuthority* authority_ = nullptr;
    static inline test::LoopbackServer* plain_ = nullptr;
    static inline test::LoopbackServer* secure_ = nullptr;
    static inline std::atomic<int> plainRequests_{0};
};

TEST_F(SecureStreams, AnHttpsSongPlaysAlsoAfterARedirectWithinHttps) {
    for (const char* path : {"/media/two.mp3", "/moved/two.mp3"}) {
        SCOPED_TRACE(path);
        const Outcome outcome = play(secure_->url(path));
        EXPECT_GT(outcome.ticks, 0);
        EXPECT_EQ(outcome.failures, 0);
    }
}

TEST_F(SecureStreams, AnHttpsSongNeverContinuesOverHttp) {
    // Straight away, and after a chain of redirects within https.
    for (const char* path : {"/to-http/two.mp3", "/chain/4/two.mp3"}) {
        SCOPED_TRACE(path);
        const Outcome outcome = play(secure_->url(path));
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.ticks, 0);
        EXPECT_EQ(plainRequests_, 0);
    }
    // The same redirect from an http song is followed.
    EXPECT_GT(play(plain_->url("/media/two.mp3")).ticks, 0);
}

TEST_F(SecureStreams, TheServersCertificateIsVerified) {
    // A server of its own: GLib's TLS layer resumes sessions with a server it has already
    // verified, which would hide the check.
    test::LoopbackServer untrusted(authority_);
    ASSERT_TRUE(untrusted.serveMedia(server_->mediaDir));
    ASSERT_TRUE(untrusted.start());
    const Outcome outcome = play(untrusted.url("/media/two.mp3"), false);
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.ticks, 0);
}

// Records each song change and each elapsed second, in order.
class SongLog : public KeyValueObserver {
  public:
    void observeValueForKeyPath(const std::string& keyPath, const KeyValueObservable*,
                                const KeyValueChange& change, const std::string&) override {
        if (keyPath == "currentsong") {
            const SongPtr song = std::any_cast<SongPtr>(change.newValue);
            notes.push_back(song ? song->title()->get<std::string>() : "none");
        } else {
            const auto t = std::any_cast<std::optional<int64_t>>(change.newValue);
            notes.push_back(t ? std::to_string(*t) : "absent");
        }
    }
    std::vector<std::string> notes;
};

class PlayerPlayback : public Playback {
  protected:
    void start(const std::vector<std::pair<std::string, std::string>>& songs) {
        transport->channels = R"({"channels":[{"name":"A","channel_id":1}]})";
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [title, path] : songs)
            list.push_back({{"sid", title},
                            {"title", title},
                            {"url", path.rfind("/", 0) == 0 ? url(path) : path}});
        transport->songs["1"] = {nlohmann::json{{"r", 0}, {"song", list}}.dump()};
        media = std::make_shared<GstMediaPlayer>(scheduler, "fakesink sync=true");
        player = CLumoPlayer::init({"http://radio.test", transport, media, scheduler});
        ASSERT_TRUE(player);
        player->addObserver(&log, "currentsong", KeyValueObservingOptionNew);
        player->addObserver(&log, "currenttime", KeyValueObservingOptionNew);
    }
    ~PlayerPlayback() override {
        if (player)
            player->removeObserver(&log);
    }

    // True once `title` has been published and `ticks` ticks of it have followed.
    bool ticked(const std::string& title, std::ptrdiff_t ticks = 1) const {
        const auto it = std::find(log.notes.begin(), log.notes.end(), title);
        return it != log.notes.end() && log.notes.end() - it > ticks;
    }

    std::shared_ptr<test::FakeRadioTransport> transport =
        std::make_shared<test::FakeRadioTransport>();
    std::shared_ptr<GstMediaPlayer> media;
    std::shared_ptr<CLumoPlayer> player;
    SongLog log;
};

// Two songs through the player, the second of them to its end: the media player ticks as a
// song's sound starts, once per whole second of playback and once at the end with the
// item's length; a registration removed inside its own tick never fires again; the player
// publishes every second and moves on at each song's end.
TEST_F(PlayerPlayback, ASongPlaysToItsEndAndTheNextStarts) {
    start({{"p1", "/media/two.mp3"}, {"p2", "/media/three.mp3"}});
    // The media player's own ticks of each song, beside the player's.
    std::map<std::string, std::vector<MediaTime>> ticks;
    bool readyAtEveryTick = true;
    MediaTime timeAtTheEnd;
    media->addPeriodicTimeObserver(MediaTimeMake(1, 1), [&](MediaTime t) {
        const SongPtr song = player->currentsong();
        ticks[song ? textForm(song->title()) : "none"].push_back(t);
        readyAtEveryTick = readyAtEveryTick && media->status() == MediaPlayerStatusReadyToPlay;
        if (t == media->currentItemDuration())
            timeAtTheEnd = media->currentTime();
    });
    int selfRemoving = 0;
    TimeObserverId self = 0;
    self = media->addPeriodicTimeObserver(MediaTimeMake(1, 1), [&](MediaTime) {
        ++selfRemoving;
        media->removeTimeObserver(self);
    });

    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(test::runUntil([&] { return ticked("p2", 2); }));
    // p1 lasts a little over two seconds: its ticks are 0, 1, 2, and the one at 2 ends it.
    EXPECT_EQ(log.notes, (std::vector<std::string>{"p1", "0", "1", "2", "p2", "0", "1"}));
    const auto& history = player->DoubanFMAPI().playhistory();
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history->back()->song()->title(), Value("p1"));
    EXPECT_EQ(history->back()->songmark(), SongMarkSkipped);
    EXPECT_EQ(player->duration(), 3);

    // p2 is the last song the service gives: it plays to its end.
    ASSERT_TRUE(test::runUntil([&] { return !ticks["p2"].empty() && timeAtTheEnd.isKnown(); }));
    EXPECT_TRUE(readyAtEveryTick);
    EXPECT_EQ(selfRemoving, 1);
    const std::vector<MediaTime>& first = ticks["p1"];
    ASSERT_FALSE(first.empty());
    EXPECT_GT(first[0].value, 0) << "the first tick comes once the sound has started";
    const std::vector<MediaTime>& last = ticks["p2"];
    const MediaTime length = last.back();
    EXPECT_EQ(length.timescale, 1'000'000'000);
    EXPECT_NEAR(seconds(length), 3.0, 0.2);
    EXPECT_EQ(timeAtTheEnd, length);
    // One tick as playback starts, one per whole second crossed, one at the end.
    ASSERT_GE(last.size(), 4u);
    ASSERT_LE(last.size(), 5u);
    for (const std::vector<MediaTime>* song : {&first, &last}) {
        for (std::size_t i = 0; i + 1 < song->size(); ++i) {
            EXPECT_EQ((*song)[i].value / 1'000'000'000, static_cast<int64_t>(i)) << i;
            EXPECT_LT((*song)[i].value, (*song)[i + 1].value) << i;
        }
    }
}

// Counts the waits of the blocking kind, for each of which the window would hold its input.
class CountingWaiter : public BlockingWaiter {
  public:
    void waitUntil(const std::function<bool()>& finished) override {
        ++waits;
        std::unique_lock lock(mutex_);
        woken_.wait(lock, finished);
    }
    void wake() override {
        std::lock_guard lock(mutex_);
        woken_.notify_all();
    }
    int waits = 0;

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
};

// Where an https song's stream ends up is found in the background, with its audio: no wait
// of the main thread at the song change and none inside a pipeline's signal, also when the
// host never answers. That song fails once its time-out has passed, and the next one plays.
TEST_F(PlayerPlayback, ASongsAddressIsFoundWithoutAWaitAtTheSongChange) {
    test::SilentListener silent;
    ASSERT_GT(silent.port, 0);
    CountingWaiter waiter;
    start({{"silent", "https://127.0.0.1:" + std::to_string(silent.port) + "/song.mp3"},
           {"p2", "/media/two.mp3"},
           {"p3", "/media/two.mp3"}});
    setBlockingWaiter(&waiter);
    ASSERT_TRUE(player->Play());
    const bool played = test::runUntil([&] { return ticked("p2"); }, std::chrono::seconds(30));
    setBlockingWaiter(nullptr);
    ASSERT_TRUE(played);
    EXPECT_EQ(waiter.waits, 0);
    EXPECT_EQ(log.notes.front(), "silent");
}

TEST_F(PlayerPlayback, ASongWhoseStreamFailsIsPassedOver) {
    start({{"gone", "/media/missing.mp3"}, {"p2", "/media/two.mp3"}, {"p3", "/media/two.mp3"}});
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(test::runUntil([&] { return ticked("p2"); }));
    EXPECT_EQ(log.notes, (std::vector<std::string>{"gone", "p2", "0"}));
    const auto& history = player->DoubanFMAPI().playhistory();
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history->back()->song()->title(), Value("gone"));
}

// A next song that cannot be decoded costs the song before it nothing: that one plays to its
// end, and the bad one is passed over.
TEST_F(PlayerPlayback, ANextSongThatCannotPlayIsPassedOverAfterTheSongBefore) {
    start({{"p1", "/media/tone-a.mp3"}, {"bad", "/media/noise.mp3"}, {"p3", "/media/two.mp3"}});
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(test::runUntil([&] { return ticked("p3"); }));
    const auto bad = std::find(log.notes.begin(), log.notes.end(), "bad");
    ASSERT_NE(bad, log.notes.end());
    // p1 is 1.7 s long: its ticks at 0 and 1 s and the one at its end came before the bad song
    // was published.
    EXPECT_EQ(std::vector<std::string>(log.notes.begin(), bad),
              (std::vector<std::string>{"p1", "0", "1", "1"}));
    EXPECT_EQ(*std::next(bad), "p3");
    const auto& history = player->DoubanFMAPI().playhistory();
    ASSERT_TRUE(history);
    ASSERT_GE(history->size(), 1u);
    EXPECT_EQ(history->front()->song()->title(), Value("p1"));
}

}  // namespace
