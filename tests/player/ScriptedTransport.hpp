/*
 * Stands in for the radio service's HTTP transport, giving canned replies chosen by the address's
 * path and the form fields in the body. A test fills in the reply fields first, lets the code
 * under test call post, then reads what was asked from requests or songListRequests. formValue
 * does the form parsing for both the choice of reply and the later inspection. An absent optional
 * means no reply at all, as opposed to a reply that reports an error.
 */
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service/HTTPTransport.hpp"

namespace lumo::test {

// The value of `key` in a form text, percent-decoded; absent when the key is missing.
inline std::optional<std::string> formValue(const std::string& form, const std::string& key) {
    std::size_t start = 0;
    // The bound includes size() so that an empty form is still examined as one empty pair; after
    // the last pair, start becomes size() + 1 and the loop ends.
    while (start <= form.size()) {
        std::size_t end = form.find('&', start);
        if (end == std::string::npos)
            end = form.size();
        const std::string pair = form.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        // The first match wins, and the key is compared without decoding. A key with no '='
        // matches whole and gives an empty text, not an absent one.
        if (pair.substr(0, eq) == key) {
            const std::string raw = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
            std::string text;
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // An escape needs two characters after it, otherwise the '%' is kept as it is. For
                // example, "1%2B2+3" becomes "1+2 3".
                if (raw[i] == '%' && i + 2 < raw.size()) {
                    text += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else if (raw[i] == '+') {
                    text += ' ';
                } else {
                    text += raw[i];
                }
            }
            return text;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Answers the radio service's three addresses from scripts and records every request.
// Song lists are scripted per channel id (the form's "channel" value); a script that has run
// out answers with its fallback.
class ScriptedTransport : public HTTPTransport {
  public:
    struct Request {
        std::string path;
        std::string body;
        std::optional<std::string> value(const std::string& key) const {
            return formValue(body, key);
        }
    };

    std::optional<std::string> post(const std::string& url, const std::string& body,
                                    std::chrono::milliseconds) override {
        const std::size_t scheme = url.find("://");
        const std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
        const std::string path = slash == std::string::npos ? std::string("/") : url.substr(slash);
        // Recorded before any reply is chosen, so requests to unknown paths are kept too.
        requests.push_back({path, body});
        if (path == "/j/app/radio/channels")
            return channels;
        if (path == "/j/app/login")
            return formValue(body, "password") == password ? loginSuccess : loginFailure;
        if (path == "/j/app/radio/people") {
            // Other types get a plain acknowledgement and leave the song script untouched.
            if (formValue(body, "type") != "n")
                return std::string(R"({"r":0})");
            auto& script = songs[formValue(body, "channel").value_or("")];
            if (script.empty())
                return songsFallback;
            // Each request uses up one entry. An entry may itself be absent, which plays a single
            // failed request, while later entries still follow.
            std::optional<std::string> reply = std::move(script.front());
            script.pop_front();
            return reply;
        }
        return std::nullopt;
    }

    // Returns copies, in the order sent, of just those requests that post answers from the song
    // scripts or the fallback.
    std::vector<Request> songListRequests() const {
        std::vector<Request> found;
        for (const Request& r : requests) {
            if (r.path == "/j/app/radio/people" && r.value("type") == "n")
                found.push_back(r);
        }
        return found;
    }

    std::optional<std::string> channels;
    std::map<std::string, std::deque<std::optional<std::string>>> songs;
    std::optional<std::string> songsFallback;  // no reply
    std::string password = "right";
    std::string loginSuccess =
        R"({"r":0,"err":"ok","user_id":"7","expire":1700000000,"token":"tk","user_name":"u"})";
    std::string loginFailure = R"({"r":1,"err":"wrong_password"})";
    std::vector<Request> requests;
};

}  // namespace lumo::test
