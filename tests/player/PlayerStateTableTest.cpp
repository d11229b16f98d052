// The player's states against the events that reach it, one row each: every row brings the
// player into its state on the red-heart channel with a login at hand, delivers one event,
// and looks at what came of it.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/Timings.hpp"
#include "player/CLumoPlayer.hpp"
#include "tests/support/FakeRadioTransport.hpp"
#include "tests/support/PlayerAnswers.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"
#include "tests/support/ScriptedScheduler.hpp"

namespace {

using namespace lumo;
using lumo::test::FakeRadioTransport;
using test::songList;
using test::titleOf;
using Call = ScriptedMediaPlayer::Call;

// The order of the states must match the names in nameOf, which uses the value as an index. A
// state also needs its own case in enter, or the player stays as init left it.
enum class Start { unstarted, playing, passingOver, waitingForSongs };

// As with the states, the order must match the names array of the second nameOf. An event added
// here without a name there would read past the end of that array.
enum class Event {
    play,
    skip,
    byeSong,
    tickAtTheEnd,
    itemFails,
    playheadStands,
    nextItemSounds,
    moveOnDue,
    retryDue,
    loginLost,
    pause,
    resume,
};

// These names end up in the test names, where gtest accepts letters, digits and underscores, so no
// name may hold a space or a dash.
const char* nameOf(Start s) {
    static const char* const names[] = {"Unstarted", "Playing", "PassingOver", "WaitingForSongs"};
    return names[static_cast<int>(s)];
}

// The last event, resume, is named after the call that delivers it, so its tests end in
// "Continue".
const char* nameOf(Event e) {
    static const char* const names[] = {
        "Play",           "Skip",      "ByeSong",  "TickAtTheEnd", "ItemFails", "PlayheadStands",
        "NextItemSounds", "MoveOnDue", "RetryDue", "LoginLost",    "Pause",     "Continue",
    };
    return names[static_cast<int>(e)];
}

// What came of the event: the current song; the media item ("none" without one); the last
// play or pause the media player was told; the channels whose song lists were asked for, and
// the play history those requests carried, then the history still held (both as the form's
// "h" value); the time published; and the song current after one more turn of the event
// loop, which shows a move-on pending.
struct Effect {
    // Read before the event loop gets its turn, so a failed h1 still stands here while afterATurn
    // already has h2.
    std::string song;
    std::string item;
    // Left empty when the event led to neither call. In the row where the next item sounds by
    // itself, the song changes to h2 and this stays empty.
    std::string told;
    // One id for each request, with repeats kept: "2 2" is a request for channel B and its retry.
    std::string asked;
    // The histories of several requests run together without a mark between them. "|h1:s|h1:s"
    // next to "2 2" is the same item carried twice, while "|h1:s|h2:s" next to "-3" is one request
    // with two items.
    std::string sent;
    std::string held;
    // Empty while the player publishes no time, which keeps that apart from a published 0.
    std::string time;
    std::string afterATurn;
};

// The rows of the table are filled by position, so the order of the members here and in Effect is
// the order of the table's columns.
struct Row {
    Start state;
    Event event;
    Effect effect;
};

// gtest finds this by argument lookup, so it has to stay in the namespace of Row. A failure then
// shows a text such as "Playing x Skip" instead of the bytes of the row.
void PrintTo(const Row& row, std::ostream* os) {
    *os << nameOf(row.state) << " x " << nameOf(row.event);
}

std::string lastPart(const std::string& url) {
    return url.empty() ? "none" : url.substr(url.rfind('/') + 1);
}

// gtest makes a new fixture for each row, so the answers used up and the history gathered in one
// row can't reach the next.
class StateTable : public ::testing::TestWithParam<Row> {
  protected:
    // A failed ASSERT returns from this method and not from the test, so the caller has to look at
    // HasFatalFailure before it goes on.
    void enter(Start state) {
        transport->channels = test::kChannelsAB;
        // The waiting state is reached as the only song ends and the refill brings none.
        if (state == Start::waitingForSongs)
            transport->songs["-3"] = {songList({"h1"}), songList({})};
        else
            transport->songs["-3"] = {songList({"h1", "h2", "h3", "h4"})};
        // Answers are used up in order, so this list comes after those set above: as the second
        // answer in most states, and as the third in the waiting state, behind h1 and the empty
        // list.
        transport->songs["-3"].push_back(songList({"k1", "k2", "k3", "k4"}));
        // Where the player goes when the login is lost: the LoginLost rows expect a1 from each
        // state.
        transport->songs["1"] = {songList({"a1", "a2", "a3", "a4"})};
        // A change to channel B goes unanswered once.
        transport->songs["2"] = {std::nullopt, songList({"b1", "b2", "b3", "b4"})};

        PlayerSetup setup{"http://radio.test", transport, media, clock};
        setup.firstChannelId = "-3";
        setup.login = test::keptLogin();
        player = CLumoPlayer::init(setup);
        ASSERT_TRUE(player);
        // The rows are written for the red-heart channel, so a start on another one stops here
        // instead of failing later on every column.
        ASSERT_TRUE(CLumoPlayer::isRedHeartChannel(player->currentchannel()));
        switch (state) {
            case Start::unstarted:
                break;
            case Start::playing:
                ASSERT_TRUE(player->Play());
                break;
            case Start::passingOver:
                ASSERT_TRUE(player->Play());
                // The clock isn't run after the failure, so the move-on stays pending and h1 is
                // still the current song. Running it here would turn this state into plain playing
                // of h2.
                media->failCurrentItem();
                break;
            case Start::waitingForSongs:
                ASSERT_TRUE(player->Play());
                // Skip is what ends h1 here, which is why each row of this state begins with
                // "|h1:s" in the history, either held or sent.
                EXPECT_FALSE(player->Skip());
                ASSERT_EQ(player->currentsong(), nullptr);
                // A next attempt must be set, as the PlayheadStands row relies on it falling due
                // while the clock advances.
                ASSERT_TRUE(player->nextattempt());
                break;
        }
        ASSERT_TRUE(CLumoPlayer::isRedHeartChannel(player->currentchannel()));
    }

    // Delivers one event and leaves the looking to the test. It can fail fatally as well, in the
    // retry case, so the caller checks for that again.
    void deliver(Event event) {
        switch (event) {
            case Event::play:
                player->Play();
                return;
            case Event::skip:
                player->Skip();
                return;
            case Event::byeSong:
                // In the waiting state there is no current song, so this passes null, and the row
                // expects the same outcome as for Skip: k1, with h1 still marked "s" and not "b".
                player->ByeSong(player->currentsong());
                return;
            case Event::tickAtTheEnd:
                // Position and length are both in place before the tick, so that the tick finds
                // the song at its end. The rows that move on to h2 still expect 187 as the
                // published time.
                media->setCurrentSeconds(187);
                media->setDurationSeconds(187);
                media->fireTick();
                return;
            case Event::itemFails:
                media->failCurrentItem();
                return;
            // While passing over, the pending move-on comes due first and leaves h1 for h2, then
            // h2 stands still too and gives way to h3. As h3 is the next to last song, a refill is
            // asked for and carries "|h1:s|h2:s". While waiting, it is the next attempt that falls
            // due and brings k1.
            case Event::playheadStands:
                // As long as a stall takes; whatever else falls due meanwhile happens too.
                clock->advance(timing::kStreamStall);
                return;
            case Event::nextItemSounds:
                // The media player goes on to its queued item by itself, so the player has to
                // follow without a play call of its own.
                media->advanceToNextItem();
                return;
            case Event::moveOnDue:
                // Runs what is due now without moving the time, so a stall or a retry that lies
                // ahead stays ahead. The rows show a change in the passing-over state alone.
                clock->runDue();
                return;
            case Event::retryDue:
                // Index 2 is channel B, whose first answer is missing, so the change is refused
                // but stays pending. While passing over, this request goes out before the move-on
                // and carries nothing; the move-on then runs as the clock advances, and the retry
                // carries "|h1:s".
                EXPECT_FALSE(player->ChangeChannel((*player->channels())[2]));
                ASSERT_TRUE(player->pendingchannel());
                clock->advance(timing::kFirstRetry);
                return;
            case Event::loginLost:
                player->Logout();
                return;
            case Event::pause:
                player->Pause();
                return;
            case Event::resume:
                player->Continue();
                return;
        }
    }

    // Writes the history in the form of the "h" value, so that held and sent can be compared by
    // eye. It only reads, and leaves the items with the player.
    std::string held() const {
        // Indexed by the song mark, so the letters must stay in the order of its values, and a
        // further mark needs a letter here.
        static const char* const marks[] = {"r", "u", "b", "s"};
        std::string text;
        // Without a history the text stays empty, the same as for an empty one.
        if (const auto& history = player->DoubanFMAPI().playhistory()) {
            for (const PlayHistoryItemPtr& item : *history)
                text += "|" + titleOf(item->song()) + ":" + marks[item->songmark()];
        }
        return text;
    }

    // The channels of the song lists asked for from the `from`th request on, and the
    // histories they carried.
    std::pair<std::string, std::string> askedSince(std::size_t from) const {
        std::string channels;
        std::string carried;
        const auto requests = transport->songListRequests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            channels += std::string(channels.empty() ? "" : " ") +
                        requests[i].value("channel").value_or("none");
            // No separator is needed, since each item begins with its own "|".
            carried += requests[i].value("h").value_or("");
        }
        return {channels, carried};
    }

    // Later calls overwrite earlier ones, so a pause followed by a play reads "play". Other calls
    // in the list are passed by.
    std::string toldSince(std::size_t from) const {
        std::string told;
        const auto& events = media->events();
        for (std::size_t i = from; i < events.size(); ++i) {
            if (events[i].call == Call::Play)
                told = "play";
            else if (events[i].call == Call::Pause)
                told = "pause";
        }
        return told;
    }

    std::shared_ptr<FakeRadioTransport> transport = std::make_shared<FakeRadioTransport>();
    std::shared_ptr<ScriptedMediaPlayer> media = std::make_shared<ScriptedMediaPlayer>();
    std::shared_ptr<ScriptedScheduler> clock = std::make_shared<ScriptedScheduler>();
    // Declared last and so destroyed first, while the fixture still holds the transport, the media
    // player and the clock.
    std::shared_ptr<CLumoPlayer> player;
};

TEST_P(StateTable, EachEventDoesWhatItsStateSays) {
    const Row& row = GetParam();
    enter(row.state);
    if (HasFatalFailure())
        return;
    // Both counts are taken after enter, so that the requests and calls that set up the state
    // don't show up as effects of the event.
    const std::size_t requests = transport->songListRequests().size();
    const std::size_t calls = media->events().size();
    deliver(row.event);
    if (HasFatalFailure())
        return;

    Effect got;
    got.song = titleOf(player->currentsong());
    got.item = lastPart(media->currentUrl());
    got.told = toldSince(calls);
    std::tie(got.asked, got.sent) = askedSince(requests);
    got.held = held();
    const std::optional<int64_t> time = player->currenttime();
    got.time = time ? std::to_string(*time) : "";
    // Everything else must be read before this turn: it may run a pending move-on, which would
    // change the song, the item and the history.
    clock->runDue();
    got.afterATurn = titleOf(player->currentsong());

    const Effect& want = row.effect;
    // EXPECT rather than ASSERT, so that one run shows every column of the row that differs.
    EXPECT_EQ(got.song, want.song);
    EXPECT_EQ(got.item, want.item);
    EXPECT_EQ(got.told, want.told);
    EXPECT_EQ(got.asked, want.asked);
    EXPECT_EQ(got.sent, want.sent);
    EXPECT_EQ(got.held, want.held);
    EXPECT_EQ(got.time, want.time);
    EXPECT_EQ(got.afterATurn, want.afterATurn);
}

// Short names that keep the table's columns narrow. A row reads as state, event, then the members
// of Effect in order.
constexpr Start U = Start::unstarted;
constexpr Start P = Start::playing;
constexpr Start O = Start::passingOver;
constexpr Start W = Start::waitingForSongs;
using E = Event;

// The red-heart channel's songs are h1 to h4, and k1 to k4 when it is asked again; channel A's
// a1 to a4; channel B's b1 to b4, which come only when B is asked a second time.
// clang-format off
const Row kRows[] = {
    //                      song    item    told     asked  sent          held     time   then
    {U, E::play,           {"h1",   "h1",   "play",  "",    "",           "",      "",    "h1"}},
    {U, E::skip,           {"h2",   "h2",   "play",  "",    "",           "",      "",    "h2"}},
    {U, E::byeSong,        {"h2",   "h2",   "play",  "",    "",           "",      "",    "h2"}},
    {U, E::tickAtTheEnd,   {"none", "none", "",      "",    "",           "",      "",    "none"}},
    {U, E::itemFails,      {"none", "none", "",      "",    "",           "",      "",    "none"}},
    {U, E::playheadStands, {"none", "none", "",      "",    "",           "",      "",    "none"}},
    {U, E::nextItemSounds, {"none", "none", "",      "",    "",           "",      "",    "none"}},
    {U, E::moveOnDue,      {"none", "none", "",      "",    "",           "",      "",    "none"}},
    {U, E::retryDue,       {"b1",   "b1",   "play",  "2 2", "",           "",      "",    "b1"}},
    {U, E::loginLost,      {"a1",   "a1",   "play",  "1",   "",           "",      "",    "a1"}},
    {U, E::pause,          {"none", "none", "pause", "",    "",           "",      "",    "none"}},
    {U, E::resume,         {"none", "none", "play",  "",    "",           "",      "",    "none"}},

    {P, E::play,           {"h1",   "h1",   "play",  "",    "",           "",      "",    "h1"}},
    {P, E::skip,           {"h2",   "h2",   "play",  "",    "",           "|h1:s", "",    "h2"}},
    {P, E::byeSong,        {"h2",   "h2",   "play",  "",    "",           "|h1:b", "",    "h2"}},
    {P, E::tickAtTheEnd,   {"h2",   "h2",   "play",  "",    "",           "|h1:s", "187", "h2"}},
    {P, E::itemFails,      {"h1",   "h1",   "",      "",    "",           "",      "",    "h2"}},
    {P, E::playheadStands, {"h2",   "h2",   "play",  "",    "",           "|h1:s", "",    "h2"}},
    {P, E::nextItemSounds, {"h2",   "h2",   "",      "",    "",           "|h1:s", "",    "h2"}},
    {P, E::moveOnDue,      {"h1",   "h1",   "",      "",    "",           "",      "",    "h1"}},
    {P, E::retryDue,       {"b1",   "b1",   "play",  "2 2", "",           "",      "",    "b1"}},
    {P, E::loginLost,      {"a1",   "a1",   "play",  "1",   "",           "",      "",    "a1"}},
    {P, E::pause,          {"h1",   "h1",   "pause", "",    "",           "",      "",    "h1"}},
    {P, E::resume,         {"h1",   "h1",   "play",  "",    "",           "",      "",    "h1"}},

    {O, E::play,           {"h1",   "h1",   "play",  "",    "",           "",      "",    "h1"}},
    {O, E::skip,           {"h2",   "h2",   "play",  "",    "",           "|h1:s", "",    "h2"}},
    {O, E::byeSong,        {"h2",   "h2",   "play",  "",    "",           "|h1:b", "",    "h2"}},
    {O, E::tickAtTheEnd,   {"h2",   "h2",   "play",  "",    "",           "|h1:s", "187", "h2"}},
    {O, E::itemFails,      {"h1",   "h1",   "",      "",    "",           "",      "",    "h2"}},
    {O, E::playheadStands, {"h3",   "h3",   "play",  "-3",  "|h1:s|h2:s", "",      "",    "h3"}},
    {O, E::nextItemSounds, {"h2",   "h2",   "",      "",    "",           "|h1:s", "",    "h2"}},
    {O, E::moveOnDue,      {"h2",   "h2",   "play",  "",    "",           "|h1:s", "",    "h2"}},
    {O, E::retryDue,       {"b1",   "b1",   "play",  "2 2", "|h1:s",      "",      "",    "b1"}},
    {O, E::loginLost,      {"a1",   "a1",   "play",  "1",   "",           "",      "",    "a1"}},
    {O, E::pause,          {"h1",   "h1",   "pause", "",    "",           "",      "",    "h2"}},
    {O, E::resume,         {"h1",   "h1",   "play",  "",    "",           "",      "",    "h2"}},

    {W, E::play,           {"none", "none", "",      "",    "",           "|h1:s", "",    "none"}},
    {W, E::skip,           {"k1",   "k1",   "play",  "-3",  "|h1:s",      "",      "",    "k1"}},
    {W, E::byeSong,        {"k1",   "k1",   "play",  "-3",  "|h1:s",      "",      "",    "k1"}},
    {W, E::tickAtTheEnd,   {"none", "none", "",      "",    "",           "|h1:s", "",    "none"}},
    {W, E::itemFails,      {"none", "none", "",      "",    "",           "|h1:s", "",    "none"}},
    {W, E::playheadStands, {"k1",   "k1",   "play",  "-3",  "|h1:s",      "",      "",    "k1"}},
    {W, E::nextItemSounds, {"none", "none", "",      "",    "",           "|h1:s", "",    "none"}},
    {W, E::moveOnDue,      {"none", "none", "",      "",    "",           "|h1:s", "",    "none"}},
    {W, E::retryDue,       {"b1",   "b1",   "play",  "2 2", "|h1:s|h1:s", "",      "",    "b1"}},
    {W, E::loginLost,      {"a1",   "a1",   "play",  "1",   "|h1:s",      "",      "",    "a1"}},
    {W, E::pause,          {"none", "none", "pause", "",    "",           "|h1:s", "",    "none"}},
    {W, E::resume,         {"none", "none", "play",  "",    "",           "|h1:s", "",    "none"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, StateTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // Gives names such as "Playing_Skip". gtest wants them unique, so a
                             // pair of state and event can have just one row.
                             return std::string(nameOf(info.param.state)) + "_" +
                                    nameOf(info.param.event);
                         });

}  // namespace
