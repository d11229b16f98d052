// Any two addresses: the address rule, the origins and the redirect rule agree with one
// another, and none of them fails hard.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/WebAddress.hpp"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Two addresses, separated by the first newline.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string from = input.substr(0, newline);
    // Without a newline, `from` is the whole input and `to` is empty. The test for npos is needed
    // because npos + 1 wraps to 0, which would make `to` the whole input as well.
    const std::string to = newline == std::string::npos ? std::string() : input.substr(newline + 1);

    using namespace lumo::net;
    for (const std::string& url : {from, to}) {
        const bool web = isWebAddress(url);
        const auto origin = originOf(url);
        check(web == origin.has_value());
        // Text that is no web address has no origin, so it does not match even itself.
        check(sameOrigin(url, url) == web);
        check(mayRedirect(url, url, RedirectScope::SameOrigin) == web);
        if (origin) {
            check(origin->scheme == "http" || origin->scheme == "https");
            check(!origin->host.empty() && !origin->port.empty());
            check(isSecureWebAddress(url) == (origin->scheme == "https"));
            // The length 5 keeps the NUL in the set; without it the literal would end there and
            // NUL would go unchecked.
            check(url.find_first_of(std::string(" \n\r\t\0", 5)) == std::string::npos);
        }
    }
    const bool anywhere = mayRedirect(from, to, RedirectScope::AnyWebAddress);
    const bool within = mayRedirect(from, to, RedirectScope::SameOrigin);
    // Each check reads as "if the first holds, so must the second": what the narrow scope allows,
    // the wide one allows too.
    check(!within || anywhere);
    check(!within || sameOrigin(from, to));
    check(!anywhere || (isWebAddress(from) && isWebAddress(to)));
    // A redirect may go from http to https but not back: with `from` on https and `to` on http,
    // `anywhere` has to be false.
    check(!anywhere || !isSecureWebAddress(from) || isSecureWebAddress(to));
    return 0;
}
