#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Timings.hpp"
#include "player/CLumoPlayer.hpp"
#include "tests/support/CaseName.hpp"
#include "tests/support/FakeRadioTransport.hpp"
#include "tests/support/PlayerAnswers.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"
#include "tests/support/ScriptedScheduler.hpp"

namespace {

using namespace lumo;
using lumo::test::FakeRadioTransport;

constexpr const char* kChannels = R"({"channels":[{"name":"A","channel_id":1,"seq_id":0}]})";

using test::songList;

std::string titleOf(const SongPtr& song) {
    const MaybeValue title = song ? song->title() : MaybeValue();
    return title && title->is_string() ? title->get<std::string>() : "none";
}

struct NetworkBackCase {
    const char* name;
    bool skipToSilence;        // the last song is skipped while the service cannot be reached
    const char* failedAnswer;  // what the failed ask got; null: no answer at all
    bool hurried;              // the ask waiting after it is made at once
};

void PrintTo(const NetworkBackCase& c, std::ostream* os) {
    *os << c.name;
}

class NetworkBack : public ::testing::TestWithParam<NetworkBackCase> {};

// The network coming back ends a wait after an ask that got no answer: the refill while the
// last song plays, or the ask while nothing plays. A service that answered with a refusal is
// not asked sooner for it.
TEST_P(NetworkBack, EndsTheWaitAfterAnAskThatGotNoAnswer) {
    const NetworkBackCase& c = GetParam();
    auto transport = std::make_shared<FakeRadioTransport>();
    auto media = std::make_shared<ScriptedMediaPlayer>();
    auto scheduler = std::make_shared<ScriptedScheduler>();
    transport->channels = kChannels;
    transport->songs["1"].push_back(songList({"s1"}));
    if (c.failedAnswer)
        transport->songs["1"].push_back(std::string(c.failedAnswer));
    auto player = CLumoPlayer::init({"http://radio.test", transport, media, scheduler});
    ASSERT_TRUE(player);
    player->Play();  // the refill as the only song starts fails
    scheduler->runDue();
    if (c.skipToSilence) {
        player->Skip();
        ASSERT_EQ(player->currentsong(), nullptr);
        ASSERT_TRUE(player->nextattempt());
    }
    const std::size_t asked = transport->songListRequests().size();
    transport->songsFallback = songList({"t1", "t2", "t3"});

    EXPECT_EQ(player->TryAgainNow(), c.hurried);
    scheduler->runDue();
    EXPECT_EQ(transport->songListRequests().size(), asked + (c.hurried ? 1 : 0));
    if (!c.hurried)
        return;
    if (c.skipToSilence) {
        EXPECT_EQ(titleOf(player->currentsong()), "t1");
        EXPECT_FALSE(player->nextattempt());
    } else {
        EXPECT_EQ(titleOf(player->currentsong()), "s1");
        EXPECT_EQ(media->nextUrl(), "http://media.test/t1");
    }
    // Nothing more is asked when the old wait would have ended.
    scheduler->advance(timing::kFirstRetry);
    EXPECT_EQ(transport->songListRequests().size(), asked + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkBack,
    ::testing::Values(NetworkBackCase{"RefillWhileTheLastSongPlays", false, nullptr, true},
                      NetworkBackCase{"AskWhileNothingPlays", true, nullptr, true},
                      NetworkBackCase{"AfterARefusal", false, R"({"r":1,"err":"wrong"})", false}),
    test::NamedCase());

TEST(NetworkBackWithoutAWait, AsksNothing) {
    auto transport = std::make_shared<FakeRadioTransport>();
    auto scheduler = std::make_shared<ScriptedScheduler>();
    transport->channels = kChannels;
    transport->songs["1"].push_back(songList({"s1", "s2", "s3"}));
    auto player = CLumoPlayer::init(
        {"http://radio.test", transport, std::make_shared<ScriptedMediaPlayer>(), scheduler});
    ASSERT_TRUE(player);
    player->Play();
    EXPECT_FALSE(player->TryAgainNow());
    scheduler->runDue();
    EXPECT_EQ(transport->songListRequests().size(), 1u);
}

}  // namespace
