#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "service/HTTPTransport.hpp"

namespace lumo {

struct CurlTransportLimits {
    long connectTimeoutMs = 5000;
    // Without a cap on the whole request one silent server would freeze the window.
    long totalTimeoutMs = 15000;
    // A longer reply counts as no reply.
    std::size_t maxBytes = std::size_t{4} << 20;
    long maxRedirects = 3;
};

// The default transport: a synchronous form POST on libcurl's easy interface. Only http
// and https are opened (redirects included), TLS peers and host names are verified against
// the system's CA store, and proxies are taken from the environment as libcurl does. One
// easy handle serves every request, so connections to the service are reused. Neither the
// body nor the reply is ever logged: the login form carries the password.
class CurlTransport : public HTTPTransport {
  public:
    explicit CurlTransport(CurlTransportLimits limits = {});
    ~CurlTransport() override;
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    // The reply's body whatever the HTTP status; nothing when no reply came (refused, no
    // route, unknown host, a time-out, a TLS failure, too many redirects, a body over the
    // cap) or the address is not http or https.
    std::optional<std::string> post(const std::string& url, const std::string& body) override;

    const CurlTransportLimits& limits() const { return limits_; }

  private:
    struct Handle;
    CurlTransportLimits limits_;
    std::mutex mutex_;  // the easy handle runs one transfer at a time
    std::unique_ptr<Handle> handle_;
};

}  // namespace lumo
