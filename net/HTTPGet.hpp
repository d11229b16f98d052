#pragma once

#include <optional>
#include <string>

#include "net/TransferLimits.hpp"

namespace lumo::net {

// What a picture download may cost.
inline TransferLimits pictureLimits() {
    TransferLimits limits;
    limits.totalTimeout = timing::kPictureDownload;
    limits.maxBytes = std::size_t{8} << 20;
    return limits;
}

// A synchronous GET of a web address (TLS verified, proxies as libcurl honours them). It
// follows a few redirects to any web address, but never from https to http. The body of a
// 2xx reply, or nothing: not a web address, no reply, a refused redirect, an error status,
// a time-out or a body over the cap.
std::optional<std::string> HTTPGet(const std::string& url,
                                   const TransferLimits& limits = pictureLimits());

}  // namespace lumo::net
