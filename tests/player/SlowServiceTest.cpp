// A slow service still plays: every request keeps a time limit of its own, however many a
// step of the player makes, so slow answers cost only time; and a start that failed half-way
// keeps what came, asking only for the rest.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/Timings.hpp"
#include "player/CLumoPlayer.hpp"
#include "tests/support/FakeRadioTransport.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"
#include "tests/support/ScriptedScheduler.hpp"

namespace {

using namespace lumo;
using lumo::test::FakeRadioTransport;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string songList(int first, int count) {
    nlohmann::json songs = nlohmann::json::array();
    for (int i = first; i < first + count; ++i) {
        const std::string name = "s" + std::to_string(i);
        songs.push_back({{"sid", name}, {"title", name}, {"url", "http://media.test/" + name}});
    }
    return nlohmann::json{{"r", 0}, {"song", songs}}.dump();
}

// The radio service with every answer `answerAfter` late, on the client's clock: a request
// given less time than that gets no answer once its time is up.
class SlowRadio : public HTTPTransport {
  public:
    SlowRadio(std::shared_ptr<FakeRadioTransport> radio, milliseconds answerAfter)
        : radio_(std::move(radio)), answerAfter_(answerAfter) {}

    std::optional<std::string> post(const std::string& url, const std::string& body,
                                    milliseconds timeout) override {
        limits.push_back(timeout);
        now += std::min(timeout, answerAfter_);
        if (timeout < answerAfter_)
            return std::nullopt;
        return radio_->post(url, body, timeout);
    }

    CDoubanFMAPI::Clock::time_point now{};
    std::vector<milliseconds> limits;  // each request's, in order

  private:
    std::shared_ptr<FakeRadioTransport> radio_;
    milliseconds answerAfter_;
};

struct SlowCase {
    const char* name;
    milliseconds answerAfter;
    bool plays;
};

class SlowService : public ::testing::TestWithParam<SlowCase> {
  protected:
    // A player whose service client keeps the slow radio's time.
    std::shared_ptr<CLumoPlayer> makePlayer(const std::shared_ptr<SlowRadio>& slow) {
        auto player = CLumoPlayer::makeUnstarted({"http://radio.test", slow, media, clock});
        if (player)
            player->DoubanFMAPI().now = [slow] { return slow->now; };
        return player;
    }

    std::shared_ptr<FakeRadioTransport> radio = std::make_shared<FakeRadioTransport>();
    std::shared_ptr<ScriptedMediaPlayer> media = std::make_shared<ScriptedMediaPlayer>();
    std::shared_ptr<ScriptedScheduler> clock = std::make_shared<ScriptedScheduler>();
};

// Start-up asks for the channels and then a playlist; later the last song of the list asks
// for the songs after it, with the full history. Past the limit nothing comes, and nothing plays.
TEST_P(SlowService, EachRequestOfAStepHasTheWholeLimitOfItsOwn) {
    const SlowCase& c = GetParam();
    radio->channels = R"({"channels":[{"name":"A","channel_id":1}]})";
    const int kept = static_cast<int>(CDoubanFMAPI::kMaxHistory) + 1;
    radio->songs["1"] = {songList(1, kept), songList(100, 3)};
    auto slow = std::make_shared<SlowRadio>(radio, c.answerAfter);
    const std::shared_ptr<CLumoPlayer> player = makePlayer(slow);
    ASSERT_TRUE(player);

    EXPECT_EQ(player->StartUp(), c.plays);
    if (c.plays) {
        player->Play();
        for (int i = 1; i < kept - 2; ++i)
            ASSERT_TRUE(player->Skip());
        EXPECT_EQ(slow->limits.size(), 2u) << "eighteen songs passed without a request";
        // The list's last song becomes the next one: the songs after it are asked for, with
        // the history, and taken once the step is over.
        ASSERT_TRUE(player->Skip());
        EXPECT_EQ(slow->limits.size(), 3u);
        clock->runDue();
        ASSERT_TRUE(player->Skip());
        ASSERT_TRUE(player->Skip());
        EXPECT_EQ(slow->limits.size(), 3u);
        ASSERT_TRUE(player->currentsong());
        EXPECT_EQ(player->currentsong()->title(), MaybeValue("s100"));
    } else {
        EXPECT_EQ(slow->limits.size(), 1u) << "no channel list, so no playlist asked for";
    }
    for (const milliseconds limit : slow->limits)
        EXPECT_EQ(limit, timing::kServiceRequest);
}

INSTANTIATE_TEST_SUITE_P(Answers, SlowService,
                         ::testing::Values(SlowCase{"JustWithinTheLimit", seconds(14), true},
                                           SlowCase{"PastTheLimit", seconds(20), false}),
                         [](const ::testing::TestParamInfo<SlowCase>& info) {
                             return std::string(info.param.name);
                         });

// The channels came and the first playlist did not: the next attempt asks only for that.
TEST(StartUp, AStartThatFailedHalfWayKeepsTheChannelsAndAsksOnlyForThePlaylist) {
    auto radio = std::make_shared<FakeRadioTransport>();
    radio->channels = R"({"channels":[{"name":"A","channel_id":1},{"name":"B","channel_id":2}]})";
    radio->songs["1"] = {std::nullopt, songList(1, 2)};
    const auto player = CLumoPlayer::makeUnstarted({"http://radio.test", radio,
                                                    std::make_shared<ScriptedMediaPlayer>(),
                                                    std::make_shared<ScriptedScheduler>()});
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->StartUp());
    const ChannelListPtr channels = player->channels();
    ASSERT_TRUE(channels);
    EXPECT_EQ(channels->size(), 3u);
    EXPECT_FALSE(player->currentchannel());

    EXPECT_TRUE(player->StartUp());
    EXPECT_EQ(radio->count(FakeRadioTransport::kChannelsPath), 1);
    EXPECT_EQ(radio->songListRequests().size(), 2u);
    EXPECT_EQ(player->channels(), channels) << "the same list, red-heart first";
    EXPECT_EQ(channels->size(), 3u);
    EXPECT_EQ(player->currentchannel(), (*channels)[1]);
    EXPECT_EQ(player->PlayList().size(), 2u);

    // Without any channel there is nothing to keep: both are asked for again.
    auto empty = std::make_shared<FakeRadioTransport>();
    const auto again = CLumoPlayer::makeUnstarted({"http://radio.test", empty,
                                                   std::make_shared<ScriptedMediaPlayer>(),
                                                   std::make_shared<ScriptedScheduler>()});
    EXPECT_FALSE(again->StartUp());
    EXPECT_FALSE(again->StartUp());
    EXPECT_EQ(empty->count(FakeRadioTransport::kChannelsPath), 2);
    EXPECT_EQ(again->channels()->size(), 1u) << "only the red-heart channel, once";
}

}  // namespace
