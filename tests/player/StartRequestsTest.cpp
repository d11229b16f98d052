// The start's requests sent ahead: which go before anyone waits, and what the start then takes
// of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/BlockingWait.hpp"
#include "player/CLumoPlayer.hpp"
#include "tests/support/FakeRadioTransport.hpp"
#include "tests/support/PlayerAnswers.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"
#include "tests/support/ScriptedScheduler.hpp"
#include "tests/support/ThreadedWaiter.hpp"

namespace {

using namespace lumo;
using lumo::test::FakeRadioTransport;
using test::kChannelsAB;
using test::songList;
using test::titleOf;
using test::titles;

// Each request as "channels" or "songs <channel>".
std::vector<std::string> named(const std::vector<FakeRadioTransport::Request>& requests) {
    std::vector<std::string> names;
    for (const FakeRadioTransport::Request& r : requests) {
        if (r.path == FakeRadioTransport::kChannelsPath)
            names.push_back("channels");
        else if (r.value("type") == "n")
            names.push_back("songs " + r.value("channel").value_or("?"));
        else
            names.push_back(r.path);
    }
    return names;
}

struct SentAheadCase {
    const char* name;
    std::string remembered;                 // the channel the last run played
    const char* channelsAnswer;             // null: none comes
    std::vector<std::string> sentAhead;     // the requests sent before StartUp
    std::vector<std::string> askedInStart;  // the requests StartUp itself sends
    const char* plays;                      // the channel the start plays; null: it fails
};

void PrintTo(const SentAheadCase& c, std::ostream* os) {
    *os << c.name;
}

class SentAhead : public ::testing::TestWithParam<SentAheadCase> {
  protected:
    SentAhead() {
        transport->songs["1"].push_back(songList({"a1", "a2"}));
        transport->songs["2"].push_back(songList({"b1", "b2"}));
        transport->songs["9"].push_back(songList({"gone1"}));
        transport->songs["3"].push_back(R"({"r":0,"song":[]})");
    }

    std::shared_ptr<FakeRadioTransport> transport = std::make_shared<FakeRadioTransport>();
    std::shared_ptr<ScriptedMediaPlayer> media = std::make_shared<ScriptedMediaPlayer>();
    std::shared_ptr<ScriptedScheduler> clock = std::make_shared<ScriptedScheduler>();
};

constexpr const char* kChannelsABC =
    R"({"channels":[{"name":"A","channel_id":1},{"name":"B","channel_id":"2"},)"
    R"({"name":"C","channel_id":3}]})";

TEST_P(SentAhead, TheStartTakesWhatWasSentAndAsksOnlyForWhatItStillNeeds) {
    const SentAheadCase& c = GetParam();
    if (c.channelsAnswer)
        transport->channels = c.channelsAnswer;
    PlayerSetup setup{"http://radio.test", transport, media, clock};
    setup.firstChannelId = c.remembered;
    const auto player = CLumoPlayer::makeUnstarted(setup);
    ASSERT_TRUE(player);
    player->SendStartRequests();
    EXPECT_EQ(named(transport->requests), c.sentAhead);

    const std::size_t before = transport->requests.size();
    const bool started = player->StartUp();
    const std::vector<FakeRadioTransport::Request> inStart(transport->requests.begin() + before,
                                                           transport->requests.end());
    EXPECT_EQ(named(inStart), c.askedInStart);
    ASSERT_EQ(started, c.plays != nullptr);
    if (!c.plays)
        return;
    ASSERT_TRUE(player->currentchannel());
    EXPECT_EQ(player->currentchannel()->name(), Value(c.plays));
    // Songs sent for a channel that does not play never play.
    for (const SongPtr& song : player->PlayList())
        EXPECT_NE(titleOf(song), "gone1");
    EXPECT_TRUE(media->events().empty()) << "nothing plays before Play";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SentAhead,
    ::testing::Values(
        SentAheadCase{"NoneRemembered", "", kChannelsABC, {"channels", "songs 1"}, {}, "A"},
        SentAheadCase{"RememberedAndListed", "2", kChannelsABC, {"channels", "songs 2"}, {}, "B"},
        SentAheadCase{
            "RememberedIsTheFirstListed", "1", kChannelsABC, {"channels", "songs 1"}, {}, "A"},
        SentAheadCase{"RememberedNoLongerListed",
                      "9",
                      kChannelsABC,
                      {"channels", "songs 9"},
                      {"songs 1"},
                      "A"},
        SentAheadCase{
            "RememberedWithoutSongs", "3", kChannelsABC, {"channels", "songs 3"}, {"songs 1"}, "A"},
        SentAheadCase{
            "RedHeartWhileLoggedOut", "-3", kChannelsABC, {"channels", "songs 1"}, {}, "A"},
        SentAheadCase{"NoChannelList", "", nullptr, {"channels"}, {}, nullptr},
        SentAheadCase{"NoChannelListWhileOneIsRemembered",
                      "2",
                      nullptr,
                      {"channels", "songs 2"},
                      {},
                      nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SentAheadAgain, AFailedStartAsksAfreshAndGivesBackNothingItTook) {
    auto transport = std::make_shared<FakeRadioTransport>();
    auto media = std::make_shared<ScriptedMediaPlayer>();
    auto clock = std::make_shared<ScriptedScheduler>();
    transport->songs["1"].push_back(std::nullopt);
    transport->songs["1"].push_back(songList({"a1"}));
    transport->channels = kChannelsAB;
    const auto player = CLumoPlayer::makeUnstarted({"http://radio.test", transport, media, clock});
    ASSERT_TRUE(player);
    player->SendStartRequests();
    EXPECT_FALSE(player->StartUp());
    EXPECT_EQ(named(transport->requests), (std::vector<std::string>{"channels", "songs 1"}));
    // The next attempt keeps the list and asks for the playlist itself.
    EXPECT_TRUE(player->StartUp());
    EXPECT_EQ(named(transport->requests),
              (std::vector<std::string>{"channels", "songs 1", "songs 1"}));
    EXPECT_EQ(titles(player->PlayList()), std::vector<std::string>{"a1"});
}

// The fake service, safe to call from the threads the requests travel on, answering only once
// `answers` requests have arrived: requests sent one after the other would never get there.
class TogetherTransport : public HTTPTransport {
  public:
    explicit TogetherTransport(std::shared_ptr<FakeRadioTransport> inner, std::size_t answers)
        : inner_(std::move(inner)), answers_(answers) {}
    std::optional<std::string> post(const std::string& url, const std::string& body,
                                    std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        std::optional<std::string> reply = inner_->post(url, body, timeout);
        arrived_.notify_all();
        if (!arrived_.wait_for(lock, std::chrono::seconds(10),
                               [&] { return inner_->requests.size() >= answers_; }))
            return std::nullopt;
        return reply;
    }
    // Waits up to a bound for `n` requests; the requests seen, named.
    std::vector<std::string> requestsOnceThere(std::size_t n) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(10),
                          [&] { return inner_->requests.size() >= n; });
        return named(inner_->requests);
    }

  private:
    std::shared_ptr<FakeRadioTransport> inner_;
    std::size_t answers_;
    std::mutex mutex_;
    std::condition_variable arrived_;
};

struct TravelCase {
    const char* name;
    std::string remembered;
    std::size_t answerOnceThere;  // the service answers once this many requests are in
    const char* plays;
};

void PrintTo(const TravelCase& c, std::ostream* os) {
    *os << c.name;
}

class SentApart : public ::testing::TestWithParam<TravelCase> {
  protected:
    ~SentApart() override { setBlockingWaiter(nullptr); }
    test::ThreadedWaiter waiter;
};

// Sent on threads of their own before anyone waits: the remembered channel's playlist goes
// beside the list, not after its answer; without one, the first channel's playlist follows
// the list at once, before the start asks for anything.
TEST_P(SentApart, TheRequestsTravelBeforeTheStartWaitsForThem) {
    const TravelCase& c = GetParam();
    auto inner = std::make_shared<FakeRadioTransport>();
    inner->channels = kChannelsAB;
    inner->songs["1"].push_back(songList({"a1"}));
    inner->songs["2"].push_back(songList({"b1"}));
    auto transport = std::make_shared<TogetherTransport>(inner, c.answerOnceThere);
    setBlockingWaiter(&waiter);
    auto media = std::make_shared<ScriptedMediaPlayer>();
    auto clock = std::make_shared<ScriptedScheduler>();
    PlayerSetup setup{"http://radio.test", transport, media, clock};
    setup.firstChannelId = c.remembered;
    auto player = CLumoPlayer::makeUnstarted(setup);
    ASSERT_TRUE(player);
    player->SendStartRequests();
    // The two travel at once, in either order.
    std::vector<std::string> sent = transport->requestsOnceThere(2);
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "channels", c.remembered.empty() ? "songs 1" : "songs " + c.remembered}))
        << "before the start asks for anything";
    ASSERT_TRUE(player->StartUp());
    EXPECT_EQ(player->currentchannel()->name(), Value(c.plays));
    EXPECT_EQ(named(inner->requests).size(), 2u);
    player.reset();
}

INSTANTIATE_TEST_SUITE_P(Cases, SentApart,
                         ::testing::Values(TravelCase{"Remembered", "2", 2, "B"},
                                           TravelCase{"NoneRemembered", "", 1, "A"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
