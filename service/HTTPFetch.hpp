#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace lumo {

struct HTTPGetLimits {
    long connectTimeoutMs = 5000;
    long totalTimeoutMs = 10000;
    std::size_t maxBytes = 8u << 20;
};

// A synchronous GET of an "http" or "https" address (TLS verified, a few redirects at
// most, proxies as libcurl honours them). The body of a 2xx reply, or nothing: another
// scheme, no reply, an error status, a time-out or a body over the cap.
std::optional<std::string> HTTPGet(const std::string& url, const HTTPGetLimits& limits = {});

}  // namespace lumo
