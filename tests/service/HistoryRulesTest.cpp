/*
 * Runs a table of cases against CDoubanFMAPI over a fake transport and checks which play history
 * is sent, what is kept and whether songs arrive. A case is a list of steps built by add, fill,
 * fetch and becomes. The test performs them in order on one api object, so the history left by one
 * step is the input of the next. After an add or fetch step, the recorded requests and the history
 * string are compared with what the step expects, while warnings are gathered over the whole case
 * and counted at its end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/CDoubanFMAPI.hpp"
#include "service/FormText.hpp"
#include "tests/support/FakeRadioTransport.hpp"

namespace {

using namespace lumo;
using lumo::test::FakeRadioTransport;

// The expiry lies far beyond the 1,000,000 s at which the test stops the clock. The user id and
// token are the strings that no warning may contain.
constexpr const char* kLoginAnswer =
    R"({"r":0,"err":"ok","user_id":"42","expire":4102444800,"token":"secret-token"})";

// What the service does with what it is sent.
enum class Service {
    refusesHistory,  // refuses every song list or report that carries a history
    down,            // answers nothing
    refusesAll,      // refuses everything
    answers,         // takes everything
};

// One step of a case: what the player does, what reaches the service and what the history
// holds afterwards.
struct Step {
    enum class Op {
        add,      // hands the songs `from` .. `to` to the history with `mark`, one by one
        fetch,    // asks for a playlist
        becomes,  // the service turns into `service`
    } op;
    int from = 0;
    int to = 0;
    int32_t mark = SongMarkSkipped;
    Service service = Service::answers;
    std::vector<std::string> sent;  // the "h" of each request, in order
    std::string left;               // the history string afterwards
    bool songs = false;             // a playlist with songs came
};

// `service` is the mode in force from the first step, set only after the login; a becomes step
// changes it midway.
struct HistoryRule {
    const char* name;
    bool loggedIn;
    Service service;
    std::vector<Step> steps;
    int warnings;  // lines about given-up entries
};

using Op = Step::Op;
using Sent = std::vector<std::string>;

Step add(int sid, int32_t mark, Sent sent, std::string left) {
    return {Op::add, sid, sid, mark, Service::answers, std::move(sent), std::move(left)};
}
// Expects that none of the songs in the range causes a request, so a range must stop before the
// one that sets off a flush.
Step fill(int from, int to, int32_t mark, std::string left) {
    return {Op::add, from, to, mark, Service::answers, {}, std::move(left)};
}
Step fetch(Sent sent, std::string left, bool songs) {
    return {Op::fetch, 0, 0, 0, Service::answers, std::move(sent), std::move(left), songs};
}
// The empty `sent` and `left` are never compared, as the test skips its checks for this kind of
// step.
Step becomes(Service service) {
    return {Op::becomes, 0, 0, 0, service, {}, {}};
}

constexpr int32_t s = SongMarkSkipped;
constexpr int32_t b = SongMarkBanned;

// Both ends are included: history(2, 4) gives "|2:s|3:s|4:s".
std::string history(int from, int to, const char* mark = ":s") {
    std::string text;
    for (int sid = from; sid <= to; ++sid)
        text += "|" + std::to_string(sid) + mark;
    return text;
}

SongPtr song(int sid) {
    auto entry = std::make_shared<CSong>();
    entry->setSid(Value(sid));
    return entry;
}

// No history object and an empty one both read as "", so a step's `left` does not tell them apart.
std::string held(const CDoubanFMAPI& api) {
    return api.playhistory() ? historyString(*api.playhistory()) : std::string();
}

// Sets every switch afresh, so going back to Service::answers also undoes the earlier mode,
// including refusals still queued.
void become(FakeRadioTransport& t, Service service) {
    t.refuseHistory = service == Service::refusesHistory;
    t.down = service == Service::down;
    t.reportAnswers.clear();
    t.songsFallback = service == Service::refusesAll
                          ? R"({"r":1,"err":"busy"})"
                          : R"({"r":0,"song":[{"sid":"900","url":"http://radio.test/900.mp3"}]})";
    // Reports take their answers from a queue, and 100 refusals are far more than the requests a
    // case expects.
    if (service == Service::refusesAll)
        t.reportAnswers.assign(100, R"({"r":1,"err":"busy"})");
}

// The rows put the cap at 20 entries. With 1:b and skips 2 to 20 held, adding 21 sends those
// twenty; unanswered, the oldest skip, 2, makes room and the ban stays. With twenty bans held, a
// new skip is itself dropped, and only a new ban pushes out ban 1. Refusals count per entry: songs
// 1 and 2 go after their third, while 3, added one fetch later, goes a fetch later, hence two
// warnings. After an accepted flush, song 121 is still held when logged out but not when logged
// in.
const HistoryRule kRules[] = {
    {"a refused history is held back once and the playlist comes",
     false,
     Service::refusesHistory,
     {add(1, s, {}, "|1:s"), add(2, b, {}, "|1:s|2:b"), add(3, s, {}, "|1:s|2:b|3:s"),
      fetch({"|1:s|2:b|3:s", ""}, "|1:s|2:b|3:s", true), becomes(Service::answers),
      fetch({"|1:s|2:b|3:s"}, "", true)},
     0},
    {"logged in, the same",
     true,
     Service::refusesHistory,
     {add(1, b, {}, "|1:b"), fetch({"|1:b", ""}, "|1:b", true)},
     0},
    {"entries refused three times are given up, later ones wait their turn",
     true,
     Service::refusesHistory,
     {add(1, s, {}, "|1:s"), add(2, b, {}, "|1:s|2:b"), fetch({"|1:s|2:b", ""}, "|1:s|2:b", true),
      add(3, s, {}, "|1:s|2:b|3:s"), fetch({"|1:s|2:b|3:s", ""}, "|1:s|2:b|3:s", true),
      fetch({"|1:s|2:b|3:s", ""}, "|3:s", true), fetch({"|3:s", ""}, "", true),
      fetch({""}, "", true)},
     2},
    {"no answer is no refusal: nothing is asked again or given up",
     false,
     Service::down,
     {add(1, s, {}, "|1:s"), fetch({"|1:s"}, "|1:s", false), fetch({"|1:s"}, "|1:s", false),
      fetch({"|1:s"}, "|1:s", false), fetch({"|1:s"}, "|1:s", false)},
     0},
    {"a service that refuses everything is asked twice a playlist, no more",
     false,
     Service::refusesAll,
     {add(1, s, {}, "|1:s"), fetch({"|1:s", ""}, "|1:s", false), fetch({"|1:s", ""}, "|1:s", false),
      fetch({"|1:s", ""}, "", false), fetch({""}, "", false)},
     1},
    {"the cap keeps the bans while the service is down, and flushes once",
     true,
     Service::down,
     {add(1, b, {}, "|1:b"), fill(2, 20, s, "|1:b" + history(2, 20)),
      add(21, s, {"|1:b" + history(2, 20)}, "|1:b" + history(3, 21)),
      add(22, s, {}, "|1:b" + history(4, 22)), add(23, b, {}, "|1:b" + history(5, 22) + "|23:b"),
      fill(30, 49, s, "|1:b|23:b" + history(32, 49)), becomes(Service::answers),
      fetch({"|1:b|23:b" + history(32, 49)}, "", true)},
     0},
    {"logged out, the flush is a song list, and is not repeated until one gets through",
     false,
     Service::refusesAll,
     {fill(1, 20, s, history(1, 20)), add(21, b, {history(1, 20)}, history(2, 20) + "|21:b"),
      add(22, s, {}, history(3, 20) + "|21:b|22:s"), becomes(Service::answers),
      // The refused flush holds the history back from the next playlist.
      fetch({""}, history(3, 20) + "|21:b|22:s", true),
      fetch({history(3, 20) + "|21:b|22:s"}, "", true), fill(101, 120, s, history(101, 120)),
      add(121, s, {history(101, 120)}, "|121:s")},
     0},
    {"logged in, a refused flush is not repeated either",
     true,
     Service::refusesAll,
     {fill(1, 20, s, history(1, 20)), add(21, s, {history(1, 20)}, history(2, 21)),
      add(22, s, {}, history(3, 22)), becomes(Service::answers), add(23, s, {}, history(4, 23)),
      fetch({""}, history(4, 23), true), fetch({history(4, 23)}, "", true),
      fill(101, 120, s, history(101, 120)), add(121, s, {history(101, 120)}, "")},
     0},
    {"a history of bans alone gives up its oldest ban only",
     false,
     Service::down,
     {fill(1, 20, b, history(1, 20, ":b")),
      add(21, s, {history(1, 20, ":b")}, history(1, 20, ":b")),
      add(22, b, {}, history(2, 20, ":b") + "|22:b")},
     0},
};

TEST(HistoryRules, NoEntryKeepsTheRadioSilentAndNoBanIsLost) {
    for (const HistoryRule& rule : kRules) {
        SCOPED_TRACE(rule.name);
        // A new transport and api for each rule keep history, refusal counts and login from
        // leaking into the next case.
        auto t = std::make_shared<FakeRadioTransport>();
        CDoubanFMAPI api("http://radio.test", t);
        api.wallClock = [] { return WallClock::time_point(std::chrono::seconds(1'000'000)); };
        std::vector<std::string> warnings;
        api.warn = [&](const std::string& line) { warnings.push_back(line); };
        if (rule.loggedIn) {
            // The login answer is scripted and used up before become() sets the mode, so a case
            // can start logged in even with a service that is down or refuses everything.
            t->script.push_back(kLoginAnswer);
            // A failed assertion here leaves the whole test function, so the remaining rules do
            // not run.
            ASSERT_TRUE(api.Login("ann@example.com", "pw"));
        }
        become(*t, rule.service);
        auto channel = std::make_shared<CChannel>();
        channel->setChannel_id(Value(1));
        for (std::size_t i = 0; i < rule.steps.size(); ++i) {
            const Step& step = rule.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            // Drops the requests of earlier steps, and of the login, so that `sent` covers this
            // step alone.
            t->requests.clear();
            bool songs = false;
            switch (step.op) {
                case Op::add:
                    for (int sid = step.from; sid <= step.to; ++sid)
                        api.AddHistorySong(song(sid), step.mark, channel);
                    break;
                case Op::fetch: {
                    const auto list = api.FetchSongs(channel);
                    // A null list and an empty one both count as no songs.
                    songs = list && !list->empty();
                    break;
                }
                case Op::becomes:
                    become(*t, step.service);
                    // Continues the loop over the steps, not just the switch, and so passes over
                    // the checks below.
                    continue;
            }
            std::vector<std::string> sent;
            for (const auto& request : t->requests) {
                // "(none)" keeps a request without an "h" apart from one whose "h" is empty, which
                // is what a row means by "".
                sent.push_back(request.value("h").value_or("(none)"));
                EXPECT_EQ(request.value("token").has_value(), rule.loggedIn);
            }
            EXPECT_EQ(sent, step.sent);
            EXPECT_EQ(held(api), step.left);
            // Checked after the step as a whole, not after each song of a fill.
            EXPECT_LE(api.playhistory() ? api.playhistory()->size() : 0, CDoubanFMAPI::kMaxHistory);
            EXPECT_EQ(songs, step.songs);
        }
        EXPECT_EQ(static_cast<int>(warnings.size()), rule.warnings);
        for (const std::string& line : warnings) {
            EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
            // The rows that expect warnings use songs 1 to 3 only; a song 42 there could trip this
            // check if its id were printed.
            EXPECT_EQ(line.find("42"), std::string::npos) << line;
        }
    }
}

}  // namespace
