// The whole client as the program makes it, against the demo radio service in its tone mode
// (each song a steady tone to its last sample, one pitch per song), playing for real through
// GStreamer into a test output that plays in real time and writes down what it heard: whole
// songs, the silence between them, and what an outage or a slow stream does to them.

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AppDelegate.hpp"
#include "app/InterfaceFile.hpp"
#include "foundation/BlockingWait.hpp"
#include "foundation/TextForm.hpp"
#include "player/GstMediaPlayer.hpp"
#include "resources/Resources.hpp"
#include "tests/support/CaseName.hpp"
#include "tests/support/DemoServiceProcess.hpp"
#include "tests/support/ProgramClient.hpp"
#include "tests/support/RecordingAudioSink.hpp"
#include "tests/support/RunUntil.hpp"
#include "ui/toolkit/QtScheduler.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace lumo {
namespace {

using Clock = std::chrono::system_clock;
using test::RecordingAudioSink;
using test::runUntil;

constexpr const char* kUnreachableText = "无法连接电台服务";
// The most silence a listener may hear between two songs: one buffer of the decoder's.
constexpr double kOneBufferSeconds = 1152.0 / RecordingAudioSink::kRate;
// Long enough for a few tone songs of up to 8.4 s to play.
constexpr auto kSongsLimit = std::chrono::seconds(60);

long long msSinceEpoch(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Every song the player publishes, with when it did.
class SongLog : public KeyValueObserver {
  public:
    void observeValueForKeyPath(const std::string&, const KeyValueObservable* object,
                                const KeyValueChange&, const std::string&) override {
        note(static_cast<const CLumoPlayer*>(object)->currentsong());
    }
    void note(const SongPtr& song) {
        sids.push_back(song && song->sid() ? textForm(*song->sid()) : "none");
        at.push_back(Clock::now());
    }
    std::vector<std::string> sids;
    std::vector<Clock::time_point> at;
};

class Music : public ::testing::Test {
  protected:
    void SetUp() override {
        RecordingAudioSink::shared().clear();
        ASSERT_TRUE(service.start({"--tones"})) << service.error();
        baseAddress = "http://127.0.0.1:" + std::to_string(service.port());
        auto reply = service.client()->Get("/_demo/media");
        ASSERT_TRUE(reply);
        const nlohmann::json media = nlohmann::json::parse(reply->body)["songs"];
        for (const auto& [sid, song] : media.items())
            tones[sid] = {song["samples"].get<std::size_t>(), song["tone_hz"].get<double>()};
        ASSERT_FALSE(tones.empty());
    }

    void TearDown() override {
        if (controller && controller->player())
            controller->player()->removeObserver(&published);
        setBlockingWaiter(nullptr);
        tk::Application::sharedApplication()->setDelegate(nullptr);
        controller.reset();
        interface.reset();
        media.reset();
    }

    void launch() {
        media = std::make_shared<GstMediaPlayer>(timers, RecordingAudioSink::description());
        ASSERT_TRUE(media->isUsable());
        PlayerSetup setup;
        setup.serviceBaseAddress = baseAddress;
        setup.mediaPlayer = media;
        setup.scheduler = timers;
        ASSERT_NO_FATAL_FAILURE(test::makeProgramClient(interface, controller, std::move(setup)));
        connectInterface(*interface, *tk::Application::sharedApplication(), *controller);
        controller->applicationDidFinishLaunching();
        ASSERT_TRUE(controller->player());
        published.note(player().currentsong());
        player().addObserver(&published, CLumoPlayer::kCurrentSongKey, KeyValueObservingOptionNew);
    }

    CLumoPlayer& player() { return *controller->player(); }
    std::string shownTitle() { return controller->songTitle()->stringValue(); }

    // Switched through the server's own port, which an outage does not reach.
    void fault(const std::string& mode, const std::string& field = "delay_ms", int value = 0) {
        auto reply = service.client(10, true)->Post(
            "/_demo/fault", "mode=" + mode + "&" + field + "=" + std::to_string(value),
            "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply && reply->status == 200) << mode;
    }

    int audioRequests(const std::string& sid) {
        int count = 0;
        for (const auto& line : service.logLines())
            count += line.value("path", "") == "/audio/" + sid + ".mp3";
        return count;
    }

    // The song whose tone has this pitch.
    std::string sidOfPitch(double hz) const {
        for (const auto& [sid, tone] : tones)
            if (std::abs(tone.hz - hz) < 5)
                return sid;
        return "?";
    }

    // Songs heard one after the other: every sample of each, a steady tone to its end,
    // played through, and at most one buffer's silence before the next, the output never
    // stopped between them.
    void expectWholeAndWithoutGaps(const std::vector<RecordingAudioSink::Song>& heard,
                                   std::size_t whole) {
        ASSERT_GE(heard.size(), whole);
        const auto& output = RecordingAudioSink::shared();
        for (std::size_t i = 0; i < whole; ++i) {
            const std::string sid = sidOfPitch(heard[i].hz);
            SCOPED_TRACE("song " + std::to_string(i) + ", " + sid);
            ASSERT_TRUE(tones.count(sid));
            EXPECT_EQ(heard[i].samples, tones.at(sid).samples);
            EXPECT_EQ(heard[i].quietStarts, 0u);
            EXPECT_TRUE(heard[i].playedThrough);
            if (i + 1 < heard.size()) {
                EXPECT_LE(test::secondsBetween(heard[i], heard[i + 1]), kOneBufferSeconds);
                EXPECT_EQ(output.stopsBetween(heard[i].stream, heard[i + 1].stream), 0);
            }
        }
    }

    struct Tone {
        std::size_t samples = 0;
        double hz = 0;
    };

    test::DemoServiceProcess service;
    std::string baseAddress;
    std::map<std::string, Tone> tones;  // by sid
    std::shared_ptr<QtScheduler> timers = std::make_shared<QtScheduler>();
    std::shared_ptr<GstMediaPlayer> media;
    std::optional<Interface> interface;
    std::unique_ptr<AppDelegate> controller;
    SongLog published;
};

// Three songs of a playlist, each to its last sample and the next straight after it; the
// steps of each song's end run as the next one sounds, and the playlist is refilled as its
// last song starts.
TEST_F(Music, SongsPlayToTheirLastSampleAndTheNextFollowsWithoutAGap) {
    launch();
    ASSERT_TRUE(runUntil([&] { return published.sids.size() >= 4; }, kSongsLimit));
    const auto heard = RecordingAudioSink::shared().songs();
    expectWholeAndWithoutGaps(heard, 3);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(sidOfPitch(heard[i].hz), published.sids[i]) << i;
    EXPECT_EQ(shownTitle(), textForm(*player().currentsong()->title()));

    // The refill went out while the second song played, once the playlist's last was the
    // next one, with the history of the one before it: a whole song's length ahead.
    std::vector<nlohmann::json> refills;
    for (const auto& line : service.logLines())
        if (line.value("path", "") == "/j/app/radio/people")
            refills.push_back(line);
    ASSERT_GE(refills.size(), 2u);
    EXPECT_GE(refills[1]["time"].get<long long>(), msSinceEpoch(published.at[1]) - 1);
    EXPECT_LT(refills[1]["time"].get<long long>(), msSinceEpoch(published.at[2]));
    EXPECT_EQ(refills[1]["form"].value("h", ""), "|" + published.sids[0] + ":s");
}

// With the service and its audio unreachable from early in a song, the music goes on to the
// end of that song and through the next, both held in memory; the window shows them as
// usual and says the service cannot be reached only once nothing is left to play. When the
// network is back the radio plays again by itself, and the history of the songs played
// meanwhile goes out with its first request.
TEST_F(Music, AnOutageIsNotHeard) {
    launch();
    ASSERT_TRUE(runUntil([&] { return media->heldItems().size() == 2; }, kSongsLimit));
    const auto outageBegan = Clock::now();
    fault("outage", "delay_ms", 16000);

    ASSERT_TRUE(runUntil([&] { return published.sids.size() >= 2; }, kSongsLimit));
    const std::string second = published.sids[1];
    ASSERT_TRUE(player().currentsong());
    EXPECT_EQ(shownTitle(), textForm(*player().currentsong()->title()));
    ASSERT_TRUE(runUntil([&] { return shownTitle() == kUnreachableText; }, kSongsLimit));
    // Silent only once both songs had played to their last sample.
    const auto heard = RecordingAudioSink::shared().songs();
    ASSERT_EQ(heard.size(), 2u);
    expectWholeAndWithoutGaps(heard, 2);
    EXPECT_EQ(sidOfPitch(heard[1].hz), second);

    ASSERT_TRUE(runUntil([&] { return player().currentsong() && shownTitle() != kUnreachableText; },
                         kSongsLimit));
    std::optional<nlohmann::json> firstAfter;
    for (const auto& line : service.logLines()) {
        if (line.value("path", "") == "/j/app/radio/people" &&
            line["time"].get<long long>() >= msSinceEpoch(outageBegan)) {
            firstAfter = line;
            break;
        }
    }
    ASSERT_TRUE(firstAfter);
    const std::string history = (*firstAfter)["form"].value("h", "");
    for (const std::string& sid : {published.sids[0], second})
        EXPECT_NE(history.find("|" + sid + ":s"), std::string::npos) << history;
}

struct SlowStream {
    const char* name;
    const char* mode;
    const char* field;
    int value;
};

void PrintTo(const SlowStream& c, std::ostream* os) {
    *os << c.name;
}

class SlowStreams : public Music, public ::testing::WithParamInterface<SlowStream> {};

// A stream slow to answer, or one that comes only a little faster than it plays, is not
// heard: each song plays through, and the next follows without a gap.
TEST_P(SlowStreams, AreNotHeard) {
    fault(GetParam().mode, GetParam().field, GetParam().value);
    launch();
    ASSERT_TRUE(runUntil([&] { return published.sids.size() >= 3; }, kSongsLimit));
    expectWholeAndWithoutGaps(RecordingAudioSink::shared().songs(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlowStreams,
    ::testing::Values(SlowStream{"TwoSecondsToTheFirstByte", "audio_delay", "delay_ms", 2000},
                      SlowStream{"OneAndAHalfTimesTheBitRate", "audio_rate", "rate_percent", 150}),
    test::NamedCase());

// ⏭ and a ban start the song held next from memory, without asking for its audio again; a
// channel change drops the song that was next at once.
TEST_F(Music, NextAndBanPlayTheHeldSongAndAChannelChangeDropsIt) {
    launch();
    ASSERT_TRUE(player().Login("demo@lumo.fm", "lumo-demo"));
    for (const char* action : {"playNextAction:", "byeSongAction:"}) {
        SCOPED_TRACE(action);
        ASSERT_TRUE(runUntil([&] { return media->heldItems().size() == 2; }, kSongsLimit));
        const std::string next = textForm(*player().PlayList()[1]->sid());
        ASSERT_EQ(audioRequests(next), 1);
        tk::Application::sharedApplication()->sendAction(action, nullptr);
        EXPECT_EQ(published.sids.back(), next);
        ASSERT_TRUE(runUntil(
            [&] {
                const auto heard = RecordingAudioSink::shared().songs();
                return !heard.empty() && sidOfPitch(heard.back().hz) == next &&
                       heard.back().samples > std::size_t{RecordingAudioSink::kRate / 10};
            },
            kSongsLimit));
        EXPECT_EQ(audioRequests(next), 1);
    }

    ASSERT_TRUE(runUntil([&] { return media->heldItems().size() == 2; }, kSongsLimit));
    const std::string wasNext = media->heldItems()[1];
    tk::Application::sharedApplication()->sendAction("nextChannelAction:", nullptr);
    ASSERT_EQ(player().currentchannel(), (*controller->channels())[2]);
    for (const std::string& url : media->heldItems())
        EXPECT_NE(url, wasNext);
}

// Paused past the lifetime of the service's signed audio addresses (its clock moved on, not
// waited for) and resumed: the song held in memory goes on from where it was, the held next
// one follows from memory, and the first song whose address the service refuses is not
// passed over with those after it: one fresh playlist for the channel, carrying the history,
// and its first song plays.
TEST_F(Music, AfterAPausePastTheAddressesLifetimeTheRadioPlaysOnFromAFreshPlaylist) {
    fault("audio_expiry", "lifetime_s", 12);
    launch();
    ASSERT_TRUE(player().Login("demo@lumo.fm", "lumo-demo"));
    ASSERT_TRUE(runUntil([&] { return media->heldItems().size() == 2; }, kSongsLimit));
    const std::string first = published.sids.back();
    tk::Application::sharedApplication()->sendAction("pauseAction:", nullptr);
    const std::size_t heardBefore = RecordingAudioSink::shared().heard().size();
    auto moved =
        service.client()->Post("/_demo/clock", "advance_s=16", "application/x-www-form-urlencoded");
    ASSERT_TRUE(moved && moved->status == 200);
    const auto playlistsBefore = [&] {
        int n = 0;
        for (const auto& line : service.logLines())
            n += line.value("path", "") == "/j/app/radio/people" &&
                 line["form"].value("type", "") == "n";
        return n;
    }();

    tk::Application::sharedApplication()->sendAction("playAction:", nullptr);
    ASSERT_TRUE(runUntil([&] { return RecordingAudioSink::shared().heard().size() > heardBefore; },
                         kSongsLimit));
    EXPECT_EQ(published.sids.back(), first) << "the song held goes on";
    const std::size_t songsHeard = RecordingAudioSink::shared().songs().size();
    EXPECT_EQ(songsHeard, 1u) << "from where it was, as the same stream";

    // The held next song, then the one whose address expired.
    ASSERT_GE(player().PlayList().size(), 2u);
    const std::string held = textForm(*player().PlayList()[1]->sid());
    tk::Application::sharedApplication()->sendAction("playNextAction:", nullptr);
    EXPECT_EQ(published.sids.back(), held);
    ASSERT_GE(player().PlayList().size(), 2u);
    const std::string expired = textForm(*player().PlayList()[1]->sid());
    tk::Application::sharedApplication()->sendAction("playNextAction:", nullptr);
    ASSERT_TRUE(runUntil(
        [&] {
            const auto heard = RecordingAudioSink::shared().songs();
            return published.sids.back() != expired && !heard.empty() &&
                   sidOfPitch(heard.back().hz) == published.sids.back() &&
                   heard.back().samples > std::size_t{RecordingAudioSink::kRate / 10};
        },
        kSongsLimit));
    int refused = 0, playlists = 0;
    std::string history;  // what the requests after the pause carried, and what is still held
    for (const auto& line : service.logLines()) {
        refused += line.value("status", 0) == 403;
        if (line.value("path", "") != "/j/app/radio/people")
            continue;
        playlists += line["form"].value("type", "") == "n";
        if (playlists > playlistsBefore)
            history += line["form"].value("h", "");
    }
    if (const auto& held = player().DoubanFMAPI().playhistory())
        for (const auto& item : *held)
            history += "|" + textForm(*item->song()->sid()) + ":s";
    // The one request is the refill as the next to last song of the old playlist started, or,
    // when that had not come, the ask afresh after the refusal.
    EXPECT_EQ(playlists, playlistsBefore + 1) << "one fresh playlist";
    // Refused as the next one's fetch ahead and as the current one's: no song after it tried.
    EXPECT_GE(refused, 1);
    EXPECT_LE(refused, 2);
    for (const std::string& sid : {first, held})
        EXPECT_NE(history.find("|" + sid + ":s"), std::string::npos) << history;
    EXPECT_EQ(player().currentchannel(), (*controller->channels())[1]);
    // Nothing to dismiss, and the login still held.
    EXPECT_TRUE(player().islogined());
    EXPECT_FALSE(controller->loginwindow());
}

// 播完这首 heard through the output: the song grows quieter to its end, and the radio pauses
// there, the next song unheard.
TEST_F(Music, TheSleepTimerFadesTheSongOutAndPausesAtItsEnd) {
    launch();
    tk::MenuItem atSongEnd{"播完这首", "sleepTimerAction:"};
    atSongEnd.setTag(SleepTimer::kAtSongEnd);
    controller->sleepTimerAction(&atSongEnd);
    ASSERT_TRUE(controller->sleepTimer().isArmed());
    ASSERT_TRUE(runUntil([&] { return !controller->isPlaying(); }, kSongsLimit));
    EXPECT_FALSE(controller->sleepTimer().isArmed());

    const auto heard = RecordingAudioSink::shared().heard();
    ASSERT_FALSE(heard.empty());
    const int first = heard.front().stream;
    std::vector<int16_t> song;
    std::size_t after = 0;  // samples of any later stream
    for (const auto& buffer : heard) {
        if (buffer.stream == first)
            song.insert(song.end(), buffer.samples.begin(), buffer.samples.end());
        else
            after += buffer.samples.size();
    }
    // The loudness of a stretch of a tenth of a second at `share` of the way through.
    const std::size_t tenth = RecordingAudioSink::kRate / 10;
    ASSERT_GT(song.size(), 20 * tenth);
    auto rmsAt = [&](double share) {
        const std::size_t begin =
            std::min(song.size() - tenth, static_cast<std::size_t>(share * song.size()));
        double sum = 0;
        for (std::size_t i = begin; i < begin + tenth; ++i)
            sum += double(song[i]) * song[i];
        return std::sqrt(sum / tenth);
    };
    const double early = rmsAt(0.15), middle = rmsAt(0.5), late = rmsAt(0.9);
    EXPECT_GT(early, 1000.0) << "the song was heard";
    EXPECT_LT(middle, early * 0.85) << early << " " << middle;
    EXPECT_LT(late, middle * 0.6) << middle << " " << late;
    EXPECT_LT(after, std::size_t{RecordingAudioSink::kRate / 2}) << "the next song is not heard";
}

}  // namespace
}  // namespace lumo
