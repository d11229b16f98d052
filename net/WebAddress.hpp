#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumo::net {

// The one rule for what this program opens: an "http" or "https" address with a host, as
// libcurl's URL parser reads it. Every address that reaches the network comes from the
// service or the command line, so nothing else is opened: no files, no other protocols,
// no text with spaces or control characters.
bool isWebAddress(std::string_view url);

// An address that paths are appended to (the radio service's base address, as given on the
// command line): a web address without a query, a fragment or credentials of its own, with
// the blanks around it and any trailing "/" taken away. Absent for anything else.
std::optional<std::string> baseAddress(std::string_view text);

// Scheme, host and port of a web address, normalised by libcurl's URL parser: the scheme
// and host in lower case, the port always given (80 or 443 when the address has none).
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin&) const = default;
};

// Absent when the address is not a web address.
std::optional<Origin> originOf(std::string_view url);

// Both are web addresses of the same scheme, host and port.
bool sameOrigin(std::string_view a, std::string_view b);

// A web address whose scheme is https.
bool isSecureWebAddress(std::string_view url);

// Which redirects a transfer may follow.
enum class RedirectScope {
    SameOrigin,     // only within the origin of the first address (requests that carry a
                    // password or a token)
    AnyWebAddress,  // any web address (streams and pictures)
};

// Whether a redirect from `from` to `to` may be followed: `to` is a web address, within
// the scope, and never from https to http, whatever the scope.
bool mayRedirect(std::string_view from, std::string_view to, RedirectScope scope);

}  // namespace lumo::net
