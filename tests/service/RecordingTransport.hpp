#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "service/HTTPTransport.hpp"

namespace lumo::test {

// Records every request it is handed and answers from a script; once the script runs
// out it answers `fallback`.
class RecordingTransport : public HTTPTransport {
  public:
    struct Request {
        std::string url;
        std::string body;
        std::chrono::milliseconds timeout;
    };

    std::optional<std::string> post(const std::string& url, const std::string& body,
                                    std::chrono::milliseconds timeout) override {
        requests.push_back({url, body, timeout});
        if (script.empty())
            return fallback;
        std::optional<std::string> reply = std::move(script.front());
        script.pop_front();
        return reply;
    }

    std::vector<Request> requests;
    std::deque<std::optional<std::string>> script;
    std::optional<std::string> fallback = std::string(R"({"r":0})");
};

}  // namespace lumo::test
