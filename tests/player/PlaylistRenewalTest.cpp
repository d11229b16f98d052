#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Timings.hpp"
#include "model/CPlayHistoryItem.hpp"
#include "player/CLumoPlayer.hpp"
#include "tests/support/CaseName.hpp"
#include "tests/support/FakeRadioTransport.hpp"
#include "tests/support/PlayerAnswers.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"
#include "tests/support/ScriptedScheduler.hpp"

namespace {

using namespace lumo;
using lumo::test::FakeRadioTransport;
using std::chrono::milliseconds;
using std::chrono::minutes;

using test::kChannelsAB;
using test::songList;
using test::titleOf;
using test::titles;

// The channel A plays s1, s2, s3; asked again it has t1, t2, then u1, u2. The playlist ages
// on a clock of the test's, which moves with the scheduler's and by itself while "asleep".
class Renewal : public ::testing::Test {
  protected:
    Renewal() {
        transport->channels = kChannelsAB;
        transport->songs["1"].push_back(songList({"s1", "s2", "s3"}));
        transport->songs["1"].push_back(songList({"t1", "t2"}));
        transport->songs["1"].push_back(songList({"u1", "u2"}));
    }

    void start() {
        PlayerSetup setup{"http://radio.test", transport, media, scheduler};
        setup.clock = [this] { return scheduler->now() + slept; };
        player = CLumoPlayer::init(std::move(setup));
        ASSERT_TRUE(player);
        player->Play();
    }

    // The current song sounds for a second and a half.
    void sounds() {
        media->setCurrentSeconds(1.5);
        media->setDurationSeconds(200);
        media->fireTick();
    }

    std::size_t songListRequests() const { return transport->songListRequests().size(); }

    std::shared_ptr<FakeRadioTransport> transport = std::make_shared<FakeRadioTransport>();
    std::shared_ptr<ScriptedMediaPlayer> media = std::make_shared<ScriptedMediaPlayer>();
    std::shared_ptr<ScriptedScheduler> scheduler = std::make_shared<ScriptedScheduler>();
    milliseconds slept{0};
    std::shared_ptr<CLumoPlayer> player;
};

TEST_F(Renewal, ARefusedAddressPlaysOnFromAFreshPlaylistWithTheHistory) {
    // The refill as s2 starts gets no answer: the songs after s2 are as old as it.
    transport->songs["1"] = {songList({"s1", "s2", "s3"}), std::nullopt, songList({"t1", "t2"})};
    start();
    sounds();
    player->Skip();
    scheduler->runDue();
    ASSERT_EQ(titleOf(player->currentsong()), "s2");
    const std::size_t asked = songListRequests();
    const std::optional<std::string> history = transport->songListRequests().back().value("h");
    media->refuseCurrentItem();
    // Left on a later turn, never inside the media player's report.
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
    EXPECT_EQ(songListRequests(), asked);
    scheduler->runDue();
    // The fresh playlist, then the refill as its next to last song starts, unanswered.
    ASSERT_GE(songListRequests(), asked + 1);
    EXPECT_EQ(transport->songListRequests()[asked].value("h"), history);
    EXPECT_NE(history.value_or("").find("|s1:s"), std::string::npos);
    EXPECT_EQ(titleOf(player->currentsong()), "t1");
    EXPECT_EQ(media->currentUrl(), "http://media.test/t1");
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"t1", "t2"}));
    // The song refused never sounded, and s3 was never offered: neither is in the history.
    const auto& held = player->DoubanFMAPI().playhistory();
    for (const auto& item : held ? *held : std::vector<PlayHistoryItemPtr>{})
        EXPECT_EQ(titleOf(item->song()), "s1");
    EXPECT_EQ(player->currentchannel()->name()->get<std::string>(), "A");
}

struct RefusalCase {
    const char* name;
    bool soundsBetween;  // the fresh playlist's first song sounds before it is refused too
    bool serviceDown;    // no fresh playlist comes
    std::vector<std::string> played;  // the items made, in order
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class Refusals : public Renewal, public ::testing::WithParamInterface<RefusalCase> {};

// A refusal asks afresh once until a song has sounded: a service whose every address is
// refused is passed over as failures are, not asked for a playlist at each song.
TEST_P(Refusals, AskAfreshOnceUntilASongSounds) {
    const RefusalCase& c = GetParam();
    start();
    if (c.serviceDown)
        transport->down = true;
    media->refuseCurrentItem();
    scheduler->runDue();
    if (c.soundsBetween)
        sounds();
    media->refuseCurrentItem();
    scheduler->runDue();
    std::vector<std::string> expected;
    for (const std::string& name : c.played)
        expected.push_back("http://media.test/" + name);
    EXPECT_EQ(media->replacedUrls(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(RefusalCase{"TwiceInARow", false, false, {"s1", "t1", "t2"}},
                      RefusalCase{"WithASongBetween", true, false, {"s1", "t1", "u1"}},
                      // s1 refused, asked in vain: passed over to s2, which is passed over.
                      RefusalCase{"WithoutAnAnswer", false, true, {"s1", "s2", "s3"}}),
    test::NamedCase());

// A refill that came while the refused song played brought addresses newer than its own and
// those of the songs between: the radio plays on from the refill's songs without another ask.
TEST_F(Renewal, ARefusalAfterARefillPlaysOnFromTheRefilledSongs) {
    start();
    player->Skip();
    scheduler->runDue();
    ASSERT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s2", "s3", "t1", "t2"}));
    media->refuseCurrentItem();
    scheduler->runDue();
    // Only the refill as t1 starts is asked for; an ask afresh would have played u1.
    EXPECT_EQ(titleOf(player->currentsong()), "t1");
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"t1", "t2", "u1", "u2"}));
    EXPECT_EQ(songListRequests(), 3u);
}

TEST_F(Renewal, ASongChosenBeforeTheFreshPlaylistCameStays) {
    start();
    media->refuseCurrentItem();
    player->Skip();
    scheduler->runDue();
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s2", "s3", "t1", "t2"}));
}

TEST_F(Renewal, AnOrdinaryFailureIsPassedOverWithoutAskingAfresh) {
    start();
    media->failCurrentItem();
    scheduler->runDue();
    EXPECT_EQ(titleOf(player->currentsong()), "s2");
    EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s2", "s3", "t1", "t2"}));
}

struct PauseCase {
    const char* name;
    milliseconds awake;   // paused on the scheduler's clock
    milliseconds asleep;  // the machine slept meanwhile: only the playlist's clock moves
    bool renewed;
};

void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << c.name;
}

class AfterAPause : public Renewal, public ::testing::WithParamInterface<PauseCase> {};

// The song that plays goes on from memory at once; the songs after it come from a fresh
// playlist once the old one has aged past its addresses' trust.
TEST_P(AfterAPause, TheSongsAfterTheOneThatPlaysAreAskedAfreshOnceAged) {
    const PauseCase& c = GetParam();
    start();
    sounds();
    player->Pause();
    scheduler->advance(c.awake);
    slept += c.asleep;
    media->clearEvents();
    player->Continue();
    EXPECT_TRUE(media->isPlaying());
    EXPECT_EQ(songListRequests(), 1u);  // the resume waits for no request
    scheduler->runDue();
    EXPECT_EQ(titleOf(player->currentsong()), "s1");
    EXPECT_EQ(media->currentUrl(), "http://media.test/s1");
    EXPECT_TRUE(media->replacedUrls().empty());
    if (c.renewed) {
        EXPECT_EQ(songListRequests(), 2u);
        EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s1", "t1", "t2"}));
        EXPECT_EQ(media->nextUrl(), "http://media.test/t1");
    } else {
        EXPECT_EQ(songListRequests(), 1u);
        EXPECT_EQ(titles(player->PlayList()), (std::vector<std::string>{"s1", "s2", "s3"}));
        EXPECT_EQ(media->nextUrl(), "http://media.test/s2");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AfterAPause,
    ::testing::Values(
        PauseCase{"Short", minutes(5), milliseconds(0), false},
        PauseCase{"JustWithinTheAge", timing::kPlaylistAge - minutes(1), milliseconds(0), false},
        PauseCase{"PastTheAge", timing::kPlaylistAge + minutes(1), milliseconds(0), true},
        PauseCase{"ANightAsleep", minutes(1), std::chrono::hours(8), true}),
    test::NamedCase());

}  // namespace
