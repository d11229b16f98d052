/*
 * Checks isPlayableUrl against a table of addresses, each paired with the expected verdict and run
 * as a test of its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "player/MediaUrl.hpp"
#include "tests/support/CaseName.hpp"

namespace {

struct UrlCase {
    const char* url;
    bool playable;
};

// Printing the address as a std::string shows its text quoted and escaped, so the case with a line
// break stays on one line.
void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(c.url))
        << (c.playable ? " playable" : " not playable");
}

class MediaUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(MediaUrl, OnlyHttpAndHttpsAddressesWithAHostArePlayable) {
    EXPECT_EQ(lumo::isPlayableUrl(GetParam().url), GetParam().playable) << GetParam().url;
}

// The refused http cases each break one part: no host, a port without a host, a letter in the
// port, empty brackets, or a space or line break. The upper-case scheme shows that case is ignored
// there.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaUrl,
    ::testing::Values(
        UrlCase{"http://mr3.douban.com/201308/a.mp3", true},
        UrlCase{"HTTPS://example.com:8443/x.mp3?k=v", true},
        UrlCase{"http://127.0.0.1:5000/a.mp3", true}, UrlCase{"http://[::1]:8080/a.mp3", true},
        UrlCase{"http://user@host/a", true}, UrlCase{"file:///etc/passwd", false},
        UrlCase{"ftp://example.com/a.mp3", false}, UrlCase{"rtsp://example.com/a", false},
        UrlCase{"/local/path.mp3", false}, UrlCase{"", false}, UrlCase{"http://", false},
        UrlCase{"http:///a.mp3", false}, UrlCase{"http://:80/a.mp3", false},
        UrlCase{"http://host:8o/a.mp3", false}, UrlCase{"http://[]/a", false},
        UrlCase{"http://exa mple.com/a.mp3", false}, UrlCase{"http://example.com/a\n.mp3", false},
        UrlCase{"httpx://example.com/a", false}),
    [](const auto& info) { return lumo::test::caseName(info.param.url); });

}  // namespace
