#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace lumo {

// Sends one form POST and waits for the reply. Replaceable so that the protocol can be
// tested without a network.
class HTTPTransport {
  public:
    virtual ~HTTPTransport() = default;
    // Posts `body` (sent byte for byte as application/x-www-form-urlencoded) to `url` and
    // returns the reply's body whatever the HTTP status, or nothing when no reply came.
    // `timeout` is the longest this one request may take in all, redirects included.
    virtual std::optional<std::string> post(const std::string& url, const std::string& body,
                                            std::chrono::milliseconds timeout) = 0;
};

}  // namespace lumo
