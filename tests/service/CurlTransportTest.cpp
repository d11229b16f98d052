/*
 * Runs the transport, and the API client on top of it, against real HTTP servers on loopback. A
 * test posts a form, a route handler on the server's thread notes what arrived, and the test then
 * compares both the returned body and that note. The note is shared between threads, so it is read
 * and written under a mutex. The first fixture starts a fresh server for each test and covers
 * bodies, limits and form encoding; the second shares three servers to check where a redirected
 * login may go. The last tests need no HTTP server, only ports that refuse or stay silent.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "service/CDoubanFMAPI.hpp"
#include "service/CurlTransport.hpp"
#include "tests/support/LoopbackServer.hpp"

namespace {

using namespace lumo;
using lumo::test::LoopbackServer;

// 4194304 bytes, the largest reply the tests expect to get back; one byte more has to fail.
constexpr std::size_t kCap = std::size_t{4} << 20;
// Given as the caller's time-out where time is not what is tested. It is shorter than the 20
// seconds for which /hold can block and longer than the 5 seconds allowed for giving up.
constexpr std::chrono::milliseconds kAll{15000};

// What the server saw of the last request.
struct Seen {
    // Guards the fields below, which are written on the server's thread and read by the test.
    std::mutex mutex;
    std::string method;
    std::string body;
    std::string contentType;
    // Holds one value per name, so its size counts distinct names.
    std::map<std::string, std::string> params;
    // Gains one entry per request and is not reset by the handler. Two equal entries mean both
    // requests came over the same connection.
    std::vector<int> remotePorts;
};

// {"r":0,"pad":"xxx..."} padded to exactly `size` bytes.
std::string jsonOfSize(std::size_t size) {
    const std::string head = R"({"r":0,"pad":")", tail = R"("})";
    // The frame takes 14 + 2 bytes, so a size of 20 gets four x. A size below 16 would wrap
    // around, the subtraction being unsigned.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// The handlers capture the fixture and use its reply and notes. Both are declared before the
// server, so they are destroyed after it.
class ServiceTransport : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reply is looked up per request, so a test can change it between two calls without
        // registering a route again.
        auto record = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(seen.mutex);
            seen.method = req.method;
            seen.body = req.body;
            seen.contentType = req.get_header_value("Content-Type");
            // Without this, names from an earlier request would stay and spoil the counts: the
            // email and password of a login would still be there after the next fetch.
            seen.params.clear();
            for (const auto& [key, value] : req.params)
                seen.params[key] = value;
            seen.remotePorts.push_back(req.remote_port);
            res.set_content(reply, "application/json");
        };
        auto& s = server.server;
        s.Post("/echo", record);
        s.Post("/j/app/login", record);
        s.Post("/j/app/radio/people", record);
        s.Post("/j/app/radio/channels", record);
        s.Post("/error", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content(R"({"r":0,"song":[{"sid":5,"title":"x"}]})", "application/json");
        });
        s.Post("/html", [](const httplib::Request&, httplib::Response& res) {
            res.status = 502;
            res.set_content("<html>Bad gateway</html>", "text/html");
        });
        // The whole body is set at once, so its length is known before the first byte is sent.
        s.Post(R"(/sized/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(jsonOfSize(std::stoul(req.matches[1])), "application/json");
        });
        // No length is announced here, so a client learns that a body is too large only while it
        // arrives.
        s.Post(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            // The provider runs after this handler has returned, so it shares ownership of the
            // string.
            auto body = std::make_shared<std::string>(jsonOfSize(std::stoul(req.matches[1])));
            res.set_chunked_content_provider(
                "application/json", [body](std::size_t offset, httplib::DataSink& sink) {
                    // The last piece may be shorter: a body of 4194305 bytes goes out as 64 full
                    // pieces and one of a single byte.
                    const std::size_t n = std::min<std::size_t>(64 * 1024, body->size() - offset);
                    sink.write(body->data() + offset, n);
                    if (offset + n == body->size())
                        sink.done();
                    return true;
                });
        });
        // /hop/3 leads through /hop/2 and /hop/1 to /hop/0, which makes three redirects. Status
        // 307 keeps the method, which matters as the route exists for POST only.
        s.Post(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            const int left = std::stoi(req.matches[1]);
            if (left == 0) {
                res.set_content(R"({"r":0})", "application/json");
                return;
            }
            res.set_redirect(server.url("/hop/" + std::to_string(left - 1)), 307);
        });
        s.Post("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd", 307);
        });
        ASSERT_TRUE(server.start());
    }

    std::string reply = R"({"r":0})";
    Seen seen;
    LoopbackServer server;
};

TEST_F(ServiceTransport, BodyArrivesByteForByteAsAForm) {
    CurlTransport transport;
    // The length is given because a plain C string would end at the embedded zero, after three
    // bytes. The literal has nine characters, so the tenth byte is its own terminating zero.
    std::string binary("a=1\0b=\xff\r\n", 10);
    // Large enough for libcurl to consider "Expect: 100-continue", small enough for
    // cpp-httplib, which refuses form bodies over 8 KiB.
    const std::string bodies[] = {"", "app_name=radio_desktop_win&version=100", binary,
                                  std::string(8000, 'k')};
    for (const auto& body : bodies) {
        const auto answer = transport.post(server.url("/echo"), body, kAll);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, R"({"r":0})");
        // Held only to the end of this round. If it were still held during the next post, the
        // handler would wait for the lock and the post for the handler.
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.body.size(), body.size());
        // Compared as a bool, so that a failure does not print thousands of bytes.
        EXPECT_TRUE(seen.body == body);
        EXPECT_EQ(seen.contentType, "application/x-www-form-urlencoded");
    }
}

// Also a transfer that can be given up, which runs differently inside libcurl.
TEST_F(ServiceTransport, OneConnectionServesSeveralRequests) {
    // Declared outside the loop because the transport is given its address.
    const std::atomic<bool> neverCancelled{false};
    for (const std::atomic<bool>* cancelled :
         {static_cast<const std::atomic<bool>*>(nullptr), &neverCancelled}) {
        SCOPED_TRACE(cancelled ? "cancellable" : "not cancellable");
        CurlTransport transport(net::TransferLimits{.cancelled = cancelled});
        {
            std::lock_guard lock(seen.mutex);
            // The handler only appends, so the second round would otherwise find four ports
            // instead of two.
            seen.remotePorts.clear();
        }
        ASSERT_TRUE(transport.post(server.url("/echo"), "a=1", kAll));
        ASSERT_TRUE(transport.post(server.url("/echo"), "a=2", kAll));
        std::lock_guard lock(seen.mutex);
        ASSERT_EQ(seen.remotePorts.size(), 2u);
        EXPECT_EQ(seen.remotePorts[0], seen.remotePorts[1]);
    }
}

// The request is under way when it is given up: the server has it and holds its answer.
TEST_F(ServiceTransport, ARequestGivenUpEndsAtOnceWithNoReply) {
    // Shared with the server's thread, which may still be ending when the test is over.
    struct Hold {
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
    };
    auto hold = std::make_shared<Hold>();
    server.server.Post("/hold", [hold](const httplib::Request&, httplib::Response& res) {
        // The handler itself raises the flag, so the request has surely arrived before it is given
        // up.
        hold->cancelled = true;
        std::unique_lock lock(hold->mutex);
        // The predicate also covers a release that comes before the wait begins.
        hold->released.wait_for(lock, std::chrono::seconds(20), [&] { return hold->release; });
        res.set_content(R"({"r":0})", "application/json");
    });
    CurlTransport transport(net::TransferLimits{.cancelled = &hold->cancelled});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(transport.post(server.url("/hold"), "a=1", kAll));
    // A missing reply alone proves little: a transport that ignored the flag would also return
    // none, but only after 15 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    {
        std::lock_guard lock(hold->mutex);
        // Lets the handler go now; otherwise it would stay blocked for up to 20 seconds.
        hold->release = true;
    }
    hold->released.notify_all();
}

TEST_F(ServiceTransport, ErrorStatusBodiesAreStillAnswers) {
    CDoubanFMAPI api(server.url(""), std::make_shared<CurlTransport>());
    const auto raw = api.HTTPRequest(server.url("/error"), "");
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, R"({"r":0,"song":[{"sid":5,"title":"x"}]})");

    // A body that is not JSON arrives too, and decodes to no answer.
    const auto html = api.HTTPRequest(server.url("/html"), "");
    ASSERT_TRUE(html);
    EXPECT_EQ(*html, "<html>Bad gateway</html>");
}

// The prefix in the base address selects the route: the client appends its own path, so "/500"
// leads to /500/j/app/radio/people and not to the fixture's handler.
TEST_F(ServiceTransport, ClientDecodesA500WithJsonAndIgnoresAnHtmlPage) {
    reply = R"({"r":0,"song":[{"sid":5,"title":"x"}]})";
    server.server.Post("/500/j/app/radio/people",
                       [this](const httplib::Request&, httplib::Response& res) {
                           res.status = 500;
                           res.set_content(reply, "application/json");
                       });
    server.server.Post("/bad/j/app/radio/channels",
                       [](const httplib::Request&, httplib::Response& res) {
                           res.set_content("<html>not json</html>", "text/html");
                       });
    CDoubanFMAPI failing(server.url("/500"));
    const auto songs = failing.FetchSongs(nullptr);
    ASSERT_TRUE(songs);
    ASSERT_EQ(songs->size(), 1u);
    EXPECT_EQ((*songs)[0]->sid(), Value(5));

    CDoubanFMAPI html(server.url("/bad"));
    EXPECT_FALSE(html.RequestData(0));
    // A page that cannot be decoded shows up here as an empty list.
    EXPECT_TRUE(html.FetchChannels().empty());
}

TEST_F(ServiceTransport, BodiesOverFourMebibytesAreNoReply) {
    CurlTransport transport;
    for (const char* route : {"/sized/", "/chunked/"}) {
        SCOPED_TRACE(route);
        const auto atCap = transport.post(server.url(route + std::to_string(kCap)), "", kAll);
        ASSERT_TRUE(atCap);
        EXPECT_EQ(atCap->size(), kCap);
        // One byte over the limit gives no reply at all, not a shortened one.
        EXPECT_FALSE(transport.post(server.url(route + std::to_string(kCap + 1)), "", kAll));
        // The handle stays usable after an aborted transfer.
        EXPECT_TRUE(transport.post(server.url("/echo"), "a=1", kAll));
    }
}

TEST_F(ServiceTransport, RedirectsAreFollowedAFewTimesAndOnlyToHttp) {
    CurlTransport transport;
    // Three redirects still reach the answer; the fourth, in the next line, is one too many.
    EXPECT_EQ(transport.post(server.url("/hop/3"), "a=1", kAll), R"({"r":0})");
    EXPECT_FALSE(transport.post(server.url("/hop/4"), "a=1", kAll));
    EXPECT_FALSE(transport.post(server.url("/to-file"), "a=1", kAll));
}

TEST_F(ServiceTransport, OnlyHttpAndHttpsAreOpened) {
    CurlTransport transport;
    EXPECT_FALSE(transport.post("file:///etc/passwd", "", kAll));
    // The port is the running server's, so a closed port is not what makes this fail.
    EXPECT_FALSE(transport.post("ftp://127.0.0.1:" + std::to_string(server.port) + "/", "", kAll));
    EXPECT_FALSE(transport.post("", "", kAll));
}

TEST_F(ServiceTransport, ServiceFormParserReadsBackExactlyWhatWasTyped) {
    // Sent unescaped, the & would split this into two fields and the + would be read as a space.
    const std::string userName = "ann+fm&co=1@example.com";
    const std::string password = "+&=% 密码";
    // The values the client keeps from the login need escaping too, since the next fetch sends
    // them back.
    reply = R"({"r":0,"user_id":"4 2&x","expire":"4102444800","token":"t/k+=%"})";
    CDoubanFMAPI api(server.url(""));  // the default transport
    ASSERT_TRUE(api.Login(userName, password));
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.params["app_name"], "radio_desktop_win");
        EXPECT_EQ(seen.params["version"], "100");
        EXPECT_EQ(seen.params["email"], userName);
        EXPECT_EQ(seen.params["password"], password);
        // Indexing adds a missing name with an empty value, so this count only reveals extra
        // fields; a missing one fails its own comparison above.
        EXPECT_EQ(seen.params.size(), 4u);
    }

    auto sid = [](Value v) {
        auto song = std::make_shared<CSong>();
        song->setSid(std::move(v));
        return song;
    };
    auto channel = std::make_shared<CChannel>();
    channel->setChannel_id(Value("-3"));
    // The second argument ends up as a letter in the history field: 3 becomes s and 2 becomes b.
    // With one number and one string as sid, the result is "|1001:s|1002:b", in the order added.
    api.AddHistorySong(sid(Value(1001)), 3, channel);
    api.AddHistorySong(sid(Value("1002")), 2, channel);
    reply = R"({"r":0,"song":[]})";
    ASSERT_TRUE(api.FetchSongs(channel));
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.params["user_id"], "4 2&x");
    EXPECT_EQ(seen.params["expire"], "4102444800");
    EXPECT_EQ(seen.params["token"], "t/k+=%");
    EXPECT_EQ(seen.params["channel"], "-3");
    EXPECT_EQ(seen.params["type"], "n");
    EXPECT_EQ(seen.params["h"], "|1001:s|1002:b");
    // Two fields name the application, three come from the login, and channel, type and h make
    // eight. Email and password are not sent again.
    EXPECT_EQ(seen.params.size(), 8u);
}

// The service, another origin that a hostile service redirects to, and the service over
// https with a certificate from the test's own authority.
class ServiceRedirects : public ::testing::Test {
  protected:
    // Runs once for the suite. The authority must exist before the secure server, which is built
    // with it.
    static void SetUpTestSuite() {
        authority_ = new lumo::test::TestAuthority;
        ASSERT_TRUE(authority_->ok) << "openssl could not make the test's authority";
        service_ = new LoopbackServer;
        elsewhere_ = new LoopbackServer;
        secure_ = new LoopbackServer(authority_);
        for (LoopbackServer* server : {service_, elsewhere_, secure_}) {
            server->server.Post(
                "/j/app/login", [](const httplib::Request& req, httplib::Response& res) {
                    {
                        std::lock_guard lock(seenMutex_);
                        seen_.push_back(req.get_header_value("Host") + " " + req.body);
                    }
                    res.set_content(R"({"r":0,"user_id":"1","token":"t","expire":"9"})",
                                    "application/json");
                });
            // /to/<status>/<server>/<path>: a redirect with that status to that server.
            server->server.Post(
                R"(/to/(\d+)/(\w+)(/.*))", [](const httplib::Request& req, httplib::Response& res) {
                    // Names other than the first two lead to the secure server.
                    LoopbackServer* target = req.matches[2] == "service"     ? service_
                                             : req.matches[2] == "elsewhere" ? elsewhere_
                                                                             : secure_;
                    // The path may itself begin with /to/, which chains redirects. The target's
                    // address is built per request, when all three servers have started.
                    res.set_redirect(target->url(req.matches[3]), std::stoi(req.matches[1]));
                });
        }
        ASSERT_TRUE(service_->start());
        ASSERT_TRUE(elsewhere_->start());
        ASSERT_TRUE(secure_->start());
    }
    static void TearDownTestSuite() {
        // Deleted in reverse order of creation. Pointers left null by a set-up that stopped early
        // do no harm here.
        delete secure_;
        delete elsewhere_;
        delete service_;
        delete authority_;
    }
    // Also called in the middle of tests, to forget the requests of an earlier step.
    void SetUp() override {
        std::lock_guard lock(seenMutex_);
        seen_.clear();
    }

    // Returns a copy, so the caller compares without holding the lock.
    static std::vector<std::string> seen() {
        std::lock_guard lock(seenMutex_);
        return seen_;
    }
    static std::string host(const LoopbackServer* server) {
        return "127.0.0.1:" + std::to_string(server->port);
    }
    static net::TransferLimits trusting() {
        net::TransferLimits limits;
        limits.certificateAuthorityFile = authority_->caFile;
        return limits;
    }

    static inline lumo::test::TestAuthority* authority_ = nullptr;
    static inline LoopbackServer* service_ = nullptr;
    static inline LoopbackServer* elsewhere_ = nullptr;
    static inline LoopbackServer* secure_ = nullptr;
    static inline std::mutex seenMutex_;
    static inline std::vector<std::string> seen_;
};

TEST_F(ServiceRedirects, ALoginIsNeverSentToAnotherOrigin) {
    const std::string form = "email=ann%40x.cn&password=secret";
    for (const char* status : {"301", "302", "303", "307", "308"}) {
        SCOPED_TRACE(status);
        CurlTransport transport;
        EXPECT_FALSE(transport.post(
            service_->url("/to/" + std::string(status) + "/elsewhere/j/app/login"), form, kAll));
        // The missing reply could also follow a form already sent on; the empty list shows that
        // none arrived.
        EXPECT_TRUE(seen().empty());
    }

    // Through the client: a hostile service sends the login on with a 307.
    CDoubanFMAPI api(service_->url("/to/307/elsewhere"));
    // The client appends its login path to the base address, which gives
    // /to/307/elsewhere/j/app/login.
    EXPECT_FALSE(api.Login("ann@x.cn", "secret"));
    EXPECT_FALSE(api.isLogined());
    EXPECT_TRUE(seen().empty());
}

TEST_F(ServiceRedirects, WithinTheOriginOnly307And308AreFollowedWithTheForm) {
    CurlTransport transport;
    for (const char* status : {"307", "308"}) {
        SCOPED_TRACE(status);
        SetUp();
        EXPECT_EQ(transport.post(service_->url("/to/" + std::string(status) +
                                               "/service/to/307/service/j/app/login"),
                                 "a=1", kAll),
                  R"({"r":0,"user_id":"1","token":"t","expire":"9"})");
        // Two redirects were followed, yet there is one entry, since only the login route records.
        EXPECT_EQ(seen(), std::vector<std::string>{host(service_) + " a=1"});
    }
    // A redirect that would drop the form is no answer, also within the origin.
    for (const char* status : {"301", "302", "303"}) {
        SCOPED_TRACE(status);
        SetUp();
        EXPECT_FALSE(transport.post(
            service_->url("/to/" + std::string(status) + "/service/j/app/login"), "a=1", kAll));
        EXPECT_TRUE(seen().empty());
    }
    CDoubanFMAPI api(service_->url("/to/308/service"));
    EXPECT_TRUE(api.Login("ann@x.cn", "secret"));
}

TEST_F(ServiceRedirects, HttpsStaysHttpsAndIsVerified) {
    CurlTransport transport(trusting());
    EXPECT_TRUE(transport.post(secure_->url("/to/307/secure/j/app/login"), "a=1", kAll));
    EXPECT_EQ(seen(), std::vector<std::string>{host(secure_) + " a=1"});
    SetUp();
    EXPECT_FALSE(transport.post(secure_->url("/to/307/service/j/app/login"), "a=1", kAll));
    // Moving up to https is refused as well: scheme and port differ, so it is another origin.
    EXPECT_FALSE(transport.post(service_->url("/to/307/secure/j/app/login"), "a=1", kAll));
    EXPECT_TRUE(seen().empty());

    // Without the test's authority the certificate is not trusted.
    CurlTransport systemStore;
    // Asks for the login directly, so no redirect rule can be the cause of the failure.
    EXPECT_FALSE(systemStore.post(secure_->url("/j/app/login"), "a=1", kAll));
    EXPECT_TRUE(seen().empty());
}

TEST(ServiceTransportFailures, RefusedPortIsNoReply) {
    CurlTransport transport;
    const int port = lumo::test::refusedPort();
    ASSERT_GT(port, 0);
    EXPECT_FALSE(transport.post("http://127.0.0.1:" + std::to_string(port) + "/", "a=1", kAll));
}

TEST(ServiceTransportFailures, TheCallersTimeOutCapsTheConfiguredOne) {
    lumo::test::SilentListener silent;
    ASSERT_GT(silent.port, 0);
    // Both configured limits lie well above the 10 seconds checked below, so an earlier end must
    // come from the caller's 300 milliseconds.
    CurlTransport transport(net::TransferLimits{.connectTimeout = std::chrono::seconds(20),
                                                .totalTimeout = std::chrono::seconds(20)});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(transport.post("http://127.0.0.1:" + std::to_string(silent.port) + "/", "a=1",
                                std::chrono::milliseconds(300)));
    const auto waited = std::chrono::steady_clock::now() - started;
    // Shows that the transport did wait; 50 milliseconds are left as slack.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(10));
    // To libcurl a time-out of zero means no limit, so a zero passed straight on could wait
    // forever. Here it has to end with no reply.
    EXPECT_FALSE(transport.post("http://127.0.0.1:" + std::to_string(silent.port) + "/", "a=1",
                                std::chrono::milliseconds(0)));
}

TEST(ServiceTransportFailures, SilentServerEndsInATimeOut) {
    lumo::test::SilentListener silent;
    ASSERT_GT(silent.port, 0);
    // The reverse case: the configured second is shorter than the caller's 15 and has to win.
    CurlTransport transport(net::TransferLimits{.connectTimeout = std::chrono::seconds(1),
                                                .totalTimeout = std::chrono::seconds(1)});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        transport.post("http://127.0.0.1:" + std::to_string(silent.port) + "/", "a=1", kAll));
    // The wait ends through the time-out, not through the connection being dropped.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
}

}  // namespace
