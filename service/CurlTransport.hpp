#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/TransferLimits.hpp"
#include "service/HTTPTransport.hpp"

namespace lumo {

// The default transport: a synchronous form POST on libcurl's easy interface. Only web
// addresses are opened, TLS peers and host names are verified against the system's CA
// store, and proxies are taken from the environment as libcurl does. A redirect is followed
// only within the origin the request was sent to, and only by a 307 or 308 (which keep the
// method and the form): the forms carry the password and the login token, which must never
// reach another host. Easy handles are kept and reused, so connections to the service are
// reused; a request sent while another is under way gets a handle of its own. Neither the
// body nor the reply is ever logged.
class CurlTransport : public HTTPTransport {
  public:
    explicit CurlTransport(net::TransferLimits limits = {});
    ~CurlTransport() override;
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    // The reply's body whatever the HTTP status; nothing when no reply came (refused, no
    // route, unknown host, a time-out, a TLS failure, a refused redirect or too many, a
    // body over the cap) or the address is not a web address. The request takes at most
    // the smaller of `timeout` and the configured total time-out.
    std::optional<std::string> post(const std::string& url, const std::string& body,
                                    std::chrono::milliseconds timeout) override;

    const net::TransferLimits& limits() const { return limits_; }

  private:
    struct Handle;
    std::unique_ptr<Handle> makeHandle() const;

    net::TransferLimits limits_;
    std::mutex mutex_;                           // guards idle_
    std::vector<std::unique_ptr<Handle>> idle_;  // each runs one transfer at a time
};

}  // namespace lumo
