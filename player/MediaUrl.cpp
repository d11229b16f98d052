/*
 * Takes a text apart as a web address and accepts it when it has an http or https scheme in any
 * letter case, no blanks or control characters, a host, and nothing but digits for a port.
 */
#include "player/MediaUrl.hpp"

#include <cctype>
#include <string>

namespace lumo {

bool isPlayableUrl(std::string_view url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string_view::npos)
        return false;
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https")
        return false;
    // Looks at the whole address, path and query included; bytes from 0x80 up pass.
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f)
            return false;
    }
    const std::string_view rest = url.substr(colon + 3);
    const std::size_t hostEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, hostEnd);
    // What stands before the last @ is user info: of a:80@b:81 only b:81 goes on, so that the
    // colon found below is the port's.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos || close == 1)
            return false;
        const std::string_view after = host.substr(close + 1);
        if (!after.empty() && !after.starts_with(':'))
            return false;
        port = after.empty() ? after : after.substr(1);
        host = host.substr(0, close + 1);
    } else if (const std::size_t colon2 = host.find(':'); colon2 != std::string_view::npos) {
        port = host.substr(colon2 + 1);
        host = host.substr(0, colon2);
    }
    // An empty port, as in "host:", passes.
    for (const char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return !host.empty();
}

}  // namespace lumo
