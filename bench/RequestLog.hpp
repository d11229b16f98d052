#pragma once

// Reads the demo radio service's request log (one JSON line per request, its wall time in
// ms) as it grows, so that a benchmark can time a step to the request it causes.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumo::bench {

// The wall clock in ms, as the service writes it (but with its fraction).
inline double wallMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

inline double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class RequestLog {
  public:
    explicit RequestLog(std::string path) : path_(std::move(path)) {}

    // Later waits see only the lines written from now on.
    void skipToEnd() {
        std::ifstream in(path_, std::ios::ate);
        if (in)
            offset_ = in.tellg();
    }

    // The time of the next request whose path starts with `prefix`, polled on the calling
    // thread while `pump` runs the caller's event loop; absent after `timeoutMs`.
    template <class Pump>
    std::optional<double> waitFor(const std::string& prefix, int timeoutMs, Pump pump) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::optional<double> t = scan(prefix))
                return t;
            pump();
        }
        return std::nullopt;
    }
    std::optional<double> waitFor(const std::string& prefix, int timeoutMs) {
        return waitFor(prefix, timeoutMs,
                       [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
    }

  private:
    std::optional<double> scan(const std::string& prefix) {
        std::ifstream in(path_);
        if (!in)
            return std::nullopt;
        in.seekg(offset_);
        std::string line;
        while (true) {
            const std::streamoff start = in.tellg();
            if (!std::getline(in, line) || in.eof()) {
                offset_ = start < 0 ? offset_ : start;  // a partial line is read again
                return std::nullopt;
            }
            offset_ = in.tellg();
            const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
            if (!entry.is_object())
                continue;
            if (entry.value("path", "").rfind(prefix, 0) == 0)
                return entry.value("time", 0.0);
        }
    }

    std::string path_;
    std::streamoff offset_ = 0;
};

}  // namespace lumo::bench
