/*
 * Runs HTTPGet against a local HTTP server and checks that it yields a body only for a successful
 * reply within the limits, and an empty optional otherwise. The fixture registers its routes in
 * SetUp and then starts the server, so each test gets a fresh one. The time-out test stands
 * outside the fixture because it needs a listener that does not answer.
 */
#include <gtest/gtest.h>

#include "LoopbackServer.hpp"
#include "service/HTTPFetch.hpp"

namespace {

using namespace lumo;
using lumo::test::LoopbackServer;

class ServiceHTTPGet : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& s = server.server;
        s.Get("/cover.jpg", [](const httplib::Request&, httplib::Response& res) {
            // The length 8 counts the NUL in the middle; without it the body would stop after
            // three bytes.
            res.set_content(std::string("\xff\xd8\xff\x00jpeg", 8), "image/jpeg");
        });
        s.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'b'), "image/png");
        });
        // A chunked reply announces no length up front, so the cap has to hold while the body
        // arrives.
        s.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const std::size_t size = std::stoul(req.matches[1]);
            res.set_chunked_content_provider(
                "image/png", [size](std::size_t offset, httplib::DataSink& sink) {
                    // For size 1001 this sends ten parts of 100 bytes, then one of 1 byte at
                    // offset 1000.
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
        // The target is built when a request comes, since the URL depends on the running server's
        // port.
        s.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(server.url("/cover.jpg"));
        });
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        server.start();
    }

    LoopbackServer server;
};

TEST_F(ServiceHTTPGet, SuccessfulRepliesGiveTheirBody) {
    EXPECT_EQ(HTTPGet(server.url("/cover.jpg")), std::string("\xff\xd8\xff\x00jpeg", 8));
    EXPECT_EQ(HTTPGet(server.url("/moved")), std::string("\xff\xd8\xff\x00jpeg", 8));
}

TEST_F(ServiceHTTPGet, ErrorStatusesAndOtherSchemesGiveNothing) {
    EXPECT_FALSE(HTTPGet(server.url("/missing")));
    EXPECT_FALSE(HTTPGet(server.url("/broken")));
    EXPECT_FALSE(HTTPGet(server.url("/to-file")));
    EXPECT_FALSE(HTTPGet("file:///etc/passwd"));
    EXPECT_FALSE(HTTPGet("ftp://127.0.0.1:" + std::to_string(server.port) + "/cover.jpg"));
    EXPECT_FALSE(HTTPGet(""));
    EXPECT_FALSE(HTTPGet("http://127.0.0.1:" + std::to_string(lumo::test::refusedPort()) + "/"));
}

TEST_F(ServiceHTTPGet, BodiesOverTheCapGiveNothing) {
    HTTPGetLimits limits;
    limits.maxBytes = 1000;
    // The cap is inclusive: 1000 bytes pass and 1001 do not, whether or not the length is
    // announced.
    for (const char* route : {"/bytes/", "/chunked/"}) {
        SCOPED_TRACE(route);
        const auto atCap = HTTPGet(server.url(route + std::string("1000")), limits);
        // Stops here on an empty result, which the next line would dereference.
        ASSERT_TRUE(atCap);
        EXPECT_EQ(atCap->size(), 1000u);
        EXPECT_FALSE(HTTPGet(server.url(route + std::string("1001")), limits));
    }
}

TEST(ServiceHTTPGetFailures, SilentServerEndsInATimeOut) {
    lumo::test::SilentListener silent;
    ASSERT_GT(silent.port, 0);
    HTTPGetLimits limits;
    // Short limits keep the test to about a second or two.
    limits.connectTimeoutMs = 1000;
    limits.totalTimeoutMs = 1000;
    EXPECT_FALSE(HTTPGet("http://127.0.0.1:" + std::to_string(silent.port) + "/", limits));
}

}  // namespace
