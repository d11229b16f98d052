#include <gtest/gtest.h>

#include "net/HTTPGet.hpp"
#include "tests/support/LoopbackServer.hpp"

namespace {

using namespace lumo;
using lumo::test::LoopbackServer;
using lumo::test::TestAuthority;

const std::string kCover("\xff\xd8\xff\x00jpeg", 8);

// Serves the same picture routes on one server; `elsewhere` is another origin to redirect to.
void addPictureRoutes(LoopbackServer& self, LoopbackServer* elsewhere) {
    auto& s = self.server;
    s.Get("/cover.jpg", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kCover, "image/jpeg");
    });
    s.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::string(std::stoul(req.matches[1]), 'b'), "image/png");
    });
    s.Get(R"(/hop/(\d+))", [&self](const httplib::Request& req, httplib::Response& res) {
        const int left = std::stoi(req.matches[1]);
        res.set_redirect(self.url(left == 0 ? "/cover.jpg" : "/hop/" + std::to_string(left - 1)),
                         left % 2 ? 301 : 307);
    });
    s.Get(R"(/away/(.*))", [elsewhere](const httplib::Request& req, httplib::Response& res) {
        res.set_redirect(elsewhere->url("/" + req.matches[1].str()), 302);
    });
    s.Get("/relative", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("cover.jpg", 303);
    });
    s.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const std::size_t size = std::stoul(req.matches[1]);
        res.set_chunked_content_provider(
            "image/png", [size](std::size_t offset, httplib::DataSink& sink) {
                const std::string part(std::min<std::size_t>(100, size - offset), 'c');
                sink.write(part.data(), part.size());
                if (offset + part.size() == size)
                    sink.done();
                return true;
            });
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    s.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("oops", "text/plain");
    });
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
    });
}

// One http origin, a second http origin it redirects to, and an https origin whose
// certificate only the test's own authority vouches for.
class NetHTTPGet : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        authority_ = new TestAuthority;
        ASSERT_TRUE(authority_->ok) << "openssl could not make the test's authority";
        one_ = new LoopbackServer;
        other_ = new LoopbackServer;
        secure_ = new LoopbackServer(authority_);
        addPictureRoutes(*one_, other_);
        addPictureRoutes(*other_, one_);
        addPictureRoutes(*secure_, one_);
        secure_->server.Get("/secure-hop", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(secure_->url("/cover.jpg"), 301);
        });
        silent_ = new lumo::test::SilentListener;
        one_->server.Get("/to-silent", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://127.0.0.1:" + std::to_string(silent_->port) + "/", 302);
        });
        ASSERT_TRUE(one_->start());
        ASSERT_TRUE(other_->start());
        ASSERT_TRUE(secure_->start());
    }
    static void TearDownTestSuite() {
        delete secure_;
        delete other_;
        delete one_;
        delete silent_;
        delete authority_;
    }

    static net::TransferLimits trusting() {
        net::TransferLimits limits = net::pictureLimits();
        limits.certificateAuthorityFile = authority_->caFile;
        return limits;
    }

    static inline TestAuthority* authority_ = nullptr;
    static inline LoopbackServer* one_ = nullptr;
    static inline LoopbackServer* other_ = nullptr;
    static inline LoopbackServer* secure_ = nullptr;
    static inline lumo::test::SilentListener* silent_ = nullptr;
};

TEST_F(NetHTTPGet, SuccessfulRepliesGiveTheirBody) {
    EXPECT_EQ(net::HTTPGet(one_->url("/cover.jpg")), kCover);
    EXPECT_EQ(net::HTTPGet(one_->url("/relative")), kCover);
    EXPECT_EQ(net::HTTPGet(secure_->url("/cover.jpg"), trusting()), kCover);
}

TEST_F(NetHTTPGet, RedirectsGoAnywhereButNeverFromHttpsToHttp) {
    EXPECT_EQ(net::HTTPGet(one_->url("/hop/2")), kCover);  // three redirects
    EXPECT_FALSE(net::HTTPGet(one_->url("/hop/3")));
    EXPECT_EQ(net::HTTPGet(one_->url("/away/cover.jpg")), kCover);
    EXPECT_EQ(net::HTTPGet(one_->url("/away/away/cover.jpg")), kCover);
    EXPECT_EQ(net::HTTPGet(secure_->url("/secure-hop"), trusting()), kCover);
    EXPECT_FALSE(net::HTTPGet(secure_->url("/away/cover.jpg"), trusting()));
    EXPECT_FALSE(net::HTTPGet(one_->url("/to-file")));
}

TEST_F(NetHTTPGet, TlsIsVerifiedAgainstTheSystemStoreUnlessToldOtherwise) {
    EXPECT_FALSE(net::HTTPGet(secure_->url("/cover.jpg")));
    // The certificate is for 127.0.0.1, not for this name.
    net::TransferLimits limits = trusting();
    EXPECT_FALSE(net::HTTPGet(
        "https://localhost.localdomain:" + std::to_string(secure_->port) + "/cover.jpg", limits));
}

TEST_F(NetHTTPGet, ErrorStatusesAndOtherSchemesGiveNothing) {
    EXPECT_FALSE(net::HTTPGet(one_->url("/missing")));
    EXPECT_FALSE(net::HTTPGet(one_->url("/broken")));
    EXPECT_FALSE(net::HTTPGet("file:///etc/passwd"));
    EXPECT_FALSE(net::HTTPGet("ftp://127.0.0.1:" + std::to_string(one_->port) + "/cover.jpg"));
    EXPECT_FALSE(net::HTTPGet(""));
    EXPECT_FALSE(
        net::HTTPGet("http://127.0.0.1:" + std::to_string(lumo::test::refusedPort()) + "/"));
}

TEST_F(NetHTTPGet, BodiesOverTheCapGiveNothingAlsoAfterARedirect) {
    net::TransferLimits limits;
    limits.maxBytes = 1000;
    for (const char* route : {"/bytes/", "/chunked/", "/away/bytes/"}) {
        SCOPED_TRACE(route);
        const auto atCap = net::HTTPGet(one_->url(route + std::string("1000")), limits);
        ASSERT_TRUE(atCap);
        EXPECT_EQ(atCap->size(), 1000u);
        EXPECT_FALSE(net::HTTPGet(one_->url(route + std::string("1001")), limits));
    }
}

TEST_F(NetHTTPGet, SilentServerEndsInATimeOutAlsoAfterARedirect) {
    ASSERT_GT(silent_->port, 0);
    const std::string address = "http://127.0.0.1:" + std::to_string(silent_->port) + "/";
    net::TransferLimits limits;
    limits.connectTimeout = std::chrono::milliseconds(1000);
    limits.totalTimeout = std::chrono::milliseconds(1000);
    for (const std::string& url : {address, one_->url("/to-silent")}) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(net::HTTPGet(url, limits)) << url;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << url;
    }
}

}  // namespace
