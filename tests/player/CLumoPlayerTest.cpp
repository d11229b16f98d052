#include <gtest/gtest.h>

#include <any>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/BlockingWait.hpp"
#include "foundation/Timings.hpp"
#include "player/CLumoPlayer.hpp"
#include "tests/support/CaseName.hpp"
#include "tests/support/FakeRadioTransport.hpp"
#include "tests/support/PlayerAnswers.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"
#include "tests/support/ScriptedScheduler.hpp"
#include "tests/support/ThreadedWaiter.hpp"

namespace {

using namespace lumo;
using lumo::test::FakeRadioTransport;
using std::chrono::milliseconds;
using Call = ScriptedMediaPlayer::Call;

using test::kChannelsAB;
using test::songList;
using test::titleOf;
using test::titles;

// Writes each notification down as "key=value", and how many media calls had been made when
// it arrived.
class Recorder : public KeyValueObserver {
  public:
    explicit Recorder(const ScriptedMediaPlayer& media) : media_(media) {}

    void observeValueForKeyPath(const std::string& keyPath, const KeyValueObservable*,
                                const KeyValueChange& change, const std::string&) override {
        std::string text;
        if (keyPath == "currentsong") {
            text = titleOf(std::any_cast<SongPtr>(change.newValue));
        } else if (keyPath == "currentchannel") {
            const ChannelPtr c = std::any_cast<ChannelPtr>(change.newValue);
            text = c && c->name() ? c->name()->get<std::string>() : "none";
        } else if (keyPath == "islogined") {
            text = std::any_cast<bool>(change.newValue) ? "true" : "false";
        } else {
            const auto v = std::any_cast<std::optional<int64_t>>(change.newValue);
            text = v ? std::to_string(*v) : "absent";
        }
        notes.push_back(keyPath + "=" + text);
        mediaCallsSeen.push_back(media_.events().size());
    }

    std::vector<std::string> notes;
    std::vector<std::size_t> mediaCallsSeen;

  private:
    const ScriptedMediaPlayer& media_;
};

class Player : public ::testing::Test {
  protected:
    Player() {
        transport->channels = kChannelsAB;
        transport->songs["1"].push_back(songList({"s1", "s2", "s3"}));
    }
    ~Player() override {
        if (player)
            player->removeObserver(&recorder);
    }

    void start() {
        player = CLumoPlayer::init({"http://radio.test", transport, media, clock});
        ASSERT_TRUE(player);
        for (const char* key :
             {"currentsong", "currentchannel", "currenttime", "duration", "islogined"})
            player->addObserver(&recorder, key, KeyValueObservingOptionNew, "test");
    }

    void playAt(double seconds, double length) {
        media->setCurrentSeconds(seconds);
        media->setDurationSeconds(length);
        media->fireTick();
    }

    std::shared_ptr<FakeRadioTransport> transport = std::make_shared<FakeRadioTransport>();
    std::shared_ptr<ScriptedMediaPlayer> media = std::make_shared<ScriptedMediaPlayer>();
    std::shared_ptr<ScriptedScheduler> clock = std::make_shared<ScriptedScheduler>();
    std::shared_ptr<CLumoPlayer> player;
    Recorder recorder{*media};
};

TEST_F(Player, StartUpPutsTheRedHeartChannelFirstAndPlaysNothing) {
    start();
    const ChannelListPtr channels = player->channels();
    ASSERT_TRUE(channels);
    ASSERT_EQ(channels->size(), 3u);
    EXPECT_EQ((*channels)[0]->channel_id(), Value("-3"));
    EXPECT_EQ((*channels)[0]->name(), Value("红心兆赫"));
    EXPECT_FALSE((*channels)[0]->seq_id());
    EXPECT_EQ((*channels)[1]->name(), Value("A"));
    EXPECT_EQ((*channels)[2]->name(), Value("B"));
    EXPECT_EQ(player->currentchannel(), (*channels)[1]);
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_EQ(transport->songListRequests().at(0).value("channel"), "1");
    EXPECT_EQ(player->currentsong(), nullptr);
    EXPECT_FALSE(player->currenttime());
    EXPECT_FALSE(player->ObserverObject());
    EXPECT_TRUE(media->events().empty());
    EXPECT_FALSE(player->islogined());
}

struct StartUpFailure {
    const char* name;
    std::optional<std::string> channels;
    std::optional<std::string> firstSongs;
    PlaylistOutcome why;
};

void PrintTo(const StartUpFailure& c, std::ostream* os) {
    *os << c.name;
}

class FailedStartUp : public Player, public ::testing::WithParamInterface<StartUpFailure> {};

TEST_P(FailedStartUp, GivesNoPlayer) {
    transport->channels = GetParam().channels;
    transport->songs["1"] = {GetParam().firstSongs};
    PlaylistOutcome why = PlaylistOutcome::songs;
    EXPECT_EQ(CLumoPlayer::init({"http://radio.test", transport, media, clock}, &why), nullptr);
    EXPECT_EQ(why, GetParam().why);
    EXPECT_TRUE(media->events().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedStartUp,
    ::testing::Values(
        StartUpFailure{"NoChannelReply", std::nullopt, songList({"s1"}), PlaylistOutcome::noAnswer},
        StartUpFailure{"NoChannels", R"({"channels":[]})", songList({"s1"}),
                       PlaylistOutcome::refused},
        StartUpFailure{"NoSongReply", kChannelsAB, std::nullopt, PlaylistOutcome::noAnswer},
        StartUpFailure{"SongListRefused", kChannelsAB, R"({"r":1,"err":"no"})",
                       PlaylistOutcome::refused}),
    test::NamedCase());

// What an earlier run left: the channel last played, and a login still at hand.
struct StartChannelCase {
    const char* name;
    std::string lastPlayed;
    bool loginAtHand;
    std::optional<std::string> lastPlayedSongs;  // B's and the red-heart channel's answer
    std::string startsOn;
    std::vector<std::string> askedFor;  // the channels of the song list requests, in order
};

void PrintTo(const StartChannelCase& c, std::ostream* os) {
    *os << c.name;
}

class StartChannel : public Player, public ::testing::WithParamInterface<StartChannelCase> {};

TEST_P(StartChannel, IsTheOneLastPlayedWhileItIsListedAndHasSongs) {
    const StartChannelCase& c = GetParam();
    transport->songs["2"] = {c.lastPlayedSongs};
    transport->songs["-3"] = {c.lastPlayedSongs};
    PlayerSetup setup{"http://radio.test", transport, media, clock};
    setup.firstChannelId = c.lastPlayed;
    if (c.loginAtHand)
        setup.login = test::keptLogin();
    player = CLumoPlayer::init(setup);
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->currentchannel());
    EXPECT_EQ(player->currentchannel()->name(), Value(c.startsOn));
    std::vector<std::string> asked;
    for (const auto& request : transport->songListRequests()) {
        asked.push_back(request.value("channel").value_or("none"));
        // A login at hand goes with every request from the first on.
        EXPECT_EQ(request.value("token"),
                  c.loginAtHand ? std::optional<std::string>("kept") : std::nullopt);
    }
    EXPECT_EQ(asked, c.askedFor);
    EXPECT_EQ(player->islogined(), c.loginAtHand);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartChannel,
    ::testing::Values(
        StartChannelCase{"Listed", "2", false, songList({"b1"}), "B", {"2"}},
        StartChannelCase{"TheFirstListed", "1", false, songList({"b1"}), "A", {"1"}},
        StartChannelCase{"NoLongerListed", "9", false, songList({"b1"}), "A", {"1"}},
        StartChannelCase{"NoneYet", "", false, songList({"b1"}), "A", {"1"}},
        StartChannelCase{"RedHeartWithALogin", "-3", true, songList({"h1"}), "红心兆赫", {"-3"}},
        StartChannelCase{"RedHeartWithoutALogin", "-3", false, songList({"h1"}), "A", {"1"}},
        StartChannelCase{"Refused", "2", false, R"({"r":1,"err":"no"})", "A", {"2", "1"}},
        StartChannelCase{"Unanswered", "2", false, std::nullopt, "A", {"2", "1"}},
        StartChannelCase{"Empty", "-3", true, songList({}), "A", {"-3", "1"}}),
    test::NamedCase());

TEST_F(Player, PlayPublishesTheHeadBeforeTouchingTheMediaPlayer) {
    start();
    EXPECT_TRUE(player->Play());
    EXPECT_EQ(recorder.notes, (std::vector<std::string>{"currentsong=s1"}));
    EXPECT_EQ(recorder.mediaCallsSeen.at(0), 0u);
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s1", "s2", "s3"}));
    ASSERT_EQ(media->events().size(), 4u);
    EXPECT_EQ(media->events()[0].call, Call::ReplaceItem);
    EXPECT_EQ(media->events()[0].url, "http://media.test/s1");
    EXPECT_EQ(media->events()[1].call, Call::Play);
    EXPECT_EQ(media->events()[2].call, Call::AddObserver);
    EXPECT_EQ(player->ObserverObject(), media->events()[2].id);
    EXPECT_EQ(media->observerCount(), 1u);
    // The song after it is named to the media player, which fetches it ahead.
    EXPECT_EQ(media->events()[3].call, Call::SetNext);
    EXPECT_EQ(media->events()[3].url, "http://media.test/s2");
}

TEST_F(Player, SkipWalksThePlaylistAndRefillsFromTheChannel) {
    transport->songs["1"].push_back(songList({"t1", "t2"}));
    transport->songs["1"].push_back(songList({"u1"}));
    start();
    player->Play();

    // The refill goes out as the list's last song becomes the next one, so that a whole song
    // is left for its answer; the answer is taken once the step is over, not inside it.
    struct Step {
        std::vector<std::string> listAfter;
        std::string published;
        std::string next;
        std::vector<std::string> listOnceTaken;
        std::size_t songListRequests;
    };
    const std::vector<Step> steps = {{{"s2", "s3"}, "s2", "s3", {"s2", "s3", "t1", "t2"}, 2},
                                     {{"s3", "t1", "t2"}, "s3", "t1", {"s3", "t1", "t2"}, 2},
                                     {{"t1", "t2"}, "t1", "t2", {"t1", "t2", "u1"}, 3}};
    for (const Step& step : steps) {
        const auto previous = player->ObserverObject();
        media->clearEvents();
        recorder.notes.clear();
        EXPECT_TRUE(player->Skip());
        EXPECT_EQ(titles(player->PlayList()), step.listAfter);
        EXPECT_EQ(recorder.notes, std::vector<std::string>{"currentsong=" + step.published});
        EXPECT_EQ(titleOf(player->currentsong()), step.published);
        // The old tick goes after the new item is in, and exactly one tick stays.
        ASSERT_EQ(media->events().size(), 5u);
        EXPECT_EQ(media->events()[0].url, "http://media.test/" + step.published);
        EXPECT_EQ(media->events()[1].call, Call::RemoveObserver);
        EXPECT_EQ(media->events()[1].id, previous);
        EXPECT_EQ(media->events()[2].call, Call::Play);
        EXPECT_EQ(media->events()[3].call, Call::AddObserver);
        EXPECT_EQ(media->events()[4].call, Call::SetNext);
        EXPECT_EQ(media->events()[4].url, "http://media.test/" + step.next);
        EXPECT_EQ(media->observerCount(), 1u);
        EXPECT_EQ(transport->songListRequests().size(), step.songListRequests);
        clock->runDue();
        EXPECT_EQ(titles(player->PlayList()), step.listOnceTaken);
        EXPECT_EQ(media->nextUrl(), "http://media.test/" + step.next)
            << "the song named next stays";
    }
    // The songs closed before the refill went out travel with it, oldest first.
    const auto requests = transport->songListRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].value("channel"), "1");
    EXPECT_EQ(requests[1].value("h"), "|s1:s");
    EXPECT_EQ(requests[2].value("h"), "|s2:s|s3:s");
    EXPECT_EQ(requests[0].value("h"), "");
}

// A step that needs the songs a refill under way brings waits for that refill: no second
// request goes out, and the answer taken by the step is not taken again afterwards.
TEST_F(Player, AStepThatNeedsTheRefillUnderWayTakesItsSongs) {
    transport->songs["1"] = {songList({"s1", "s2"}), songList({"t1", "t2", "t3"})};
    start();
    player->Play();
    ASSERT_EQ(transport->songListRequests().size(), 2u) << "the refill went out";
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_TRUE(player->Skip());
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
    EXPECT_EQ(transport->songListRequests().size(), 2u) << "one refill at a time";
    EXPECT_TRUE(player->Skip());
    EXPECT_EQ(titleOf(player->currentsong()), "t1");
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_EQ(media->nextUrl(), "http://media.test/t2");
    clock->runDue();
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_EQ(transport->songListRequests().size(), 2u);
}

TEST_F(Player, AFailedRefillStillDropsTheHead) {
    transport->songs["1"] = {songList({"s1", "s2"})};
    start();
    player->Play();
    player->Skip();
    EXPECT_EQ(titles(player->PlayList()), std::vector<std::string>{"s2"});
    const SongPtr s2 = player->PlayList()[0];
    EXPECT_EQ(player->GetNextSong(), s2);
    EXPECT_TRUE(player->PlayList().empty());
    EXPECT_EQ(player->GetNextSong(), nullptr);
}

struct TickCase {
    const char* name;
    MediaTime now;
    MediaTime length;
    bool hasItem;
    std::vector<std::string> published;
    bool endsSong;
};

void PrintTo(const TickCase& c, std::ostream* os) {
    *os << c.name;
}

class Tick : public Player, public ::testing::WithParamInterface<TickCase> {};

TEST_P(Tick, PublishesTimeThenDurationAndEndsTheSongAtItsEnd) {
    start();
    player->Play();
    if (!GetParam().hasItem)
        media->removeCurrentItem();
    media->setCurrentTime(GetParam().now);
    media->setDuration(GetParam().length);
    recorder.notes.clear();
    media->fireTick();
    std::vector<std::string> expected = GetParam().published;
    if (GetParam().endsSong)
        expected.push_back("currentsong=s2");
    EXPECT_EQ(recorder.notes, expected);
    EXPECT_EQ(titleOf(player->currentsong()), GetParam().endsSong ? "s2" : "s1");
    EXPECT_EQ(player->PlayList().size(), GetParam().endsSong ? 2u : 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Tick,
    ::testing::Values(TickCase{"Before",
                               {179000, 1000},
                               {180400, 1000},
                               true,
                               {"currenttime=179", "duration=180"},
                               false},
                      // The last whole second is not the end: the song plays to its last
                      // sample.
                      TickCase{"LastSecond",
                               {180000, 1000},
                               {180400, 1000},
                               true,
                               {"currenttime=180", "duration=180"},
                               false},
                      TickCase{"AtTheEnd",
                               {180400, 1000},
                               {180400, 1000},
                               true,
                               {"currenttime=180", "duration=180"},
                               true},
                      TickCase{"JustBeforeTheEndInAnotherTimescale",
                               {180'399'999'999, 1'000'000'000},
                               {180400, 1000},
                               true,
                               {"currenttime=180", "duration=180"},
                               false},
                      TickCase{"PastTheEnd",
                               {190, 1},
                               {180400, 1000},
                               true,
                               {"currenttime=190", "duration=180"},
                               true},
                      TickCase{"Nanoseconds",
                               {179'999'999'999, 1'000'000'000},
                               {180'400'000'000, 1'000'000'000},
                               true,
                               {"currenttime=179", "duration=180"},
                               false},
                      TickCase{"LengthUnknown",
                               {2000, 1000},
                               {0, 0},
                               true,
                               {"currenttime=2", "duration=absent"},
                               false},
                      TickCase{"PlayheadUnknown", {0, 0}, {180400, 1000}, true, {}, false},
                      TickCase{"NoItem", {180000, 1000}, {180400, 1000}, false, {}, false}),
    test::NamedCase());

TEST_F(Player, CurrentTimeIsPublishedAtEveryTickEvenWhenUnchanged) {
    start();
    player->Play();
    recorder.notes.clear();
    for (int i = 0; i < 3; ++i)
        playAt(5.2, 180.4);
    EXPECT_EQ(recorder.notes,
              (std::vector<std::string>{"currenttime=5", "duration=180", "currenttime=5",
                                        "duration=180", "currenttime=5", "duration=180"}));
    EXPECT_EQ(player->currenttime(), 5);
    EXPECT_EQ(player->duration(), 180);
}

TEST_F(Player, ATickThatEndsTheSongReplacesItsOwnRegistration) {
    start();
    player->Play();
    const TimeObserverId first = *player->ObserverObject();
    playAt(180.4, 180.4);
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
    EXPECT_FALSE(media->hasObserver(first));
    const TimeObserverId second = *player->ObserverObject();
    EXPECT_NE(second, first);
    playAt(1.0, 200.0);
    playAt(2.0, 200.0);
    EXPECT_EQ(media->tickCount(first), 1);
    EXPECT_EQ(media->tickCount(second), 2);
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
}

// The media player goes on to the song named next by itself, without a gap: the steps of a
// song's end run as the next one's sound starts, and its item is not replaced.
TEST_F(Player, WhenTheMediaPlayerGoesOnToTheNextSongItsEndStepsRunThen) {
    transport->songs["1"].push_back(songList({"t1", "t2"}));
    start();
    player->Play();
    const TimeObserverId first = *player->ObserverObject();
    media->clearEvents();
    recorder.notes.clear();
    ASSERT_TRUE(media->advanceToNextItem());
    EXPECT_EQ(recorder.notes, std::vector<std::string>{"currentsong=s2"});
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s2", "s3"}));
    EXPECT_TRUE(media->replacedUrls().empty());
    EXPECT_EQ(media->currentUrl(), "http://media.test/s2");
    EXPECT_EQ(media->nextUrl(), "http://media.test/s3");
    EXPECT_FALSE(media->hasObserver(first));
    EXPECT_EQ(media->observerCount(), 1u);
    for (const auto& event : media->events())
        EXPECT_NE(event.call, Call::Play);
    // The list's last song is next now: the refill goes out with the song that ended.
    ASSERT_EQ(transport->songListRequests().size(), 2u);
    EXPECT_EQ(transport->songListRequests()[1].value("h"), "|s1:s");
    clock->runDue();
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s2", "s3", "t1", "t2"}));

    // The last song names the first of them as its sound starts.
    ASSERT_TRUE(media->advanceToNextItem());
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s3", "t1", "t2"}));
    EXPECT_EQ(media->nextUrl(), "http://media.test/t1");
    EXPECT_EQ(transport->songListRequests().size(), 2u) << "its songs came already";

    // An item the playlist does not hold next (it changed as the switch was made) ends the
    // song all the same, and the song the playlist holds next plays.
    media->setNextItem("http://media.test/elsewhere");
    ASSERT_TRUE(media->advanceToNextItem());
    EXPECT_EQ(titleOf(player->currentsong()), "t1");
    EXPECT_EQ(media->currentUrl(), "http://media.test/t1");
    EXPECT_EQ(media->nextUrl(), "http://media.test/t2");
}

class ByeSong : public Player, public ::testing::WithParamInterface<int> {};

TEST_P(ByeSong, BansTheCurrentSongWhateverItIsGiven) {
    start();
    player->Play();
    const SongPtr current = player->currentsong();
    const SongPtr given[] = {nullptr, current, player->PlayList()[2], std::make_shared<CSong>()};
    EXPECT_TRUE(player->ByeSong(given[GetParam()]));
    // The ban of the song that played goes out with the refill that the list's last song
    // becoming the next one sends.
    ASSERT_EQ(transport->songListRequests().size(), 2u);
    EXPECT_EQ(transport->songListRequests()[1].value("h"), "|s1:b");
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s2", "s3"}));
}

INSTANTIATE_TEST_SUITE_P(Arguments, ByeSong, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) { return "Argument" + std::to_string(info.param); });

// A held ban: the next song plays at once, and what the history holds of the banned one
// depends on how the hold ends.
struct HeldBanCase {
    const char* name;
    enum class End { Reported, TakenBack, TakenBackOnAnotherChannel, AnotherBan, Quit } end;
    std::string playing;                // the current song afterwards
    std::vector<std::string> playlist;  // afterwards
    std::vector<std::string> history;   // the history's entries afterwards, "sid:mark"
    std::optional<int64_t> playheadMs;  // where the media player was told to seek, if at all
};

void PrintTo(const HeldBanCase& c, std::ostream* os) {
    *os << c.name;
}

class HeldBan : public Player, public ::testing::WithParamInterface<HeldBanCase> {};

TEST_P(HeldBan, ReportsTheBanOnlyWhenTheHoldEndsWithoutTakingItBack) {
    const HeldBanCase& c = GetParam();
    transport->songs["2"].push_back(songList({"b1", "b2"}));
    start();
    player->Play();
    playAt(42.5, 180);
    const SongPtr banned = player->currentsong();
    ASSERT_TRUE(player->HoldBan(banned));
    EXPECT_EQ(player->heldban(), banned);
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
    EXPECT_FALSE(player->DoubanFMAPI().playhistory() &&
                 !player->DoubanFMAPI().playhistory()->empty());
    media->clearEvents();

    using End = HeldBanCase::End;
    SongPtr secondBanned;
    switch (c.end) {
        case End::Reported:
            player->ReportHeldBan();
            break;
        case End::TakenBack:
            EXPECT_TRUE(player->TakeBackBan());
            break;
        case End::TakenBackOnAnotherChannel:
            ASSERT_TRUE(player->ChangeChannel((*player->channels())[2]));
            EXPECT_FALSE(player->TakeBackBan());
            break;
        case End::AnotherBan:
            secondBanned = player->currentsong();
            ASSERT_TRUE(player->HoldBan(secondBanned));
            break;
        case End::Quit:
            transport->songs["1"].push_back(songList({"x"}));
            player->SendHistory();
            break;
    }
    EXPECT_EQ(titleOf(player->currentsong()), c.playing);
    EXPECT_EQ(titles(player->PlayList()), c.playlist);
    std::vector<std::string> history;
    if (const auto& held = player->DoubanFMAPI().playhistory())
        for (const auto& item : *held)
            history.push_back(titleOf(item->song()) + ":" + std::to_string(item->songmark()));
    if (c.end == End::Quit) {
        // The farewell carries it, and no request before.
        const auto requests = transport->songListRequests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests.back().value("h"), "|s1:b");
        for (std::size_t i = 0; i + 1 < requests.size(); ++i)
            EXPECT_EQ(requests[i].value("h").value_or("").find("s1:b"), std::string::npos) << i;
    }
    EXPECT_EQ(history, c.history);
    std::optional<int64_t> seekedMs;
    for (const auto& event : media->events())
        if (event.call == Call::Seek)
            seekedMs = event.time.value * 1000 / event.time.timescale;
    EXPECT_EQ(seekedMs, c.playheadMs);
    if (c.playheadMs) {
        EXPECT_EQ(player->currentsong(), banned);
        EXPECT_EQ(media->currentUrl(), "http://media.test/s1");
        EXPECT_EQ(media->nextUrl(), "http://media.test/s2");
    }
    EXPECT_EQ(player->heldban(), secondBanned);
}

const std::string kBanned = std::to_string(SongMarkBanned);

// A ban asked for a song that has ended since (before a login): the song that plays goes on,
// and taking the ban back only keeps it off the history.
TEST_F(Player, AHeldBanOfAnEarlierSongNeverPlaysItAgain) {
    start();
    player->Play();
    const SongPtr earlier = player->PlayList()[2];
    for (const bool takenBack : {false, true}) {
        ASSERT_TRUE(player->HoldBan(earlier));
        EXPECT_EQ(titleOf(player->currentsong()), "s1");
        if (takenBack) {
            EXPECT_FALSE(player->TakeBackBan());
            EXPECT_EQ(player->DoubanFMAPI().playhistory()->size(), 1u);  // the first one
        } else {
            player->ReportHeldBan();
            ASSERT_EQ(player->DoubanFMAPI().playhistory()->size(), 1u);
            EXPECT_EQ(player->DoubanFMAPI().playhistory()->back()->song(), earlier);
        }
        EXPECT_EQ(titleOf(player->currentsong()), "s1");
        EXPECT_EQ(player->heldban(), nullptr);
    }
    EXPECT_FALSE(player->HoldBan(nullptr));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, HeldBan,
    ::testing::Values(
        HeldBanCase{"Reported",
                    HeldBanCase::End::Reported,
                    "s2",
                    {"s2", "s3"},
                    {"s1:" + kBanned},
                    std::nullopt},
        HeldBanCase{"TakenBack", HeldBanCase::End::TakenBack, "s1", {"s1", "s2", "s3"}, {}, 42500},
        HeldBanCase{"TakenBackOnAnotherChannel",
                    HeldBanCase::End::TakenBackOnAnotherChannel,
                    "b1",
                    {"b1", "b2"},
                    {},
                    std::nullopt},
        HeldBanCase{"AnotherBanReportsTheFirst",
                    HeldBanCase::End::AnotherBan,
                    "s3",
                    {"s3"},
                    {"s1:" + kBanned},
                    std::nullopt},
        HeldBanCase{"Quit", HeldBanCase::End::Quit, "s2", {"s2", "s3"}, {}, std::nullopt}),
    [](const auto& info) { return test::caseName(info.param.name); });

TEST_F(Player, AFailedChannelChangeKeepsTheChannelAndItsSongAndAsksAgain) {
    transport->songs["2"] = {std::nullopt, std::nullopt, songList({"b1"})};
    // Long enough that the old channel needs no refill meanwhile.
    transport->songs["1"] = {songList({"s1", "s2", "s3", "s4"})};
    start();
    player->Play();
    const ChannelPtr a = (*player->channels())[1];
    const ChannelPtr b = (*player->channels())[2];
    media->clearEvents();
    recorder.notes.clear();

    EXPECT_FALSE(player->ChangeChannel(b));
    EXPECT_EQ(player->currentchannel(), a);
    EXPECT_EQ(player->pendingchannel(), b);
    EXPECT_TRUE(recorder.notes.empty());
    EXPECT_EQ(titleOf(player->currentsong()), "s1");
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s1", "s2", "s3", "s4"}));
    EXPECT_TRUE(media->events().empty());
    // The old channel plays on, so nothing says that the radio waits.
    EXPECT_FALSE(player->nextattempt());

    // Songs of the old channel still come from it.
    player->Skip();
    EXPECT_EQ(titleOf(player->currentsong()), "s2");

    // The new channel is asked again after a growing wait, and plays once it answers.
    clock->advance(timing::kFirstRetry);
    EXPECT_EQ(player->currentchannel(), a);
    clock->advance(2 * timing::kFirstRetry);
    EXPECT_EQ(player->currentchannel(), b);
    EXPECT_FALSE(player->pendingchannel());
    EXPECT_EQ(titleOf(player->currentsong()), "b1");
    EXPECT_EQ(recorder.notes,
              (std::vector<std::string>{"currentsong=s2", "currentchannel=B", "currentsong=b1"}));
    // Three attempts at the new channel, then its one song asks for more as it starts.
    const auto requests = transport->songListRequests();
    ASSERT_EQ(requests.size(), 5u);
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].value("channel"), "2") << i;
}

TEST_F(Player, ChoosingThePlayingChannelAgainForgetsAPendingChange) {
    transport->songs["2"] = {std::nullopt, songList({"b1"})};
    start();
    player->Play();
    EXPECT_FALSE(player->ChangeChannel((*player->channels())[2]));
    player->cancelPendingChannelChange();
    EXPECT_FALSE(player->pendingchannel());
    clock->advance(timing::kStreamStall - milliseconds(1));
    EXPECT_EQ(titleOf(player->currentsong()), "s1");
    EXPECT_EQ(transport->songListRequests().size(), 2u);
}

TEST_F(Player, ChangeChannelPlaysTheNewChannelsFirstSong) {
    transport->songs["-3"] = {songList({"h1", "h2"})};
    start();
    player->Play();
    recorder.notes.clear();
    EXPECT_TRUE(player->ChangeChannel((*player->channels())[0]));
    EXPECT_EQ(recorder.notes,
              (std::vector<std::string>{"currentchannel=红心兆赫", "currentsong=h1"}));
    EXPECT_EQ(media->currentUrl(), "http://media.test/h1");
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"h1", "h2"}));
}

TEST_F(Player, TheLoginFlagFollowsTheServiceClient) {
    start();
    EXPECT_FALSE(player->Login("u@example.com", "wrong"));
    EXPECT_FALSE(player->islogined());
    EXPECT_TRUE(player->loginReachedService());
    EXPECT_TRUE(player->Login("u@example.com", "right"));
    EXPECT_TRUE(player->islogined());
    // A later failure leaves the login that holds.
    EXPECT_FALSE(player->Login("u@example.com", "wrong"));
    EXPECT_TRUE(player->islogined());
    EXPECT_TRUE(player->DoubanFMAPI().isLogined());

    // No answer at all is told apart from a refusal.
    for (const char* answer : {"", "<html>busy</html>", "{}"}) {
        transport->loginFailure = answer;
        EXPECT_FALSE(player->Login("u@example.com", "wrong")) << answer;
        EXPECT_FALSE(player->loginReachedService()) << answer;
        EXPECT_TRUE(player->islogined());
    }
    // Each change is published once, when it happens.
    EXPECT_EQ(recorder.notes, std::vector<std::string>{"islogined=true"});
    player->Logout();
    EXPECT_FALSE(player->islogined());
    EXPECT_EQ(recorder.notes, (std::vector<std::string>{"islogined=true", "islogined=false"}));
}

TEST_F(Player, BanningASongThatEndedKeepsTheOneThatPlays) {
    start();
    player->Play();
    const SongPtr s1 = player->currentsong();
    player->Skip();
    media->clearEvents();
    recorder.notes.clear();
    EXPECT_TRUE(player->BanEarlierSong(s1));
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
    EXPECT_TRUE(recorder.notes.empty());
    EXPECT_TRUE(media->events().empty());
    // The skip went out with the refill as s2 started; the ban waits for the next request.
    ASSERT_EQ(transport->songListRequests().size(), 2u);
    EXPECT_EQ(transport->songListRequests()[1].value("h"), "|s1:s");
    EXPECT_EQ(player->DoubanFMAPI().GetSongHistoryMarkString(), "|s1:b");
}

struct ChannelAnswerCase {
    const char* name;
    std::optional<std::string> answer;  // to the new channel's playlist request
    PlaylistOutcome outcome;
    bool askedAgain;
};

void PrintTo(const ChannelAnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class ChannelAnswer : public Player, public ::testing::WithParamInterface<ChannelAnswerCase> {};

// A channel change without songs leaves the channel and its song as they are. Only a
// change that got no answer is asked for again; an empty or refused one is an answer.
TEST_P(ChannelAnswer, OnlySongsChangeTheChannelAndOnlyNoAnswerIsAskedAgain) {
    transport->songs["2"] = {GetParam().answer, songList({"b1"})};
    start();
    player->Play();
    const ChannelPtr a = (*player->channels())[1];
    recorder.notes.clear();

    EXPECT_FALSE(player->ChangeChannel((*player->channels())[2]));
    EXPECT_EQ(player->lastchannelchange(), GetParam().outcome);
    EXPECT_EQ(player->currentchannel(), a);
    EXPECT_EQ(titleOf(player->currentsong()), "s1");
    EXPECT_EQ(player->pendingchannel() != nullptr, GetParam().askedAgain);
    EXPECT_FALSE(player->nextattempt());
    EXPECT_TRUE(recorder.notes.empty());

    // Asked again, the change brings one song: as it starts, the songs after it are asked for.
    clock->advance(timing::kFirstRetry);
    EXPECT_EQ(transport->songListRequests().size(), GetParam().askedAgain ? 4u : 2u);
    EXPECT_EQ(titleOf(player->currentsong()), GetParam().askedAgain ? "b1" : "s1");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ChannelAnswer,
    ::testing::Values(
        ChannelAnswerCase{"Empty", R"({"r":0,"song":[]})", PlaylistOutcome::empty, false},
        ChannelAnswerCase{"Refused", R"({"r":1,"err":"busy"})", PlaylistOutcome::refused, false},
        ChannelAnswerCase{"NotJson", "<html>502</html>", PlaylistOutcome::noAnswer, true},
        ChannelAnswerCase{"NoAnswer", std::nullopt, PlaylistOutcome::noAnswer, true}),
    test::NamedCase());

struct RefillCase {
    const char* name;
    std::optional<std::string> answer;  // to the refill when the last song ends
    PlaylistOutcome cause;
    milliseconds nextAttempt;
};

void PrintTo(const RefillCase& c, std::ostream* os) {
    *os << c.name;
}

class EmptyRefill : public Player, public ::testing::WithParamInterface<RefillCase> {};

// A refill without songs leaves nothing to play: the player says why, and asks again, a
// service that refused at its longest wait. The refill is asked for as the last song starts;
// the step at its end waits for that one rather than ask again.
TEST_P(EmptyRefill, SaysWhyNothingPlaysAndAsksAgain) {
    transport->songs["1"] = {songList({"s1"}), GetParam().answer, songList({"n1", "n2", "n3"})};
    start();
    player->Play();
    EXPECT_FALSE(player->Skip());
    EXPECT_EQ(player->currentsong(), nullptr);
    EXPECT_EQ(player->silencecause(), GetParam().cause);
    EXPECT_EQ(player->nextattempt(), GetParam().nextAttempt);
    clock->advance(GetParam().nextAttempt - milliseconds(1));
    EXPECT_EQ(transport->songListRequests().size(), 2u);
    clock->advance(milliseconds(1));
    EXPECT_EQ(transport->songListRequests().size(), 3u);
    EXPECT_EQ(titleOf(player->currentsong()), "n1");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, EmptyRefill,
    ::testing::Values(
        RefillCase{"Empty", R"({"r":0,"song":[]})", PlaylistOutcome::empty, timing::kFirstRetry},
        RefillCase{"Refused", R"({"r":1,"err":"busy"})", PlaylistOutcome::refused,
                   timing::kLongestRetry},
        RefillCase{"NoAnswer", std::nullopt, PlaylistOutcome::noAnswer, timing::kFirstRetry}),
    test::NamedCase());

// A service that refuses every request carrying a history: each song still follows the
// last, skipped or played out, and the history never grows past what it may hold.
TEST_F(Player, AServiceThatRefusesTheHistoryStillPlaysOneSongAfterAnother) {
    transport->songs["1"].clear();
    transport->freshSongsPerList = 2;
    transport->refuseHistory = true;
    start();
    player->Play();
    for (int song = 0; song < 30; ++song) {
        SCOPED_TRACE(song);
        SongPtr before = player->currentsong();
        ASSERT_TRUE(before);
        if (song % 2)
            playAt(187, 187);
        else
            EXPECT_TRUE(player->Skip());
        EXPECT_NE(player->currentsong(), before);
        EXPECT_FALSE(player->nextattempt());
        const auto& history = player->DoubanFMAPI().playhistory();
        EXPECT_LE(history ? history->size() : 0u, CDoubanFMAPI::kMaxHistory);
    }
}

// The login and the red-heart channel, on a clock the test moves: the login answer says it
// ends 10 s after the start, before a song's stream could count as stalled.
class PlayerLogin : public Player {
  protected:
    PlayerLogin() {
        transport->loginSuccess = R"({"r":0,"user_id":"7","token":"tk","expire":1010})";
        transport->songs["-3"] = {songList({"h1"})};
        transport->songs["1"].push_back(songList({"a1", "a2"}));
    }
    void startLoggedIn() {
        start();
        player->DoubanFMAPI().wallClock = [this] {
            return WallClock::time_point(std::chrono::seconds(1000) + clock->now());
        };
        player->Play();
        ASSERT_TRUE(player->Login("u@example.com", "right"));
    }
    void toRedHeart() {
        ASSERT_TRUE(player->ChangeChannel((*player->channels())[0]));
        ASSERT_EQ(titleOf(player->currentsong()), "h1");
        recorder.notes.clear();
    }
    std::string loginInvalid = R"({"r":1,"err":"invalid_token"})";
};

TEST_F(PlayerLogin, ALoginPastItsExpiryIsNoticedWhenItPasses) {
    startLoggedIn();
    recorder.notes.clear();
    clock->advance(std::chrono::seconds(10) - milliseconds(1));
    EXPECT_TRUE(player->islogined());
    EXPECT_TRUE(recorder.notes.empty());
    clock->advance(milliseconds(1));
    EXPECT_FALSE(player->islogined());
    EXPECT_EQ(recorder.notes, std::vector<std::string>{"islogined=false"});
    // The requests that follow carry no login values.
    player->Skip();
    player->Skip();
    EXPECT_FALSE(transport->songListRequests().back().value("token"));
}

TEST_F(PlayerLogin, ARefusedLoginOnAnotherChannelAsksAgainWithoutIt) {
    transport->songs["1"] = {songList({"s0", "s1", "s2"}), loginInvalid, songList({"n1", "n2"})};
    startLoggedIn();
    recorder.notes.clear();
    // s2 is the list's last song: the songs after it are asked for as it becomes the next.
    EXPECT_TRUE(player->Skip());
    EXPECT_EQ(titleOf(player->currentsong()), "s1");
    EXPECT_EQ(recorder.notes, (std::vector<std::string>{"currentsong=s1"}));
    ASSERT_EQ(transport->songListRequests().size(), 2u);
    // The refusal is taken after the step, and the refill asked again without the login.
    clock->runDue();
    EXPECT_EQ(recorder.notes, (std::vector<std::string>{"currentsong=s1", "islogined=false"}));
    const auto requests = transport->songListRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[1].value("token"));
    EXPECT_FALSE(requests[2].value("token"));
    // The history that went with the refused request went again with the next.
    EXPECT_EQ(requests[2].value("h"), "|s0:s");
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s1", "s2", "n1", "n2"}));
    EXPECT_TRUE(player->Skip());
    EXPECT_TRUE(player->Skip());
    EXPECT_EQ(titleOf(player->currentsong()), "n1");
}

TEST_F(PlayerLogin, TheRedHeartChannelAskedWithARefusedLoginStaysAway) {
    transport->songs["-3"] = {loginInvalid};
    startLoggedIn();
    recorder.notes.clear();
    EXPECT_FALSE(player->ChangeChannel((*player->channels())[0]));
    EXPECT_EQ(player->lastchannelchange(), PlaylistOutcome::loginRefused);
    EXPECT_FALSE(player->islogined());
    EXPECT_EQ(player->currentchannel(), (*player->channels())[1]);
    EXPECT_FALSE(player->pendingchannel());
    EXPECT_EQ(recorder.notes, std::vector<std::string>{"islogined=false"});
    EXPECT_EQ(transport->songListRequests().size(), 2u);
}

enum class Loss { Logout, Expiry, RefillRefused, LikeRefused };

class LoginLostOnTheRedHeartChannel : public PlayerLogin,
                                      public ::testing::WithParamInterface<Loss> {};

// However the login ends while the red-heart channel plays, the radio goes on with the
// service's first channel, whose request carries no login.
TEST_P(LoginLostOnTheRedHeartChannel, MovesTheRadioToTheFirstChannel) {
    // The one song's refill goes out as it starts.
    if (GetParam() == Loss::RefillRefused)
        transport->songs["-3"].push_back(loginInvalid);
    startLoggedIn();
    toRedHeart();
    switch (GetParam()) {
        case Loss::Logout:
            player->Logout();
            break;
        case Loss::Expiry:
            clock->advance(std::chrono::seconds(10));
            break;
        case Loss::RefillRefused:
            clock->runDue();  // its answer is taken once the step is over
            break;
        case Loss::LikeRefused:
            transport->reportAnswers = {loginInvalid};
            EXPECT_FALSE(player->RateSong(player->currentsong()));
            break;
    }
    EXPECT_FALSE(player->islogined());
    EXPECT_EQ(player->currentchannel(), (*player->channels())[1]);
    EXPECT_EQ(titleOf(player->currentsong()), "a1");
    EXPECT_EQ(media->currentUrl(), "http://media.test/a1");
    EXPECT_EQ(recorder.notes,
              (std::vector<std::string>{"islogined=false", "currentchannel=A", "currentsong=a1"}));
    EXPECT_FALSE(transport->songListRequests().back().value("token"));
}

std::string lossName(const ::testing::TestParamInfo<Loss>& info) {
    constexpr const char* kNames[] = {"Logout", "Expiry", "RefillRefused", "LikeRefused"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, LoginLostOnTheRedHeartChannel,
                         ::testing::Values(Loss::Logout, Loss::Expiry, Loss::RefillRefused,
                                           Loss::LikeRefused),
                         lossName);

TEST_F(Player, RateAndUnrateGoToTheServiceOnTheCurrentChannel) {
    start();
    player->Play();
    const SongPtr s2 = player->PlayList()[1];
    EXPECT_FALSE(player->RateSong(s2));  // logged out: the client refuses
    ASSERT_TRUE(player->Login("u@example.com", "right"));
    transport->requests.clear();
    EXPECT_TRUE(player->RateSong(s2));
    EXPECT_TRUE(player->UnrateSong(s2));
    ASSERT_EQ(transport->requests.size(), 2u);
    EXPECT_EQ(transport->requests[0].value("type"), "r");
    EXPECT_EQ(transport->requests[0].value("sid"), "s2");
    EXPECT_EQ(transport->requests[0].value("channel"), "1");
    EXPECT_EQ(transport->requests[1].value("type"), "u");
    EXPECT_EQ(titleOf(player->currentsong()), "s1");
}

TEST_F(Player, PauseAndContinueAnswerWhetherTheItemIsReady) {
    start();
    media->setStatusForNewItems(MediaPlayerStatusUnknown);
    player->Play();
    media->clearEvents();
    EXPECT_FALSE(player->Pause());
    EXPECT_FALSE(media->isPlaying());
    EXPECT_FALSE(player->Continue());
    EXPECT_TRUE(media->isPlaying());
    media->setStatus(MediaPlayerStatusReadyToPlay);
    EXPECT_TRUE(player->Pause());
    EXPECT_FALSE(media->isPlaying());
    EXPECT_TRUE(player->Continue());
    ASSERT_EQ(media->events().size(), 4u);
    EXPECT_EQ(media->events()[0].call, Call::Pause);
    EXPECT_EQ(media->events()[1].call, Call::Play);
}

TEST_F(Player, AnEmptyPlaylistFallsSilentAndAsksAgainWithGrowingPauses) {
    transport->songs["1"] = {songList({})};
    start();
    EXPECT_FALSE(player->Play());
    EXPECT_EQ(recorder.notes, std::vector<std::string>{"currentsong=none"});
    EXPECT_FALSE(media->hasCurrentItem());
    EXPECT_FALSE(player->ObserverObject());

    // The service stays away for a while: each attempt waits twice as long, up to a minute.
    const std::vector<int> waits = {2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (int wait : waits) {
        const std::size_t before = transport->songListRequests().size();
        clock->advance(milliseconds(wait - 1));
        EXPECT_EQ(transport->songListRequests().size(), before) << wait;
        clock->advance(milliseconds(1));
        EXPECT_EQ(transport->songListRequests().size(), before + 1) << wait;
    }
    EXPECT_EQ(transport->songListRequests().back().value("channel"), "1");

    transport->songs["1"] = {songList({"r1", "r2", "r3"})};
    clock->advance(milliseconds(60000));
    EXPECT_EQ(titleOf(player->currentsong()), "r1");
    EXPECT_EQ(media->currentUrl(), "http://media.test/r1");
    EXPECT_TRUE(player->ObserverObject());
    // No attempt is left pending: only the new song's watch for a stalled stream.
    EXPECT_FALSE(player->nextattempt());
    EXPECT_EQ(clock->pendingCount(), 1u);
    EXPECT_EQ(clock->nextDueIn(), timing::kStreamStall);
}

TEST_F(Player, WhileNothingPlaysItPublishesTheWaitBeforeTheNextAttempt) {
    transport->songs["1"] = {songList({})};
    start();
    std::vector<std::optional<std::chrono::milliseconds>> published;
    struct Watch : KeyValueObserver {
        CLumoPlayer* player;
        std::vector<std::optional<std::chrono::milliseconds>>* published;
        void observeValueForKeyPath(const std::string&, const KeyValueObservable*,
                                    const KeyValueChange&, const std::string&) override {
            published->push_back(player->nextattempt());
        }
    } watch;
    watch.player = player.get();
    watch.published = &published;
    player->addObserver(&watch, "nextattempt", KeyValueObservingOptionNew);
    player->Play();
    clock->advance(milliseconds(2000));
    transport->songs["1"] = {songList({"r1"})};
    clock->advance(milliseconds(4000));
    player->removeObserver(&watch);
    // Each attempt, while it is under way, has no next one.
    EXPECT_EQ(published, (std::vector<std::optional<std::chrono::milliseconds>>{
                             milliseconds(2000), std::nullopt, milliseconds(4000), std::nullopt}));
    EXPECT_EQ(titleOf(player->currentsong()), "r1");
}

TEST_F(Player, ARefillThatFailsOnTheLastSongReplaysNothing) {
    // Asked for as the last song starts and lost; the step at its end waits for that one.
    transport->songs["1"] = {songList({"s1"}), std::nullopt, songList({"n1", "n2", "n3"})};
    start();
    player->Play();
    EXPECT_EQ(media->nextUrl(), "");
    recorder.notes.clear();
    EXPECT_FALSE(player->Skip());
    EXPECT_EQ(recorder.notes, std::vector<std::string>{"currentsong=none"});
    EXPECT_EQ(media->replacedUrls(), std::vector<std::string>{"http://media.test/s1"});
    EXPECT_FALSE(media->hasCurrentItem());
    EXPECT_EQ(player->nextattempt(), timing::kFirstRetry);
    EXPECT_EQ(transport->songListRequests().size(), 2u) << "no second refill";

    // The next button while nothing plays asks again at once, with the song that ended.
    EXPECT_TRUE(player->Skip());
    EXPECT_EQ(player->DoubanFMAPI().playhistory()->size(), 0u);
    ASSERT_EQ(transport->songListRequests().size(), 3u);
    EXPECT_EQ(transport->songListRequests()[2].value("h"), "|s1:s");
    EXPECT_EQ(titleOf(player->currentsong()), "n1");
    EXPECT_EQ(media->currentUrl(), "http://media.test/n1");
    EXPECT_FALSE(player->nextattempt());
    // The attempt that was waiting is not made as well.
    clock->advance(timing::kFirstRetry);
    EXPECT_EQ(transport->songListRequests().size(), 3u);
}

// The refill goes out as the list's last song becomes the next one; while the service
// cannot be reached it is asked again by itself as the songs play, and the songs that ended
// meanwhile go with the request that gets through.
TEST_F(Player, TheRefillAsTheLastSongStartsIsAskedAgainWhileItPlays) {
    transport->songs["1"] = {songList({"s1", "s2"}), std::nullopt, std::nullopt,
                             songList({"t1", "t2"})};
    start();
    player->Play();
    clock->runDue();
    EXPECT_EQ(transport->songListRequests().size(), 2u);
    player->Skip();
    EXPECT_EQ(titles(player->PlayList()), std::vector<std::string>{"s2"});
    EXPECT_EQ(media->nextUrl(), "");
    EXPECT_FALSE(player->nextattempt());  // a song plays: nothing says that the radio waits
    clock->advance(timing::kFirstRetry);
    EXPECT_EQ(transport->songListRequests().size(), 3u);
    EXPECT_EQ(media->nextUrl(), "");
    clock->advance(2 * timing::kFirstRetry);
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s2", "t1", "t2"}));
    EXPECT_EQ(media->nextUrl(), "http://media.test/t1");
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
    const auto requests = transport->songListRequests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].value("h"), "");
    for (std::size_t i = 2; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].value("h"), "|s1:s") << i;
    // None is left pending once it came: only the watch for a stalled stream.
    EXPECT_EQ(clock->pendingCount(), 1u);
}

TEST_F(Player, AChannelChangeEndsTheWaitForAnEmptyChannel) {
    transport->songs["1"] = {songList({})};
    transport->songs["2"] = {songList({"b1", "b2", "b3"})};
    start();
    player->Play();
    EXPECT_TRUE(player->ChangeChannel((*player->channels())[2]));
    EXPECT_EQ(titleOf(player->currentsong()), "b1");
    EXPECT_FALSE(player->nextattempt());
    const std::size_t asked = transport->songListRequests().size();
    clock->advance(timing::kStreamStall - milliseconds(1));
    EXPECT_EQ(titleOf(player->currentsong()), "b1");
    EXPECT_EQ(transport->songListRequests().size(), asked);
}

TEST_F(Player, APauseHoldsAcrossEverySongThePlayerMovesOnToByItself) {
    // The refill is lost as the list's last song becomes the next one, as it starts and as
    // it ends; it comes on the retry.
    transport->songs["1"] = {songList({"s1", "s2", "s3"}), std::nullopt, std::nullopt, std::nullopt,
                             songList({"n1", "n2", "n3"})};
    start();
    player->Play();
    player->Pause();
    media->clearEvents();

    playAt(200, 200);  // the song ends
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
    media->failCurrentItem();  // the next one fails
    clock->runDue();
    EXPECT_EQ(titleOf(player->currentsong()), "s3");
    playAt(200, 200);  // the last song ends and the refill fails
    EXPECT_EQ(player->currentsong(), nullptr);
    clock->advance(timing::kFirstRetry);  // the refill comes later
    EXPECT_EQ(titleOf(player->currentsong()), "n1");

    EXPECT_EQ(media->currentUrl(), "http://media.test/n1");
    EXPECT_FALSE(media->isPlaying());
    for (const auto& event : media->events())
        EXPECT_NE(event.call, Call::Play);
    player->Continue();
    EXPECT_TRUE(media->isPlaying());
}

TEST_F(Player, AStreamWhosePlayheadStandsStillIsPassedOverAsAFailedOne) {
    start();
    player->Play();
    playAt(3, 200);
    clock->advance(timing::kStreamStall - milliseconds(1));
    playAt(3, 200);  // a tick without progress does not count
    EXPECT_EQ(titleOf(player->currentsong()), "s1");
    clock->advance(milliseconds(1));
    clock->runDue();
    EXPECT_EQ(titleOf(player->currentsong()), "s2");

    // Progress keeps a song alive however long it plays; a pause stops the watch.
    playAt(1, 200);
    for (int s = 2; s < 40; ++s) {
        clock->advance(milliseconds(10000));
        playAt(s, 200);
    }
    player->Pause();
    clock->advance(timing::kStreamStall * 4);
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
    player->Continue();
    clock->advance(timing::kStreamStall);
    clock->runDue();
    EXPECT_EQ(titleOf(player->currentsong()), "s3");
    const auto& history = player->DoubanFMAPI().playhistory();
    ASSERT_EQ(history->size(), 2u);
    EXPECT_EQ(history->back()->songmark(), SongMarkSkipped);
}

struct OverrunCase {
    const char* name;
    nlohmann::json length;  // the song's stated length, as the service sent it
    double lastKept;        // the last second at which the song still plays
};

void PrintTo(const OverrunCase& c, std::ostream* os) {
    *os << c.name;
}

class SongOverrun : public Player, public ::testing::WithParamInterface<OverrunCase> {};

// A stream that never ends: the song plays on with its playhead moving and no length the
// media player knows, and is passed over once it outlasts its stated length by much.
TEST_P(SongOverrun, ASongThatOutlastsItsLengthIsPassedOver) {
    nlohmann::json songs = nlohmann::json::array();
    for (const char* name : {"long", "next"})
        songs.push_back({{"sid", name},
                         {"title", name},
                         {"url", std::string("http://media.test/") + name},
                         {"length", GetParam().length}});
    transport->songs["1"] = {nlohmann::json{{"r", 0}, {"song", songs}}.dump()};
    start();
    player->Play();
    const auto tickAt = [&](double seconds) {
        media->setCurrentSeconds(seconds);
        media->forgetDuration();
        media->fireTick();
        clock->runDue();
    };
    tickAt(1);
    tickAt(GetParam().lastKept);
    EXPECT_EQ(titleOf(player->currentsong()), "long");
    tickAt(GetParam().lastKept + 1);
    EXPECT_EQ(titleOf(player->currentsong()), "next");
}

INSTANTIATE_TEST_SUITE_P(Cases, SongOverrun,
                         ::testing::Values(OverrunCase{"TwiceItsLength", 100, 200},
                                           OverrunCase{"AMinutePastAShortOne", 30, 90},
                                           OverrunCase{"LengthAsText", "45", 105}),
                         test::NamedCase());

TEST_F(Player, ASongWithNoStatedLengthPlaysOnWhileItProgresses) {
    start();
    player->Play();
    for (int s = 1; s < 4000; s += 60) {
        media->setCurrentSeconds(s);
        media->forgetDuration();
        media->fireTick();
        clock->runDue();
    }
    EXPECT_EQ(titleOf(player->currentsong()), "s1");
}

// The song that follows is published as the media player is told of it, so that what comes
// with it (its cover) can be fetched with its audio.
TEST_F(Player, TheNextSongIsPublishedAsItIsNamed) {
    start();
    player->Play();
    ASSERT_EQ(player->PlayList().size(), 3u);
    EXPECT_EQ(player->nextsong(), player->PlayList()[1]);
    player->Skip();
    EXPECT_EQ(titleOf(player->nextsong()), "s3");
}

TEST_F(Player, AFailedItemMovesOnAtTheNextTurnOfTheLoop) {
    start();
    player->Play();
    media->failCurrentItem();
    EXPECT_EQ(titleOf(player->currentsong()), "s1");
    clock->runDue();
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
    EXPECT_EQ(media->currentUrl(), "http://media.test/s2");
    const auto& history = player->DoubanFMAPI().playhistory();
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(titleOf(history->back()->song()), "s1");
    EXPECT_EQ(history->back()->songmark(), SongMarkSkipped);
}

TEST_F(Player, AMoveOnPendingForAFailedSongIsDroppedWhenTheUserMovesFirst) {
    start();
    player->Play();
    media->failCurrentItem();
    player->Skip();
    clock->advance(milliseconds(10000));
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
}

class UnplayableUrl : public Player, public ::testing::WithParamInterface<nlohmann::json> {};

TEST_P(UnplayableUrl, MakesNoItemAndTheSongIsPassedOver) {
    nlohmann::json bad = {{"sid", "x"}, {"title", "x"}};
    if (!GetParam().is_null())
        bad["url"] = GetParam();
    const nlohmann::json good = {{"sid", "g"}, {"title", "g"}, {"url", "http://media.test/g"}};
    transport->songs["1"] = {nlohmann::json{{"r", 0}, {"song", {bad, good}}}.dump()};
    start();
    EXPECT_TRUE(player->Play());
    EXPECT_FALSE(media->hasCurrentItem());
    EXPECT_TRUE(player->ObserverObject());
    clock->runDue();
    EXPECT_EQ(titleOf(player->currentsong()), "g");
    EXPECT_EQ(media->currentUrl(), "http://media.test/g");
}

INSTANTIATE_TEST_SUITE_P(Urls, UnplayableUrl,
                         ::testing::Values(nlohmann::json(), nlohmann::json(12),
                                           nlohmann::json("file:///etc/passwd"),
                                           nlohmann::json("ftp://media.test/x"),
                                           nlohmann::json("not a url"), nlohmann::json("")),
                         [](const auto& info) { return test::valueName(info.param); });

TEST_F(Player, SongsThatAllFailAreLeftAtAGentlerPace) {
    nlohmann::json songs = nlohmann::json::array();
    for (int i = 0; i < 40; ++i)
        songs.push_back({{"sid", std::to_string(i)}, {"title", std::to_string(i)}, {"url", "x"}});
    transport->songs["1"] = {nlohmann::json{{"r", 0}, {"song", songs}}.dump()};
    start();
    player->Play();
    // The first few are passed over at once, without recursing into each other.
    clock->runDue();
    EXPECT_EQ(titleOf(player->currentsong()), std::to_string(CLumoPlayer::kFailuresBeforeBackOff));
    for (int wait : {2000, 4000, 8000}) {
        const std::string before = titleOf(player->currentsong());
        clock->advance(milliseconds(wait - 1));
        EXPECT_EQ(titleOf(player->currentsong()), before);
        clock->advance(milliseconds(1));
        EXPECT_EQ(titleOf(player->currentsong()), std::to_string(std::stoi(before) + 1));
    }
}

TEST_F(Player, SongsShorterThanASecondArePassedOverAsFailedOnes) {
    nlohmann::json songs = nlohmann::json::array();
    for (int i = 0; i < 10; ++i)
        songs.push_back({{"sid", std::to_string(i)},
                         {"title", std::to_string(i)},
                         {"url", "http://media.test/" + std::to_string(i) + ".mp3"}});
    transport->songs["1"] = {nlohmann::json{{"r", 0}, {"song", songs}}.dump()};
    start();
    player->Play();
    for (int i = 0; i < CLumoPlayer::kFailuresBeforeBackOff + 1; ++i) {
        playAt(0.4, 0.4);  // played to its end within the first second
        clock->runDue();
    }
    EXPECT_EQ(titleOf(player->currentsong()), std::to_string(CLumoPlayer::kFailuresBeforeBackOff))
        << "the first few move on at once, the next one waits";
    clock->advance(timing::kFirstRetry);
    EXPECT_EQ(titleOf(player->currentsong()),
              std::to_string(CLumoPlayer::kFailuresBeforeBackOff + 1));
    EXPECT_EQ(transport->songListRequests().size(), 1u) << "no refill in a rush";
}

TEST_F(Player, ASongThatPlaysEndsTheBackOff) {
    transport->songs["1"] = {songList({"s1", "s2", "s3", "s4", "s5", "s6", "s7"})};
    start();
    player->Play();
    for (int i = 0; i < CLumoPlayer::kFailuresBeforeBackOff + 1; ++i) {
        media->failCurrentItem();
        clock->runDue();
    }
    EXPECT_EQ(titleOf(player->currentsong()), "s4");  // the fourth failure waits
    clock->advance(timing::kFirstRetry);
    EXPECT_EQ(titleOf(player->currentsong()), "s5");
    playAt(1.5, 200.0);
    media->failCurrentItem();
    clock->runDue();
    EXPECT_EQ(titleOf(player->currentsong()), "s6");
}

TEST_F(Player, DestroyingThePlayerLeavesNoTickOrTimerBehind) {
    start();
    player->Play();
    EXPECT_EQ(clock->pendingCount(), 1u);  // the watch for a stalled stream
    media->failCurrentItem();
    EXPECT_EQ(clock->pendingCount(), 1u);  // the move past the failed song, in its place
    EXPECT_EQ(media->observerCount(), 1u);
    player->removeObserver(&recorder);
    player.reset();
    EXPECT_EQ(clock->pendingCount(), 0u);
    EXPECT_EQ(media->observerCount(), 0u);
    media->failCurrentItem();
    EXPECT_EQ(clock->pendingCount(), 0u);
}

}  // namespace

namespace {

TEST_F(Player, TheHistoryGoesOutWhenTheProgramEnds) {
    start();
    player->Play();
    player->SendHistory();  // nothing to send: nothing goes out
    EXPECT_EQ(transport->songListRequests().size(), 1u);

    // The ban goes out with the refill that s3 becoming the next song sends, which is lost;
    // its answer, not taken yet, puts the ban back, and the farewell sends it again.
    player->ByeSong(nullptr);
    transport->songs["1"].push_back(songList({"x"}));  // answered, and the answer unread
    player->SendHistory();
    const auto requests = transport->songListRequests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].value("h"), "|s1:b");
    EXPECT_EQ(requests[2].value("channel"), "1");
    EXPECT_EQ(requests[2].value("h"), "|s1:b");
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s2", "s3"}));
    EXPECT_EQ(player->DoubanFMAPI().playhistory()->size(), 0u);
}

}  // namespace

namespace {

using test::ThreadedWaiter;

// The fake service behind a gate: the next `hold` requests to the song address get no
// answer until release(), as a service that has gone quiet.
class GatedTransport : public HTTPTransport {
  public:
    explicit GatedTransport(std::shared_ptr<FakeRadioTransport> inner) : inner_(std::move(inner)) {}
    std::optional<std::string> post(const std::string& url, const std::string& body,
                                    std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        std::optional<std::string> reply = inner_->post(url, body, timeout);
        if (url.find(FakeRadioTransport::kPeoplePath) != std::string::npos && hold > 0) {
            --hold;
            released_.wait(lock, [this] { return open_; });
            return std::nullopt;
        }
        return reply;
    }
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    void set(const std::function<void(FakeRadioTransport&)>& change) {
        std::lock_guard lock(mutex_);
        change(*inner_);
    }
    int hold = 0;  // under the mutex, or before any request runs apart

  private:
    std::shared_ptr<FakeRadioTransport> inner_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
};

enum class Apart { refill, flush };
enum class Fate { heldPastTheFarewell, refused, answeredUntaken };

struct UnderWayCase {
    const char* name;
    Apart apart;
    Fate fate;
    // The history of every song list request from the one sent apart on, the farewell's
    // last when there is one.
    std::vector<std::string> histories;
};

void PrintTo(const UnderWayCase& c, std::ostream* os) {
    *os << c.name;
}

// Every entry from `first` to `last` skipped, as the history writes them.
std::string skipped(int first, int last) {
    std::string h;
    for (int i = first; i <= last; ++i)
        h += "|s" + std::to_string(i) + ":s";
    return h;
}

class HistoryUnderWay : public Player, public ::testing::WithParamInterface<UnderWayCase> {
  protected:
    ~HistoryUnderWay() override {
        gate->release();
        if (player)
            player->removeObserver(&recorder);
        player.reset();
        waiter.reset();
        setBlockingWaiter(nullptr);
    }

    std::shared_ptr<GatedTransport> gate = std::make_shared<GatedTransport>(transport);
    std::unique_ptr<ThreadedWaiter> waiter = std::make_unique<ThreadedWaiter>();
};

// A request sent apart with the history that did not deliver it gives the entries back, and
// the farewell sends them; one that delivered them leaves nothing to send again.
TEST_P(HistoryUnderWay, TheFarewellSendsWhatItDidNotDeliver) {
    const UnderWayCase& c = GetParam();
    std::vector<std::string> names;
    for (int i = 1; i <= (c.apart == Apart::flush ? 25 : 3); ++i)
        names.push_back("s" + std::to_string(i));
    transport->songs["1"] = {songList(names)};
    setBlockingWaiter(waiter.get());
    player = CLumoPlayer::init({"http://radio.test", gate, media, clock});
    ASSERT_TRUE(player);
    player->Play();
    if (c.apart == Apart::flush) {
        for (int i = 1; i < 21; ++i)
            player->Skip();
    }
    const std::size_t before = transport->songListRequests().size();
    if (c.fate == Fate::heldPastTheFarewell)
        gate->hold = 1;
    gate->set([&](FakeRadioTransport& t) {
        const std::string answer =
            c.fate == Fate::refused ? R"({"r":1,"err":"busy"})" : songList({"x"});
        t.songs["1"].push_back(answer);
    });
    // The 21st entry fills the history: a flush. The ban makes s3 the next song: a refill.
    if (c.apart == Apart::flush)
        player->Skip();
    else
        player->ByeSong(nullptr);

    player->SendHistory();
    std::vector<FakeRadioTransport::Request> requests;
    gate->set([&](FakeRadioTransport& t) { requests = t.songListRequests(); });
    std::vector<std::string> histories;
    for (std::size_t i = before; i < requests.size(); ++i)
        histories.push_back(requests[i].value("h").value_or(""));
    EXPECT_EQ(histories, c.histories);
}

const std::string kFlushed = skipped(1, 20);
const std::string kFlushedGivenBack = skipped(2, 21);  // the oldest gives way to the limit

// A refused refill is asked once more without the history, which waits for the farewell.
INSTANTIATE_TEST_SUITE_P(
    Fates, HistoryUnderWay,
    ::testing::Values(
        UnderWayCase{"RefillHeldPastTheFarewell",
                     Apart::refill,
                     Fate::heldPastTheFarewell,
                     {"|s1:b", "|s1:b"}},
        UnderWayCase{"RefillRefused", Apart::refill, Fate::refused, {"|s1:b", "", "|s1:b"}},
        UnderWayCase{"RefillAnsweredButNotTaken", Apart::refill, Fate::answeredUntaken, {"|s1:b"}},
        UnderWayCase{"FlushHeldPastTheFarewell",
                     Apart::flush,
                     Fate::heldPastTheFarewell,
                     {kFlushed, kFlushedGivenBack}},
        UnderWayCase{"FlushRefused", Apart::flush, Fate::refused, {kFlushed, kFlushedGivenBack}},
        UnderWayCase{"FlushAnsweredButNotTaken",
                     Apart::flush,
                     Fate::answeredUntaken,
                     {kFlushed, skipped(21, 21)}}),
    [](const ::testing::TestParamInfo<UnderWayCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace

namespace {

struct StepAfterAdvance {
    const char* name;
    bool (*step)(CLumoPlayer&);
    const char* mark;  // the history's letter for the song that ended
};

void PrintTo(const StepAfterAdvance& c, std::ostream* os) {
    *os << c.name;
}

class StepAfterQuietAdvance : public Player,
                              public ::testing::WithParamInterface<StepAfterAdvance> {};

// The media player went on to the next song by itself while the step waited, its news still
// to come: the step finds that song sounding and leaves it be, and the news changes nothing.
TEST_P(StepAfterQuietAdvance, LeavesTheSongThatAlreadySounds) {
    const StepAfterAdvance& c = GetParam();
    transport->songs["1"] = {songList({"s1", "s2", "s3", "s4"})};
    start();
    player->Play();
    ASSERT_EQ(media->nextUrl(), "http://media.test/s2");
    ASSERT_TRUE(media->advanceToNextItem(false));
    media->clearEvents();

    c.step(*player);
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
    EXPECT_EQ(media->currentUrl(), "http://media.test/s2");
    EXPECT_TRUE(media->replacedUrls().empty()) << "s2 started again from its first byte";
    EXPECT_EQ(media->nextUrl(), "http://media.test/s3");

    media->tellAdvanced();
    EXPECT_EQ(titleOf(player->currentsong()), "s2") << "the late news passed over s2";
    EXPECT_TRUE(media->replacedUrls().empty());
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s2", "s3", "s4"}));

    // The next advance is news as usual.
    ASSERT_TRUE(media->advanceToNextItem());
    EXPECT_EQ(titleOf(player->currentsong()), "s3");
    player->SendHistory();
    EXPECT_EQ(transport->songListRequests().back().value("h"),
              std::string("|s1:") + c.mark + "|s2:s");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StepAfterQuietAdvance,
    ::testing::Values(StepAfterAdvance{"Skip", [](CLumoPlayer& p) { return p.Skip(); }, "s"},
                      StepAfterAdvance{"Ban", [](CLumoPlayer& p) { return p.ByeSong(nullptr); },
                                       "b"}),
    [](const ::testing::TestParamInfo<StepAfterAdvance>& info) {
        return std::string(info.param.name);
    });

}  // namespace

namespace {

// Runs the test's news of the media player inside the wait, on the waiting thread, as the
// window's event loop runs the media player there; then waits for the call as usual.
class NewsWaiter : public ThreadedWaiter {
  public:
    ~NewsWaiter() override { joinCalls(); }
    void waitUntil(const std::function<bool()>& finished) override {
        if (std::function<void()> news = std::exchange(during, nullptr))
            news();
        ThreadedWaiter::waitUntil(finished);
    }
    std::function<void()> during;
};

enum class News { advances, switchesGaplessly, fails, ends };
enum class Wait { like, channelChange };

struct NewsCase {
    const char* name;
    News news;
    Wait wait;
    // While the request still waits:
    const char* shownDuring;  // the song published
    // After it, once the steps it held have run:
    const char* playingAfter;
    std::vector<std::string> itemsMadeAfter;  // the media items made, in order
    const char* history;                      // what the next request carries
};

void PrintTo(const NewsCase& c, std::ostream* os) {
    *os << c.name;
}

class NewsDuringAWait : public Player, public ::testing::WithParamInterface<NewsCase> {
  protected:
    ~NewsDuringAWait() override {
        if (player)
            player->removeObserver(&recorder);
        player.reset();
        setBlockingWaiter(nullptr);
    }
    int notesOf(const std::string& note) const {
        return static_cast<int>(std::count(recorder.notes.begin(), recorder.notes.end(), note));
    }
    NewsWaiter waiter;
};

// The time, the bar and a song gone on to without a gap are shown while a request waits; the
// steps the news calls for (passing over a song that ended or failed, taking up the song that
// followed) run after it, in order, and look at what sounds: nothing starts twice.
TEST_P(NewsDuringAWait, IsShownAtOnceAndActedOnAfterTheWait) {
    const NewsCase& c = GetParam();
    transport->songs["1"] = {songList({"s1", "s2", "s3"})};
    transport->songs["2"] = {songList({"b1", "b2"})};
    start();
    ASSERT_TRUE(player->Login("u@example.com", "right"));
    player->Play();
    playAt(1, 180);
    media->clearEvents();
    recorder.notes.clear();

    bool stepRanDuring = true;
    std::string shownDuring;
    std::vector<std::string> timesDuring;
    waiter.during = [&] {
        ASSERT_TRUE(isWaiting());
        switch (c.news) {
            case News::advances:
                playAt(2, 180);
                playAt(3, 180);
                break;
            case News::switchesGaplessly:
                ASSERT_TRUE(media->advanceToNextItem());
                playAt(1, 200);
                break;
            case News::fails:
                media->failCurrentItem();
                break;
            case News::ends:
                playAt(180, 180);
                break;
        }
        // The clock stands still inside the wait, as the window's timers are held there.
        stepRanDuring = !media->replacedUrls().empty() ||
                        titles(player->PlayList()) != std::vector<std::string>{"s1", "s2", "s3"};
        shownDuring = titleOf(player->currentsong());
        for (const std::string& note : recorder.notes) {
            if (note.starts_with("currenttime="))
                timesDuring.push_back(note);
        }
    };
    setBlockingWaiter(&waiter);
    if (c.wait == Wait::like)
        EXPECT_TRUE(player->RateSong(player->currentsong()));
    else
        player->ChangeChannel((*player->channels())[2]);
    EXPECT_FALSE(waiter.during) << "the request did not wait";
    EXPECT_FALSE(stepRanDuring) << "a step of the player ran inside the wait";
    EXPECT_EQ(shownDuring, c.shownDuring);
    switch (c.news) {
        case News::advances:
            EXPECT_EQ(timesDuring, (std::vector<std::string>{"currenttime=2", "currenttime=3"}));
            break;
        case News::switchesGaplessly:
            EXPECT_EQ(timesDuring, (std::vector<std::string>{"currenttime=1"}));
            break;
        case News::fails:
            EXPECT_TRUE(timesDuring.empty());
            break;
        case News::ends:
            EXPECT_EQ(timesDuring, (std::vector<std::string>{"currenttime=180"}));
            break;
    }

    clock->runDue();
    EXPECT_EQ(titleOf(player->currentsong()), c.playingAfter);
    EXPECT_EQ(player->PlayList().empty() ? "none" : titleOf(player->PlayList().front()),
              std::string(c.playingAfter))
        << "the song shown is the one the player holds";
    EXPECT_EQ(media->replacedUrls(), c.itemsMadeAfter);
    // Each song is published once, also one shown during the wait.
    for (const char* title : {"s2", "s3", "b1"})
        EXPECT_LE(notesOf(std::string("currentsong=") + title), 1) << title;
    setBlockingWaiter(nullptr);
    player->SendHistory();
    EXPECT_EQ(transport->songListRequests().back().value("h").value_or(""), c.history);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewsDuringAWait,
    ::testing::Values(NewsCase{"TimeDuringALike", News::advances, Wait::like, "s1", "s1", {}, ""},
                      NewsCase{"GaplessSwitchDuringALike",
                               News::switchesGaplessly,
                               Wait::like,
                               "s2",
                               "s2",
                               {},
                               "|s1:s"},
                      NewsCase{"FailureDuringALike",
                               News::fails,
                               Wait::like,
                               "s1",
                               "s2",
                               {"http://media.test/s2"},
                               "|s1:s"},
                      NewsCase{"EndDuringALike",
                               News::ends,
                               Wait::like,
                               "s1",
                               "s2",
                               {"http://media.test/s2"},
                               "|s1:s"},
                      NewsCase{"GaplessSwitchDuringAChannelChange",
                               News::switchesGaplessly,
                               Wait::channelChange,
                               "s2",
                               "b1",
                               {"http://media.test/b1"},
                               "|s1:s"},
                      NewsCase{"EndDuringAChannelChange",
                               News::ends,
                               Wait::channelChange,
                               "s1",
                               "b1",
                               {"http://media.test/b1"},
                               "|s1:s"}),
    [](const ::testing::TestParamInfo<NewsCase>& info) { return std::string(info.param.name); });

}  // namespace
