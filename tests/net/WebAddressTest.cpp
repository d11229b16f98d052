#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/WebAddress.hpp"

namespace {

using namespace lumo::net;

struct AddressCase {
    const char* url;
    bool web;
};

class WebAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(WebAddress, OnlyHttpAndHttpsAddressesWithAHostAreOpened) {
    EXPECT_EQ(isWebAddress(GetParam().url), GetParam().web) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WebAddress,
    ::testing::Values(
        AddressCase{"http://mr3.douban.com/201308/a.mp3", true},
        AddressCase{"HTTPS://example.com:8443/x.mp3?k=v", true},
        AddressCase{"https://www.douban.com", true},
        AddressCase{"http://127.0.0.1:5000/a.mp3", true},
        AddressCase{"http://[::1]:8080/a.mp3", true}, AddressCase{"http://user@host/a", true},
        AddressCase{"http://img3.douban.com/lpic/s1.jpg#x", true},
        AddressCase{"file:///etc/passwd", false}, AddressCase{"FILE:///etc/passwd", false},
        AddressCase{"ftp://example.com/a.mp3", false}, AddressCase{"rtsp://example.com/a", false},
        AddressCase{"gopher://example.com/", false}, AddressCase{"data:image/png;base64,AA", false},
        AddressCase{"/local/path.mp3", false}, AddressCase{"example.com/a.mp3", false},
        AddressCase{"", false}, AddressCase{"http://", false}, AddressCase{"https://", false},
        AddressCase{"http:///a.mp3", false}, AddressCase{"http:/example.com/a", false},
        AddressCase{"http:example.com", false}, AddressCase{"http://:80/a.mp3", false},
        AddressCase{"http://host:8o/a.mp3", false}, AddressCase{"http://host:99999/a", false},
        AddressCase{"http://[]/a", false}, AddressCase{"http://exa mple.com/a.mp3", false},
        AddressCase{"http://example.com/a b.mp3", false},
        AddressCase{"http://example.com/a\n.mp3", false},
        AddressCase{"httpx://example.com/a", false}, AddressCase{" http://example.com/", false}));

TEST(WebAddressText, ANulByteIsNeverCutAway) {
    EXPECT_FALSE(isWebAddress(std::string("http://example.com/a\0file:///etc", 32)));
}

// What the radio's base address may be: the API's paths are appended to it.
TEST(WebBaseAddress, IsAWebAddressWithNothingThePathsWouldFollow) {
    const struct {
        const char* text;
        std::optional<std::string> base;
    } cases[] = {
        {"https://www.douban.com", "https://www.douban.com"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"  http://radio.test/api//  ", "http://radio.test/api"},
        {"HTTP://Radio.Test", "HTTP://Radio.Test"},
        {"http://radio.test/?", std::nullopt},
        {"http://radio.test/?k=v", std::nullopt},
        {"http://radio.test/#top", std::nullopt},
        {"http://user@radio.test/", std::nullopt},
        {"http://user:secret@radio.test/", std::nullopt},
        {"ftp://127.0.0.1/", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"127.0.0.1:8080", std::nullopt},
        {"http://", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(baseAddress(c.text), c.base) << "\"" << c.text << "\"";
}

TEST(WebOrigin, SchemeHostAndPortAreNormalised) {
    const auto origin = originOf("HTTPS://WWW.Douban.com/j/app/login");
    ASSERT_TRUE(origin);
    EXPECT_EQ(*origin, (Origin{"https", "www.douban.com", "443"}));
    EXPECT_EQ(originOf("http://127.0.0.1:8080/x"), (Origin{"http", "127.0.0.1", "8080"}));
    EXPECT_FALSE(originOf("file:///etc/passwd"));

    EXPECT_TRUE(sameOrigin("http://a.test/x", "HTTP://A.TEST:80/y?z"));
    EXPECT_TRUE(sameOrigin("https://a.test/x", "https://a.test:443/"));
    EXPECT_FALSE(sameOrigin("http://a.test/x", "https://a.test/x"));
    EXPECT_FALSE(sameOrigin("http://a.test/x", "http://a.test:8080/x"));
    EXPECT_FALSE(sameOrigin("http://a.test/x", "http://b.test/x"));
    EXPECT_FALSE(sameOrigin("http://a.test.evil/x", "http://a.test/x"));
    EXPECT_FALSE(sameOrigin("file:///a", "file:///a"));
}

TEST(WebRedirects, NeverFromHttpsToHttpAndCredentialsStayWithTheirOrigin) {
    struct Case {
        const char* from;
        const char* to;
        bool sameOrigin;
        bool anyAddress;
    };
    const Case cases[] = {
        {"http://a.test/x", "http://a.test/y", true, true},
        {"https://a.test/x", "https://a.test:443/y", true, true},
        {"http://a.test/x", "https://a.test/x", false, true},
        {"http://a.test/x", "http://b.test/x", false, true},
        {"https://a.test/x", "https://b.test/x", false, true},
        {"https://a.test/x", "http://a.test/x", false, false},
        {"https://a.test/x", "http://b.test/x", false, false},
        {"HTTPS://a.test/x", "Http://a.test/x", false, false},
        {"http://a.test/x", "file:///etc/passwd", false, false},
        {"http://a.test/x", "ftp://a.test/x", false, false},
        {"file:///a", "http://a.test/", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mayRedirect(c.from, c.to, RedirectScope::SameOrigin), c.sameOrigin)
            << c.from << " -> " << c.to;
        EXPECT_EQ(mayRedirect(c.from, c.to, RedirectScope::AnyWebAddress), c.anyAddress)
            << c.from << " -> " << c.to;
    }
    EXPECT_TRUE(isSecureWebAddress("HTTPS://a.test/"));
    EXPECT_FALSE(isSecureWebAddress("http://a.test/"));
    EXPECT_FALSE(isSecureWebAddress("https://"));
}

}  // namespace
