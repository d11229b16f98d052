#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ToneMp3.hpp"
#include "foundation/BlockingWait.hpp"
#include "foundation/TextForm.hpp"
#include "player/CLumoPlayer.hpp"
#include "player/GstMediaPlayer.hpp"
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
    int samples;
    double hz;
};
constexpr Tone kTones[] = {{"tone-a.mp3", 74970, 440.0},   // 1.7 s
                           {"tone-b.mp3", 57330, 660.0},   // 1.3 s
                           {"tone-c.mp3", 61740, 550.0}};  // 1.4 s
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
        for (const Tone& tone : kTones)
            ASSERT_TRUE(
                test::makeGaplessTone(server_->mediaDir / tone.file, tone.samples, tone.hz));
        ASSERT_TRUE(server_->start());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static std::string url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(server_->port) + path;
    }

    std::shared_ptr<GLibScheduler> scheduler = std::make_shared<GLibScheduler>();

    static inline test::LoopbackServer* server_ = nullptr;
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
        EXPECT_EQ(songs[i].samples, static_cast<std::size_t>(tones[i].samples));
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
    const Outcome outcome = play(secure_->url("/to-http/two.mp3"));
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.ticks, 0);
    EXPECT_EQ(plainRequests_, 0);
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

}  // namespace
