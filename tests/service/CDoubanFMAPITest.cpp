/*
 * Runs the service client against a scripted transport and checks both the form text it sends and
 * the state it keeps. The fake gives out the replies in script in order and records what was sent
 * in requests, so a test queues its replies before a call and clears requests before the part it
 * counts. Two things carry over from call to call: the play history, which leaves only with an
 * answer that passes, and the login, whose values go along until it is refused or expires. Tests
 * about time replace the client's clocks through its wallClock and now members.
 */
#include <gtest/gtest.h>

#include <functional>

#include "foundation/Timings.hpp"
#include "service/CDoubanFMAPI.hpp"
#include "tests/support/FakeRadioTransport.hpp"

namespace {

using namespace lumo;
using lumo::test::FakeRadioTransport;

constexpr const char* kBase = "http://radio.test";
constexpr const char* kChannels = "http://radio.test/j/app/radio/channels";
constexpr const char* kPeople = "http://radio.test/j/app/radio/people";
constexpr const char* kLogin = "http://radio.test/j/app/login";

// A token with characters that must not reach the form unencoded.
constexpr const char* kLoginAnswer =
    R"({"r":0,"err":"ok","user_id":"42","expire":4102444800,"token":"t/k+=",)"
    R"("user_name":"安","email":"ann@example.com"})";
// The form of the login above: /, + and = become %2F, %2B and %3D, since a bare + in form text
// would be read as a space. The expiry is the start of the year 2100, so that a test which leaves
// the clock alone does not lose its login to it.
constexpr const char* kLoginValues = "user_id=42&expire=4102444800&token=t%2Fk%2B%3D";

// Answers what each test scripts, in order, and then {"r":0} to every address.
std::shared_ptr<FakeRadioTransport> answeringInOrder() {
    auto transport = std::make_shared<FakeRadioTransport>();
    transport->afterScript = R"({"r":0})";
    return transport;
}

// Only the sid is set, with the type it was given, so tests can mix numbers such as 1001 with text
// such as "1002".
SongPtr song(Value sid) {
    auto s = std::make_shared<CSong>();
    s->setSid(std::move(sid));
    return s;
}

ChannelPtr channel(Value id) {
    auto c = std::make_shared<CChannel>();
    c->setChannel_id(std::move(id));
    return c;
}

// Before the first entry there is no history list at all, and later there may be an empty one;
// both count as 0 here. A test that cares about the difference asks playhistory() itself.
std::size_t historySize(const CDoubanFMAPI& api) {
    return api.playhistory() ? api.playhistory()->size() : 0;
}

class ServiceClient : public ::testing::Test {
  protected:
    // Logs in through the real call and then forgets that request, so a test counts only its own.
    // Call it before queueing other replies, because Login takes the first one in the script. A
    // failed ASSERT_TRUE leaves only this helper, not the test that called it.
    void logIn() {
        transport->script.push_back(kLoginAnswer);
        ASSERT_TRUE(api.Login("ann@example.com", "pw"));
        transport->requests.clear();
    }

    // Must stay declared before api, whose initializer reads it; members are built in the order
    // they are declared.
    std::shared_ptr<FakeRadioTransport> transport = answeringInOrder();
    CDoubanFMAPI api{kBase, transport};
    ChannelPtr redHeart = channel(Value("-3"));
};

TEST_F(ServiceClient, UrlsByRequestType) {
    // Types 1 and 2 share an address, so the service has to tell a song list from a report by the
    // form's fields. A type outside 0 to 3 gives an empty address.
    EXPECT_EQ(api.GetUrlByRequestType(0), kChannels);
    EXPECT_EQ(api.GetUrlByRequestType(1), kPeople);
    EXPECT_EQ(api.GetUrlByRequestType(2), kPeople);
    EXPECT_EQ(api.GetUrlByRequestType(3), kLogin);
    EXPECT_EQ(api.GetUrlByRequestType(7), "");
    EXPECT_EQ(api.GetUrlByRequestType(-1), "");
}

// One request and what it should leave behind: the history is loaded, send makes the call, and
// then the address, the body and the number of entries still held are compared.
struct RequestCase {
    const char* name;
    bool loggedIn;
    std::vector<std::pair<Value, int32_t>> history;  // sid and mark, oldest first
    std::function<void(CDoubanFMAPI&, const ChannelPtr&)> send;
    const char* url;
    std::string body;
    std::size_t historyAfter;
};

TEST_F(ServiceClient, FormTextOfEveryRequestKind) {
    const std::string fixed = "app_name=radio_desktop_win&version=100";
    const std::string login = std::string("&") + kLoginValues;
    const std::vector<std::pair<Value, int32_t>> one = {{Value(1001), 3}};
    const std::vector<std::pair<Value, int32_t>> two = {{Value(1001), 3}, {Value("1002"), 2}};
    auto songList = [](CDoubanFMAPI& a, const ChannelPtr& c) { a.RequestData(1, c); };
    // The mark picks the type letter of the report: 0 gives r and 2 gives b; in a history entry 3
    // is written as s. It is captured by value because the inner lambda outlives this call.
    auto report = [](int32_t mark) {
        return [mark](CDoubanFMAPI& a, const ChannelPtr& c) {
            a.RequestData(2, song(Value("2001")), mark, c);
        };
    };
    // Bodies are compared as whole text, so the order of the fields counts: a song list ends with
    // h, while a report puts sid and h before type and channel. A history of |1001:s|1002:b
    // travels as %7C1001%3As%7C1002%3Ab. Only the song list and the logged-in report carry the
    // history and so use it up; the channel list, the login and the logged-out report, whose body
    // is empty, leave it.
    const RequestCase cases[] = {
        {"channel list, logged out", false, two,
         [](CDoubanFMAPI& a, const ChannelPtr&) { a.RequestData(0); }, kChannels, "", 2},
        {"channel list, logged in", true, two,
         [](CDoubanFMAPI& a, const ChannelPtr&) { a.RequestData(0); }, kChannels, "", 2},
        {"song list, logged out, no history",
         false,
         {},
         songList,
         kPeople,
         fixed + "&channel=-3&type=n&h=",
         0},
        {"song list, logged out, history", false, two, songList, kPeople,
         fixed + "&channel=-3&type=n&h=%7C1001%3As%7C1002%3Ab", 0},
        {"song list, logged in, no history",
         true,
         {},
         songList,
         kPeople,
         fixed + login + "&channel=-3&type=n&h=",
         0},
        {"song list, logged in, history", true, one, songList, kPeople,
         fixed + login + "&channel=-3&type=n&h=%7C1001%3As", 0},
        {"report, logged in, history", true, two, report(0), kPeople,
         fixed + login + "&sid=2001&h=%7C1001%3As%7C1002%3Ab&type=r&channel=-3", 0},
        {"report, logged in, no history",
         true,
         {},
         report(2),
         kPeople,
         fixed + login + "&sid=2001&h=&type=b&channel=-3",
         0},
        {"report, logged out", false, two, report(0), kPeople, "", 2},
        {"login, logged out", false, one,
         [](CDoubanFMAPI& a, const ChannelPtr&) { a.RequestData(3, "a+b&c@x.cn", "+&=% 密码"); },
         kLogin, fixed + "&email=a%2Bb%26c%40x.cn&password=%2B%26%3D%25%20%E5%AF%86%E7%A0%81", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own transport and client, so neither a login nor leftover history
        // from one row reaches the next.
        auto t = answeringInOrder();
        CDoubanFMAPI client(kBase, t);
        if (c.loggedIn) {
            t->script.push_back(kLoginAnswer);
            ASSERT_TRUE(client.Login("ann@example.com", "pw"));
        }
        for (const auto& [sid, mark] : c.history)
            client.AddHistorySong(song(sid), mark, redHeart);
        // Drops the login request of the logged-in rows, so that requests[0] below is the one the
        // case sends.
        t->requests.clear();

        c.send(client, redHeart);

        ASSERT_EQ(t->requests.size(), 1u);
        EXPECT_EQ(t->requests[0].url, c.url);
        EXPECT_EQ(t->requests[0].body, c.body);
        EXPECT_EQ(t->requests[0].timeout, timing::kServiceRequest);
        EXPECT_EQ(historySize(client), c.historyAfter);
    }
}

// Reading the string is also what empties the history: the second read gives "". Tests that use
// this call to see what is left therefore use it up, and do so as their last step.
TEST_F(ServiceClient, HistoryStringEmptiesTheHistory) {
    EXPECT_EQ(api.GetSongHistoryMarkString(), "");
    EXPECT_FALSE(api.playhistory());

    api.AddHistorySong(song(Value(1001)), 3, redHeart);
    api.AddHistorySong(song(Value("1002")), 2, redHeart);
    EXPECT_EQ(api.GetSongHistoryMarkString(), "|1001:s|1002:b");
    EXPECT_EQ(api.GetSongHistoryMarkString(), "");
    // The list outlives its entries: it is absent before the first song is added, but present and
    // empty after being read out.
    ASSERT_TRUE(api.playhistory());
    EXPECT_TRUE(api.playhistory()->empty());
    EXPECT_TRUE(transport->requests.empty());
}

// The three ways a waiting history gets sent: with a song list, with a like, or because one more
// song is added when twenty already wait.
enum class HistoryAction { SongList, Like, TwentyFirstEntry };

struct HistoryCase {
    const char* name;
    bool loggedIn;
    HistoryAction action;
    std::optional<std::string> reply;
    const char* url;  // where the one request went
    const char* type;
    const char* sid;  // "" for none
    bool passes;      // the answer passed the success test: the entries it carried are gone
};

// Twenty entries wait, the second a ban; one request carries them all. They stay unless its
// answer passed the success test, and every song is reported once: a flush that names the
// 21st song in its report leaves no entry of it for the next request.
TEST_F(ServiceClient, TheHistoryStaysUntilAnAnswerPassesAndEachSongGoesOnce) {
    const std::string refused = R"({"r":1,"err":"busy"})";
    const std::string accepted = R"({"r":0,"song":[]})";
    const std::string html = "<html><body>502 Bad Gateway</body></html>";
    using A = HistoryAction;
    const HistoryCase cases[] = {
        {"song list, logged out, accepted", false, A::SongList, accepted, kPeople, "n", "", true},
        {"song list, logged out, refused", false, A::SongList, refused, kPeople, "n", "", false},
        {"song list, logged out, no reply", false, A::SongList, std::nullopt, kPeople, "n", "",
         false},
        {"song list, logged in, accepted", true, A::SongList, accepted, kPeople, "n", "", true},
        {"song list, logged in, r is a string", true, A::SongList, R"({"r":"0"})", kPeople, "n", "",
         false},
        {"song list, logged in, an HTML page", true, A::SongList, html, kPeople, "n", "", false},
        {"like, accepted", true, A::Like, R"({"r":0})", kPeople, "r", "2001", true},
        {"like, refused", true, A::Like, refused, kPeople, "r", "2001", false},
        {"like, no reply", true, A::Like, std::nullopt, kPeople, "r", "2001", false},
        {"21st, logged in, accepted", true, A::TwentyFirstEntry, R"({"r":0})", kPeople, "s", "21",
         true},
        {"21st, logged in, refused", true, A::TwentyFirstEntry, refused, kPeople, "s", "21", false},
        {"21st, logged in, no reply", true, A::TwentyFirstEntry, std::nullopt, kPeople, "s", "21",
         false},
        {"21st, logged out, accepted", false, A::TwentyFirstEntry, accepted, kPeople, "n", "",
         true},
        {"21st, logged out, refused", false, A::TwentyFirstEntry, refused, kPeople, "n", "", false},
        {"21st, logged out, no reply", false, A::TwentyFirstEntry, std::nullopt, kPeople, "n", "",
         false},
    };
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = answeringInOrder();
        CDoubanFMAPI client(kBase, t);
        // A fixed time of day, far below the login's expiry of 4102444800, so no row can lose its
        // login to the clock.
        client.wallClock = [] { return WallClock::time_point(std::chrono::seconds(1'000'000)); };
        if (c.loggedIn) {
            t->script.push_back(kLoginAnswer);
            ASSERT_TRUE(client.Login("ann@example.com", "pw"));
        }
        std::string waiting;
        for (int sid = 1; sid <= 20; ++sid) {
            // The second entry has a different mark, so a mix-up of order or marks shows in the
            // text that is compared.
            const int32_t mark = sid == 2 ? SongMarkBanned : SongMarkSkipped;
            client.AddHistorySong(song(Value(sid)), mark, redHeart);
            waiting += "|" + std::to_string(sid) + (sid == 2 ? ":b" : ":s");
        }
        t->requests.clear();
        t->script.push_back(c.reply);

        switch (c.action) {
            case A::SongList:
                client.FetchSongs(redHeart);
                break;
            case A::Like:
                client.RateSong(song(Value("2001")), redHeart);
                break;
            case A::TwentyFirstEntry:
                // The call returns false in every row, even when the request it set off was
                // accepted, so the result does not tell whether the history went out.
                EXPECT_FALSE(client.AddHistorySong(song(Value(21)), SongMarkSkipped, redHeart));
                break;
        }

        // A song list the service refused with the history is asked once more without it.
        const bool askedAgain =
            c.action == A::SongList && !c.passes && c.reply && c.reply->starts_with("{");
        ASSERT_EQ(t->requests.size(), askedAgain ? 2u : 1u);
        if (askedAgain) {
            EXPECT_EQ(t->requests[1].value("h"), "");
            EXPECT_EQ(t->requests[1].value("token").has_value(), c.loggedIn);
        }
        const auto& sent = t->requests[0];
        EXPECT_EQ(sent.url, c.url);
        EXPECT_EQ(sent.value("h"), waiting);
        EXPECT_EQ(sent.value("type"), c.type);
        EXPECT_EQ(sent.value("sid").value_or(""), c.sid);
        EXPECT_EQ(sent.value("channel"), "-3");
        EXPECT_EQ(sent.value("token").has_value(), c.loggedIn);

        // What should remain after each row. Accepted while logged in, the report named song 21
        // itself, so nothing is left. Accepted while logged out, the twenty went with a song list
        // that cannot name a song, so |21:s is left. Not accepted, the text |1:s|2:b... is cut at
        // its second bar, which drops song 1, and |21:s is added, keeping twenty entries.
        std::string left = c.passes ? "" : waiting;
        if (c.action == A::TwentyFirstEntry && !(c.passes && c.loggedIn)) {
            // The new entry is kept, and the oldest gives way to it when the others stayed.
            if (!c.passes)
                left = left.substr(left.find('|', 1));
            left += "|21:s";
        }
        EXPECT_EQ(client.GetSongHistoryMarkString(), left);
    }
}

TEST_F(ServiceClient, AHistoryThatDidNotPassGoesBackInFront) {
    // Nineteen entries leave room for one more below: the twentieth is still only stored, and it
    // would take a twenty-first to set off a request by itself.
    for (int sid = 1; sid <= 19; ++sid)
        api.AddHistorySong(song(Value(sid)), sid == 1 ? 2 : 3, redHeart);
    // Neither reply is a refusal by the service, so each fetch makes one request and takes one
    // reply from the script.
    for (const std::optional<std::string>& reply :
         {std::optional<std::string>(), std::optional<std::string>("<html>busy</html>")}) {
        transport->script.push_back(reply);
        EXPECT_FALSE(api.FetchSongs(redHeart));
        EXPECT_EQ(historySize(api), 19u);
    }
    api.AddHistorySong(song(Value(20)), 3, redHeart);
    transport->requests.clear();
    api.FetchSongs(redHeart);
    ASSERT_EQ(transport->requests.size(), 1u);
    // Song 20 was added after the two failures and still comes last, with the ban of song 1 in
    // front, so the returned entries kept their order and went ahead of the newer one.
    std::string h = "%7C1%3Ab";
    for (int sid = 2; sid <= 20; ++sid)
        h += "%7C" + std::to_string(sid) + "%3As";
    EXPECT_TRUE(transport->requests[0].body.ends_with("&h=" + h)) << transport->requests[0].body;
    EXPECT_EQ(historySize(api), 0u);

    // A refusal keeps them too; only an answer that passes takes them.
    api.AddHistorySong(song(Value(30)), 3, redHeart);
    // Two refusals are needed: the first answers the request with the history, the second the
    // repeat without it. With only one, the repeat would get the default {"r":0}.
    transport->script.push_back(R"({"r":1})");
    transport->script.push_back(R"({"r":1})");
    EXPECT_FALSE(api.FetchSongs(redHeart));
    EXPECT_EQ(historySize(api), 1u);
    transport->script.push_back(R"({"r":0})");
    EXPECT_TRUE(api.FetchSongs(redHeart));
    EXPECT_EQ(historySize(api), 0u);
}

TEST_F(ServiceClient, RateAndUnrateNeedALogin) {
    api.AddHistorySong(song(Value(1001)), 3, redHeart);
    // Without a login both calls stop before sending anything and leave the history alone.
    // RequestData with type 2 has no such check: logged out, it still posts, with an empty body.
    EXPECT_FALSE(api.RateSong(song(Value(1)), redHeart));
    EXPECT_FALSE(api.UnrateSong(song(Value(1)), redHeart));
    EXPECT_TRUE(transport->requests.empty());
    EXPECT_EQ(api.GetSongHistoryMarkString(), "|1001:s");
}

TEST_F(ServiceClient, UnrateIsTrueOnlyForTheNumberZero) {
    logIn();
    struct Case {
        std::optional<std::string> reply;
        bool result;
    };
    const Case cases[] = {
        {R"({"r":0})", true}, {R"({"r":"0"})", false}, {R"({"r":1})", false}, {R"({})", false},
        {R"([0])", false},    {"<html>", false},       {std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.value_or("(no reply)"));
        transport->requests.clear();
        // A reply that did not pass has put its entry back, so without this the next row would
        // start with the entry of the row before and the expected h would no longer match.
        api.ClearSongHistory();
        api.AddHistorySong(song(Value(1001)), 3, redHeart);
        transport->script.push_back(c.reply);
        EXPECT_EQ(api.UnrateSong(song(Value("2001")), channel(Value(7))), c.result);
        ASSERT_EQ(transport->requests.size(), 1u);
        EXPECT_EQ(transport->requests[0].url, kPeople);
        EXPECT_EQ(transport->requests[0].body,
                  std::string("app_name=radio_desktop_win&version=100&") + kLoginValues +
                      "&sid=2001&h=%7C1001%3As&type=u&channel=7");
        // Unless the report passed, its history goes back for the next request.
        EXPECT_EQ(historySize(api), c.result ? 0u : 1u);
    }
    transport->requests.clear();
    api.ClearSongHistory();
    // No reply is queued here, so the default {"r":0} answers, and with the history just cleared h
    // is empty.
    EXPECT_TRUE(api.RateSong(song(Value("2001")), channel(Value(7))));
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_TRUE(transport->requests[0].body.ends_with("&sid=2001&h=&type=r&channel=7"));
}

TEST_F(ServiceClient, ASuccessfulLoginHoldsTheAnswersValues) {
    transport->script.push_back(kLoginAnswer);
    EXPECT_TRUE(api.Login("ann@example.com", "pw"));
    EXPECT_TRUE(api.isLogined());
    const UserInfoPtr record = api.userinfo();
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->islogin());
    EXPECT_EQ(record->user_id(), Value("42"));
    EXPECT_EQ(record->email(), Value("ann@example.com"));
    EXPECT_EQ(record->expire(), Value(4102444800));
    EXPECT_EQ(record->token(), Value("t/k+="));
    EXPECT_EQ(record->user_name(), Value("安"));
    EXPECT_EQ(record->r(), Value(0));
    EXPECT_EQ(record->err(), Value("ok"));
    EXPECT_EQ(api.lastAnswerKind(), AnswerKind::accepted);

    // A new success replaces the record.
    transport->script.push_back(R"({"r":0,"user_id":"43"})");
    EXPECT_TRUE(api.Login("bob@example.com", "pw"));
    ASSERT_TRUE(api.userinfo());
    // A new login makes a new record and does not write into the old one, so whoever still holds
    // the old pointer keeps the old values. Token and err are missing from the second answer and
    // come out empty, not carried over from the first login.
    EXPECT_NE(api.userinfo(), record);
    EXPECT_EQ(api.userinfo()->user_id(), Value("43"));
    EXPECT_FALSE(api.userinfo()->token());
    EXPECT_FALSE(api.userinfo()->err());
}

// A second attempt that fails, whatever the way, leaves the login held as it was: a typo
// or a lost answer is no reason to forget a good login.
TEST_F(ServiceClient, AFailedLoginLeavesTheHeldLoginAsItWas) {
    struct Case {
        const char* name;
        std::optional<std::string> reply;
        bool answered;
    };
    // Only an object with "r" counts as an answer to the login. This lets a caller tell a wrong
    // password, where the service did reply, from a lost reply or an error page, though Login
    // returns false for all of them.
    const Case cases[] = {
        {"wrong password", R"({"r":1,"err":"wrong_password"})", true},
        {"r is a string", R"({"r":"0","user_id":"9","token":"x"})", true},
        {"no reply", std::nullopt, false},
        {"a 502 page", "<html><body>502 Bad Gateway</body></html>", false},
        {"JSON without r", R"({"err":"busy"})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = answeringInOrder();
        CDoubanFMAPI client(kBase, t);
        t->script.push_back(kLoginAnswer);
        ASSERT_TRUE(client.Login("ann@example.com", "pw"));
        const UserInfoPtr record = client.userinfo();

        t->script.push_back(c.reply);
        EXPECT_FALSE(client.Login("ann@example.com", "bad"));
        EXPECT_EQ(client.lastLoginAnswered(), c.answered);
        EXPECT_TRUE(client.isLogined());
        // Compares the pointers first and the fields after, since a failed attempt could also
        // spoil the held record by writing its own err or token into it.
        EXPECT_EQ(client.userinfo(), record);
        EXPECT_TRUE(record->islogin());
        EXPECT_EQ(record->token(), Value("t/k+="));
        EXPECT_EQ(record->err(), Value("ok"));

        t->requests.clear();
        client.FetchSongs(redHeart);
        ASSERT_EQ(t->requests.size(), 1u);
        EXPECT_EQ(t->requests[0].value("token"), "t/k+=");
        EXPECT_EQ(t->requests[0].value("user_id"), "42");
    }
}

// The login ends when the service refuses the login values a request carried, or once its
// expiry has passed; the requests after it carry none. Any other refusal leaves it.
TEST_F(ServiceClient, ALoginEndsWhenRefusedAsInvalidOrPastItsExpiry) {
    struct Case {
        const char* name;
        std::string loginAnswer;
        std::optional<std::string> reply;  // to a song list request carrying the login
        int64_t clockSeconds;              // the time of day then
        bool loggedInAfter;
    };
    const std::string lasting = R"({"r":0,"user_id":"42","token":"t","expire":4102444800})";
    // The clock decides only if the expiry names a moment: at 1999 a login ending at 2000 still
    // holds, at 2000 it is over, and "soon" or no expiry never ends it. The two moments past the
    // range are clamped to 4294967296, which is still ahead of the 4000000000 on the clock in
    // those rows.
    const Case cases[] = {
        {"invalid token", lasting, R"({"r":1,"err":"invalid_token"})", 1'000'000, false},
        {"not logged in", lasting, R"({"r":1,"err":"not_login"})", 1'000'000, false},
        {"another refusal", lasting, R"({"r":1,"err":"invalid_channel"})", 1'000'000, true},
        {"no answer", lasting, std::nullopt, 1'000'000, true},
        {"a second before its expiry", R"({"r":0,"user_id":"42","token":"t","expire":2000})",
         R"({"r":0})", 1999, true},
        {"at its expiry", R"({"r":0,"user_id":"42","token":"t","expire":2000})", R"({"r":0})", 2000,
         false},
        {"expiry as text", R"({"r":0,"user_id":"42","token":"t","expire":"2000"})", R"({"r":0})",
         2001, false},
        {"expiry that names no moment", R"({"r":0,"user_id":"42","token":"t","expire":"soon"})",
         R"({"r":0})", 4'000'000'000, true},
        {"no expiry", R"({"r":0,"user_id":"42","token":"t"})", R"({"r":0})", 4'000'000'000, true},
        {"an expiry past every integer",
         R"({"r":0,"user_id":"42","token":"t","expire":18446744073709551616})", R"({"r":0})",
         4'000'000'000, true},
        {"an expiry past the end of the clock",
         R"({"r":0,"user_id":"42","token":"t","expire":"9300000000"})", R"({"r":0})", 4'000'000'000,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = answeringInOrder();
        CDoubanFMAPI client(kBase, t);
        // The lambda reads this variable by reference, so setting it later moves the client's
        // clock. It starts at 1000, before the earliest expiry of 2000, so that each login is
        // still good when it is made and when the ban is added.
        int64_t clock = 1000;
        client.wallClock = [&] { return WallClock::time_point(std::chrono::seconds(clock)); };
        t->script.push_back(c.loginAnswer);
        ASSERT_TRUE(client.Login("ann@example.com", "pw"));
        client.AddHistorySong(song(Value(1001)), SongMarkBanned, redHeart);
        clock = c.clockSeconds;

        t->script.push_back(c.reply);
        client.FetchSongs(redHeart);
        EXPECT_EQ(client.isLogined(), c.loggedInAfter);
        // The first fetch may itself end the login, so only a second one shows whether later
        // requests go without the values.
        t->requests.clear();
        client.FetchSongs(redHeart);
        ASSERT_EQ(t->requests.size(), 1u);
        EXPECT_EQ(t->requests[0].value("token").has_value(), c.loggedInAfter);
        // The ban went with a request that passed, or is still on its way.
        EXPECT_EQ(t->requests[0].value("h"), c.reply == R"({"r":0})" ? "" : std::string("|1001:b"));
    }
}

// A login whose expiry lies past the end of the clock is a login: the like it was asked for
// goes out with its values.
TEST_F(ServiceClient, ALoginThatEndsPastTheClocksRangeSendsTheLike) {
    api.wallClock = WallClock::now;
    // This expiry is 2^64, one more than the largest unsigned 64-bit integer. Had it wrapped round
    // to a moment in the past, the login would be over at once, and RateSong would return false
    // and send nothing.
    transport->script.push_back(
        R"({"r":0,"user_id":"42","token":"t","expire":18446744073709551616})");
    ASSERT_TRUE(api.Login("ann@example.com", "pw"));
    EXPECT_TRUE(api.isLogined());
    transport->requests.clear();
    EXPECT_TRUE(api.RateSong(song(Value(1001)), redHeart));
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->requests[0].value("type"), "r");
    EXPECT_EQ(transport->requests[0].value("token"), "t");
}

// A login the service no longer takes ends with the answer that says so: the requests that
// follow go without its values.
struct LoginRefusalCase {
    const char* name;
    bool bySongList;  // else by a like's song report
    std::optional<std::string> answer;
    bool staysLoggedIn;
};

// GoogleTest looks for this function in the namespace of the type, so it must stay beside
// LoginRefusalCase; without it a failure prints the raw bytes of the case.
void PrintTo(const LoginRefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// ServiceClient is already a test fixture, so only the parameter interface is added. Deriving from
// TestWithParam as well would bring in a second ::testing::Test base.
class LoginRefusal : public ServiceClient,
                     public ::testing::WithParamInterface<LoginRefusalCase> {};

TEST_P(LoginRefusal, EndsTheLoginOnlyWhenTheServiceRefusesItsValues) {
    // Logging in comes first because the script is used in order: a reply queued earlier would be
    // taken as the answer to the login.
    logIn();
    transport->script.push_back(GetParam().answer);
    if (GetParam().bySongList)
        api.FetchSongs(redHeart);
    else
        api.RateSong(song(Value(1001)), redHeart);
    EXPECT_EQ(api.isLogined(), GetParam().staysLoggedIn);
    transport->requests.clear();
    api.FetchSongs(channel(Value(1)));
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->requests[0].value("token").has_value(), GetParam().staysLoggedIn);
}

// These names become part of the test names, where GoogleTest accepts no spaces, unlike the
// phrases used for tracing in the loops. The last row shows that err is looked at only once "r"
// says refused: with 0 the text not_login ends nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginRefusal,
    ::testing::Values(
        LoginRefusalCase{"SongListNotLogin", true, R"({"r":1,"err":"not_login"})", false},
        LoginRefusalCase{"ReportNotLogin", false, R"({"r":1,"err":"not_login"})", false},
        LoginRefusalCase{"SongListOtherRefusal", true, R"({"r":1,"err":"invalid_channel"})", true},
        LoginRefusalCase{"ReportOtherRefusal", false, R"({"r":1,"err":"invalid_sid"})", true},
        LoginRefusalCase{"NoAnswer", false, std::nullopt, true},
        LoginRefusalCase{"AcceptedWhateverItsText", true, R"({"r":0,"err":"not_login"})", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceClient, FailedLoginBeforeAnySuccessRecordsNothing) {
    // The first row brings a user id and a token, but its "r" is text, so they are not kept. The
    // count at the end shows that a failed login is not tried again: five replies, five requests.
    const std::optional<std::string> failures[] = {R"({"r":"0","user_id":"42","token":"t"})",
                                                   R"({"r":1,"err":"x"})", "[{\"r\":0}]",
                                                   "not json", std::nullopt};
    for (const auto& reply : failures) {
        transport->script.push_back(reply);
        EXPECT_FALSE(api.Login("ann@example.com", "pw"));
        EXPECT_FALSE(api.userinfo());
        EXPECT_FALSE(api.isLogined());
    }
    EXPECT_EQ(transport->requests.size(), std::size(failures));
}

TEST_F(ServiceClient, FetchChannelsNeverFails) {
    transport->script.push_back(std::nullopt);
    EXPECT_TRUE(api.FetchChannels().empty());
    // Unlike a song list, the channel list does not have to pass the success test: "r" is 1 here
    // and both channels are still returned. A missing reply gives an empty list, so the caller
    // cannot tell it from a service without channels.
    transport->script.push_back(R"({"r":1,"channels":[{"name":"a"},{"name":"b"}]})");
    const auto channels = api.FetchChannels();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[1]->name(), Value("b"));
    ASSERT_EQ(transport->requests.size(), 2u);
    EXPECT_EQ(transport->requests[1].url, kChannels);
    EXPECT_EQ(transport->requests[1].body, "");
}

TEST_F(ServiceClient, FetchSongsAppliesTheSuccessTest) {
    struct Case {
        std::optional<std::string> reply;
        std::optional<std::size_t> songs;
    };
    // An empty optional means the request did not pass, while a list of size 0 means it passed
    // without usable songs. Songs that come with a refusal are therefore not returned at all.
    const Case cases[] = {
        {R"({"r":0})", 0},
        {R"({"r":0,"song":[]})", 0},
        {R"({"r":0,"song":"none"})", 0},
        {R"({"r":0,"song":[1,{"sid":5},null]})", 1},
        {R"({"r":0,"song":[{"sid":5},{"sid":"6"}]})", 2},
        {R"({"r":1,"song":[{"sid":5}]})", std::nullopt},
        {R"({"r":"0","song":[{"sid":5}]})", std::nullopt},
        {R"([{"r":0,"song":[{"sid":5}]}])", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.value_or("(no reply)"));
        transport->script.push_back(c.reply);
        const auto songs = api.FetchSongs(redHeart);
        ASSERT_EQ(songs.has_value(), c.songs.has_value());
        if (songs) {
            EXPECT_EQ(songs->size(), *c.songs);
        }
    }
    // One request per row, refusals included: the repeat without history is made only when the
    // refused request carried one, and here none was ever added.
    EXPECT_EQ(transport->requests.size(), std::size(cases));
}

TEST_F(ServiceClient, WrongRequestTypeSendsNothing) {
    // With a login and a history in place, neither can be the reason that nothing is sent. What
    // remains is the type: each overload of RequestData takes exactly one, so the loop skips that
    // one and expects false for the others, 4 and 7 included.
    logIn();
    api.AddHistorySong(song(Value(1001)), 3, redHeart);
    for (int32_t type : {-1, 0, 1, 2, 3, 4, 7}) {
        if (type != 0) {
            EXPECT_FALSE(api.RequestData(type));
        }
        if (type != 1) {
            EXPECT_FALSE(api.RequestData(type, redHeart));
        }
        if (type != 2) {
            EXPECT_FALSE(api.RequestData(type, song(Value(1)), 3, redHeart));
        }
        if (type != 3) {
            EXPECT_FALSE(api.RequestData(type, "ann@example.com", "pw"));
        }
    }
    EXPECT_TRUE(transport->requests.empty());
    // The refused calls must not touch the entry either; one that took the history before checking
    // the type would lose it without sending it.
    EXPECT_EQ(historySize(api), 1u);
}

TEST(ServiceClientAddress, OnlyHttpAndHttpsAddressesAreSent) {
    for (const char* base : {"file:///etc", "ftp://radio.test", "", "radio.test", "gopher://x"}) {
        auto transport = answeringInOrder();
        CDoubanFMAPI api(base, transport);
        EXPECT_TRUE(api.FetchChannels().empty()) << base;
        EXPECT_FALSE(api.Login("a", "b")) << base;
        EXPECT_TRUE(transport->requests.empty()) << base;
    }
    // The scheme is matched without regard to case, and the address goes out as it was written,
    // HTTPS included.
    for (const char* base : {"http://radio.test", "HTTPS://radio.test"}) {
        auto transport = answeringInOrder();
        CDoubanFMAPI api(base, transport);
        api.FetchChannels();
        ASSERT_EQ(transport->requests.size(), 1u) << base;
        EXPECT_EQ(transport->requests[0].url, std::string(base) + "/j/app/radio/channels");
    }
    // The base address of this client is accepted, so it is HTTPRequest that checks the address it
    // is given, and not only the base the client was made with.
    EXPECT_FALSE(CDoubanFMAPI("http://radio.test", answeringInOrder())
                     .HTTPRequest("file:///etc/passwd", ""));
}

}  // namespace

namespace {

// Each request takes `cost` on the client's clock, which only the test moves.
class SlowService : public lumo::HTTPTransport {
  public:
    explicit SlowService(std::chrono::milliseconds cost) : cost_(cost) {}
    std::optional<std::string> post(const std::string&, const std::string&,
                                    std::chrono::milliseconds timeout) override {
        timeouts.push_back(timeout);
        // A request lasts until its reply or its time-out, whichever is first. With a cost of 6000
        // ms and a time-out of 9000 the clock moves 6000 and a reply comes; with a time-out of
        // 3000 it moves 3000 and there is none.
        clock += std::min(cost_, timeout);
        return cost_ <= timeout ? std::optional<std::string>(R"({"r":0,"song":[]})") : std::nullopt;
    }
    std::chrono::steady_clock::time_point clock{};
    std::vector<std::chrono::milliseconds> timeouts;

  private:
    std::chrono::milliseconds cost_;
};

TEST(ServiceBudget, AChainOfRequestsIsOverByTheBudgetsEnd) {
    using std::chrono::milliseconds;
    auto service = std::make_shared<SlowService>(milliseconds(6000));
    lumo::CDoubanFMAPI api(kBase, service);
    // Budget and transport must go by the same clock. If the client kept its own, no time would
    // seem to pass between the requests and what is left would not shrink.
    api.now = [&] { return service->clock; };
    const auto start = service->clock;
    {
        // The budget lasts as long as this object, which is why the block ends before the last
        // request of the test. Each time-out is what remains: 15000, then 9000 after the first
        // 6000, then 3000.
        lumo::CDoubanFMAPI::Budget budget(api, milliseconds(15000));
        lumo::CDoubanFMAPI::Budget inner(api, milliseconds(60000));  // the outermost holds
        for (int i = 0; i < 4; ++i)
            api.FetchSongs(channel(lumo::Value(1)));
    }
    // 6 s, 6 s, then what is left (3 s, not enough), then nothing is sent at all.
    EXPECT_EQ(service->timeouts, (std::vector<milliseconds>{milliseconds(15000), milliseconds(9000),
                                                            milliseconds(3000)}));
    // 6000 + 6000 + 3000: the third request uses up the rest, so the fourth has nothing left and
    // the chain ends exactly on the budget.
    EXPECT_EQ(service->clock - start, milliseconds(15000));

    // Without a budget each request has its own time-out again.
    api.FetchSongs(channel(lumo::Value(1)));
    EXPECT_EQ(service->timeouts.back(), lumo::timing::kServiceRequest);
}

}  // namespace
