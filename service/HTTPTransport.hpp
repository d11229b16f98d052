#pragma once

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
    virtual std::optional<std::string> post(const std::string& url, const std::string& body) = 0;
};

}  // namespace lumo
