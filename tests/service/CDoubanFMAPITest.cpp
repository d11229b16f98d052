#include <gtest/gtest.h>

#include <functional>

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
    R"({"r":0,"err":"ok","user_id":"42","expire":1700000000,"token":"t/k+=",)"
    R"("user_name":"安","email":"ann@example.com"})";
constexpr const char* kLoginValues = "user_id=42&expire=1700000000&token=t%2Fk%2B%3D";

// Answers what each test scripts, in order, and then {"r":0} to every address.
std::shared_ptr<FakeRadioTransport> answeringInOrder() {
    auto transport = std::make_shared<FakeRadioTransport>();
    transport->afterScript = R"({"r":0})";
    return transport;
}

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

std::size_t historySize(const CDoubanFMAPI& api) {
    return api.playhistory() ? api.playhistory()->size() : 0;
}

class ServiceClient : public ::testing::Test {
  protected:
    void logIn() {
        transport->script.push_back(kLoginAnswer);
        ASSERT_TRUE(api.Login("ann@example.com", "pw"));
        transport->requests.clear();
    }

    std::shared_ptr<FakeRadioTransport> transport = answeringInOrder();
    CDoubanFMAPI api{kBase, transport};
    ChannelPtr redHeart = channel(Value("-3"));
};

TEST_F(ServiceClient, UrlsByRequestType) {
    EXPECT_EQ(api.GetUrlByRequestType(0), kChannels);
    EXPECT_EQ(api.GetUrlByRequestType(1), kPeople);
    EXPECT_EQ(api.GetUrlByRequestType(2), kPeople);
    EXPECT_EQ(api.GetUrlByRequestType(3), kLogin);
    EXPECT_EQ(api.GetUrlByRequestType(7), "");
    EXPECT_EQ(api.GetUrlByRequestType(-1), "");
}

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
    auto report = [](int32_t mark) {
        return [mark](CDoubanFMAPI& a, const ChannelPtr& c) {
            a.RequestData(2, song(Value("2001")), mark, c);
        };
    };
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
        auto t = answeringInOrder();
        CDoubanFMAPI client(kBase, t);
        if (c.loggedIn) {
            t->script.push_back(kLoginAnswer);
            ASSERT_TRUE(client.Login("ann@example.com", "pw"));
        }
        for (const auto& [sid, mark] : c.history)
            client.AddHistorySong(song(sid), mark, redHeart);
        t->requests.clear();

        c.send(client, redHeart);

        ASSERT_EQ(t->requests.size(), 1u);
        EXPECT_EQ(t->requests[0].url, c.url);
        EXPECT_EQ(t->requests[0].body, c.body);
        EXPECT_EQ(t->requests[0].timeout, CDoubanFMAPI::kRequestTimeLimit);
        EXPECT_EQ(historySize(client), c.historyAfter);
    }
}

TEST_F(ServiceClient, HistoryStringEmptiesTheHistory) {
    EXPECT_EQ(api.GetSongHistoryMarkString(), "");
    EXPECT_FALSE(api.playhistory());

    api.AddHistorySong(song(Value(1001)), 3, redHeart);
    api.AddHistorySong(song(Value("1002")), 2, redHeart);
    EXPECT_EQ(api.GetSongHistoryMarkString(), "|1001:s|1002:b");
    EXPECT_EQ(api.GetSongHistoryMarkString(), "");
    ASSERT_TRUE(api.playhistory());
    EXPECT_TRUE(api.playhistory()->empty());
    EXPECT_TRUE(transport->requests.empty());
}

TEST_F(ServiceClient, FlushWhileLoggedInReportsTheTwentyEarlierEntries) {
    logIn();
    std::string h;
    for (int sid = 1; sid <= 20; ++sid) {
        EXPECT_FALSE(api.AddHistorySong(song(Value(sid)), 3, redHeart));
        h += "%7C" + std::to_string(sid) + "%3As";
    }
    EXPECT_TRUE(transport->requests.empty());
    EXPECT_EQ(historySize(api), 20u);

    const SongPtr last = song(Value(21));
    EXPECT_FALSE(api.AddHistorySong(last, 2, redHeart));

    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->requests[0].url, kPeople);
    EXPECT_EQ(transport->requests[0].body, std::string("app_name=radio_desktop_win&version=100&") +
                                               kLoginValues + "&sid=21&h=" + h +
                                               "&type=b&channel=-3");
    ASSERT_EQ(historySize(api), 1u);
    EXPECT_EQ(api.playhistory()->front()->song(), last);
    EXPECT_EQ(api.playhistory()->front()->songmark(), 2);

    // The new song goes out once more, with the next history string.
    api.FetchSongs(redHeart);
    ASSERT_EQ(transport->requests.size(), 2u);
    EXPECT_TRUE(transport->requests[1].body.ends_with("&type=n&h=%7C21%3Ab"));
}

TEST_F(ServiceClient, FlushWhileLoggedOutDropsTheEarlierEntries) {
    for (int sid = 1; sid <= 20; ++sid)
        api.AddHistorySong(song(Value(sid)), 3, redHeart);
    EXPECT_TRUE(transport->requests.empty());

    const SongPtr last = song(Value(21));
    api.AddHistorySong(last, 3, redHeart);
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->requests[0].url, kPeople);
    EXPECT_EQ(transport->requests[0].body, "");
    ASSERT_EQ(historySize(api), 1u);
    EXPECT_EQ(api.playhistory()->front()->song(), last);
    EXPECT_EQ(api.GetSongHistoryMarkString(), "|21:s");
}

TEST_F(ServiceClient, AFailedFlushKeepsTheEntriesItCarried) {
    logIn();
    std::string kept;
    for (int sid = 1; sid <= 20; ++sid) {
        api.AddHistorySong(song(Value(sid)), sid == 2 ? 2 : 3, redHeart);
        if (sid > 1)
            kept += "|" + std::to_string(sid) + (sid == 2 ? ":b" : ":s");
    }
    transport->down = true;
    api.AddHistorySong(song(Value(21)), 3, redHeart);
    EXPECT_EQ(transport->requests.size(), 1u);
    // Still twenty: the oldest gave way to the new entry, the ban stays.
    EXPECT_EQ(historySize(api), 20u);
    EXPECT_EQ(api.GetSongHistoryMarkString(), kept + "|21:s");
}

TEST_F(ServiceClient, ARequestWithoutAnAnswerPutsItsHistoryBackInFront) {
    for (int sid = 1; sid <= 19; ++sid)
        api.AddHistorySong(song(Value(sid)), sid == 1 ? 2 : 3, redHeart);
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
    std::string h = "%7C1%3Ab";
    for (int sid = 2; sid <= 20; ++sid)
        h += "%7C" + std::to_string(sid) + "%3As";
    EXPECT_TRUE(transport->requests[0].body.ends_with("&h=" + h)) << transport->requests[0].body;
    EXPECT_EQ(historySize(api), 0u);

    // An answer, even a refusal, means the service had the history.
    api.AddHistorySong(song(Value(30)), 3, redHeart);
    transport->script.push_back(R"({"r":1})");
    EXPECT_FALSE(api.FetchSongs(redHeart));
    EXPECT_EQ(historySize(api), 0u);
}

TEST_F(ServiceClient, RateAndUnrateNeedALogin) {
    api.AddHistorySong(song(Value(1001)), 3, redHeart);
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
        api.ClearSongHistory();
        api.AddHistorySong(song(Value(1001)), 3, redHeart);
        transport->script.push_back(c.reply);
        EXPECT_EQ(api.UnrateSong(song(Value("2001")), channel(Value(7))), c.result);
        ASSERT_EQ(transport->requests.size(), 1u);
        EXPECT_EQ(transport->requests[0].url, kPeople);
        EXPECT_EQ(transport->requests[0].body,
                  std::string("app_name=radio_desktop_win&version=100&") + kLoginValues +
                      "&sid=2001&h=%7C1001%3As&type=u&channel=7");
        // Without an answer the report's history goes back for the next request.
        const bool answered = c.reply && *c.reply != "<html>";
        EXPECT_EQ(historySize(api), answered ? 0u : 1u);
    }
    transport->requests.clear();
    api.ClearSongHistory();
    EXPECT_TRUE(api.RateSong(song(Value("2001")), channel(Value(7))));
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_TRUE(transport->requests[0].body.ends_with("&sid=2001&h=&type=r&channel=7"));
}

TEST_F(ServiceClient, LoginSuccessThenFailureKeepsTheRecordLoggedOut) {
    transport->script.push_back(kLoginAnswer);
    EXPECT_TRUE(api.Login("ann@example.com", "pw"));
    EXPECT_TRUE(api.isLogined());
    const UserInfoPtr record = api.userinfo();
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->islogin());
    EXPECT_EQ(record->user_id(), Value("42"));
    EXPECT_EQ(record->email(), Value("ann@example.com"));
    EXPECT_EQ(record->expire(), Value(1700000000));
    EXPECT_EQ(record->token(), Value("t/k+="));
    EXPECT_EQ(record->user_name(), Value("安"));
    EXPECT_EQ(record->r(), Value(0));
    EXPECT_EQ(record->err(), Value("ok"));

    transport->script.push_back(R"({"r":1,"err":"wrong_password"})");
    EXPECT_FALSE(api.Login("ann@example.com", "bad"));
    EXPECT_FALSE(api.isLogined());
    EXPECT_EQ(api.userinfo(), record);
    EXPECT_FALSE(record->islogin());
    EXPECT_EQ(record->user_id(), Value("42"));
    EXPECT_EQ(record->token(), Value("t/k+="));
    EXPECT_EQ(record->err(), Value("wrong_password"));

    transport->requests.clear();
    api.FetchSongs(redHeart);
    ASSERT_EQ(transport->requests.size(), 1u);
    EXPECT_EQ(transport->requests[0].body,
              "app_name=radio_desktop_win&version=100&channel=-3&type=n&h=");

    // No answer at all leaves no error text behind.
    transport->script.push_back(std::nullopt);
    EXPECT_FALSE(api.Login("ann@example.com", "pw"));
    EXPECT_FALSE(record->err());

    // A new success replaces the record.
    transport->script.push_back(R"({"r":0,"user_id":"43"})");
    EXPECT_TRUE(api.Login("bob@example.com", "pw"));
    ASSERT_TRUE(api.userinfo());
    EXPECT_NE(api.userinfo(), record);
    EXPECT_EQ(api.userinfo()->user_id(), Value("43"));
    EXPECT_FALSE(api.userinfo()->token());
    EXPECT_FALSE(api.userinfo()->err());
}

// A login the service no longer takes ends with the answer that says so: the requests that
// follow go without its values.
struct LoginRefusalCase {
    const char* name;
    bool bySongList;  // else by a like's song report
    std::optional<std::string> answer;
    bool staysLoggedIn;
};

void PrintTo(const LoginRefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginRefusal : public ServiceClient,
                     public ::testing::WithParamInterface<LoginRefusalCase> {};

TEST_P(LoginRefusal, EndsTheLoginOnlyWhenTheServiceRefusesItsValues) {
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
    EXPECT_EQ(transport->requests.size(), std::size(cases));
}

TEST_F(ServiceClient, WrongRequestTypeSendsNothing) {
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
    for (const char* base : {"http://radio.test", "HTTPS://radio.test"}) {
        auto transport = answeringInOrder();
        CDoubanFMAPI api(base, transport);
        api.FetchChannels();
        ASSERT_EQ(transport->requests.size(), 1u) << base;
        EXPECT_EQ(transport->requests[0].url, std::string(base) + "/j/app/radio/channels");
    }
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
    api.now = [&] { return service->clock; };
    const auto start = service->clock;
    {
        lumo::CDoubanFMAPI::Budget budget(api, milliseconds(15000));
        lumo::CDoubanFMAPI::Budget inner(api, milliseconds(60000));  // the outermost holds
        for (int i = 0; i < 4; ++i)
            api.FetchSongs(channel(lumo::Value(1)));
    }
    // 6 s, 6 s, then what is left (3 s, not enough), then nothing is sent at all.
    EXPECT_EQ(service->timeouts, (std::vector<milliseconds>{milliseconds(15000), milliseconds(9000),
                                                            milliseconds(3000)}));
    EXPECT_EQ(service->clock - start, milliseconds(15000));

    // Without a budget each request has its own time-out again.
    api.FetchSongs(channel(lumo::Value(1)));
    EXPECT_EQ(service->timeouts.back(), lumo::CDoubanFMAPI::kRequestTimeLimit);
}

}  // namespace
