#pragma once

#include <optional>
#include <string>

#include "net/TransferLimits.hpp"

namespace lumo::net {

// What a picture download may cost.
inline TransferLimits pictureLimits() {
    TransferLimits limits;
    limits.totalTimeoutMs = 10000;
    limits.maxBytes = std::size_t{8} << 20;
    return limits;
}

// A synchronous GET of a web address (TLS verified, proxies as libcurl honours them). It
// follows a few redirects to any web address, but never from https to http. The body of a
// 2xx reply, or nothing: not a web address, no reply, a refused redirect, an error status,
// a time-out or a body over the cap.
std::optional<std::string> HTTPGet(const std::string& url,
                                   const TransferLimits& limits = pictureLimits());

// The address a stream at `url` ends at once its redirects are followed, asked with HEAD
// requests: the first address that does not redirect. Redirects go to any web address but
// never from https to http. Nothing when a redirect is refused, there are too many, or no
// reply came. Only the redirects are looked at: an error status still ends the chain.
std::optional<std::string> finalAddress(const std::string& url, const TransferLimits& limits);

}  // namespace lumo::net
