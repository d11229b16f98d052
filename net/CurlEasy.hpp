#pragma once

// libcurl pieces shared by the transports of the service and the toolkit.

#include <cstddef>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "net/TransferLimits.hpp"
#include "net/WebAddress.hpp"

namespace lumo::net::curl {

// libcurl's global set-up, done once per process whichever thread asks first.
void ensureGlobalInit();

struct ReplyBuffer {
    std::string body;
    std::size_t maxBytes = 0;
};

// Only http and https, TLS verification, no signals, no redirects of libcurl's own (see
// performFollowing), and a write callback into `reply` that aborts the transfer once the
// body passes its cap. False when libcurl refused one of them; the handle must not be used
// then.
bool applyLimits(CURL* handle, const TransferLimits& limits, ReplyBuffer* reply);

struct Reply {
    long status = 0;
    std::string url;  // the address that gave this reply, after any redirects
};

// Performs the transfer already set up on `handle` (method and body), starting at `url`
// and following at most limits.maxRedirects redirects itself, each checked by mayRedirect
// within `scope`. The time-out covers the whole chain, and each reply's body stays under
// the cap. A form keeps its method and body, so it follows only 307 and 308; a 301, 302 or
// 303 would turn it into a GET without the form, which no request of the service can
// answer, and counts as no reply. Nothing when no reply came or a redirect was refused.
// A transfer that can be given up (limits.cancelled, or the flag of the blocking call it is
// made for: foundation/BlockingWait.hpp) runs through `connections`, whose
// cache keeps its connection for the next transfer; without one, through a cache that ends
// with the transfer.
std::optional<Reply> performFollowing(CURL* handle, const std::string& url, RedirectScope scope,
                                      bool sendsForm, const TransferLimits& limits,
                                      ReplyBuffer* reply, CURLM* connections = nullptr);

}  // namespace lumo::net::curl
