#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service/HTTPTransport.hpp"
#include "tests/support/FormDecode.hpp"

namespace lumo::test {

// The value of `key` in a form text, decoded; absent when the key is missing.
inline std::optional<std::string> formValue(const std::string& form, const std::string& key) {
    if (const auto pairs = formPairs(form)) {
        for (const auto& [name, value] : *pairs)
            if (name == key)
                return value;
    }
    return std::nullopt;
}

// The radio service in the place of its HTTP transport: records every request and answers
// the service's three addresses from scripts. In the order it looks:
//   down          no answer to anything;
//   script        answers in order, whatever the address;
//   afterScript   when set, the answer to every address once the script is out;
// and then by address: the channel list from `channels`; a login from `loginSuccess` when
// the form's password is `password`, else `loginFailure`; a song list (type "n") per
// channel from `songs`, then `freshSongsPerList` new songs when above 0, then
// `songsFallback`; a report (any other type) is recorded in `reports` and answered from
// `reportAnswers`, accepted when that is empty; with `refuseHistory`, either is refused
// while it carries a play history. Any other address gets no answer.
class FakeRadioTransport : public HTTPTransport {
  public:
    static constexpr const char* kChannelsPath = "/j/app/radio/channels";
    static constexpr const char* kLoginPath = "/j/app/login";
    static constexpr const char* kPeoplePath = "/j/app/radio/people";

    struct Request {
        std::string url;
        std::string path;  // the address without scheme and host
        std::string body;
        std::chrono::milliseconds timeout;
        std::optional<std::string> value(const std::string& key) const {
            return formValue(body, key);
        }
    };

    std::optional<std::string> post(const std::string& url, const std::string& body,
                                    std::chrono::milliseconds timeout) override {
        const std::size_t scheme = url.find("://");
        const std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
        const std::string path = slash == std::string::npos ? std::string("/") : url.substr(slash);
        requests.push_back({url, path, body, timeout});
        if (down)
            return std::nullopt;
        if (!script.empty())
            return next(script);
        if (afterScript)
            return afterScript;
        if (path == kChannelsPath)
            return channels;
        if (path == kLoginPath)
            return formValue(body, "password") == password ? loginSuccess : loginFailure;
        if (path != kPeoplePath)
            return std::nullopt;
        if (refuseHistory && !formValue(body, "h").value_or("").empty())
            return std::string(R"({"r":1,"err":"invalid_history"})");
        const std::string type = formValue(body, "type").value_or("");
        if (type == "n")
            return songList(formValue(body, "channel").value_or(""));
        reports.push_back(type);
        if (reportAnswers.empty())
            return std::string(R"({"r":0})");
        return next(reportAnswers);
    }

    // The requests for song lists, in order.
    std::vector<Request> songListRequests() const {
        std::vector<Request> found;
        for (const Request& r : requests) {
            if (r.path == kPeoplePath && r.value("type") == "n")
                found.push_back(r);
        }
        return found;
    }

    // How many requests went to `path`.
    int count(const std::string& path) const {
        int n = 0;
        for (const Request& r : requests)
            n += r.path == path;
        return n;
    }

    bool down = false;
    std::deque<std::optional<std::string>> script;
    std::optional<std::string> afterScript;

    std::optional<std::string> channels;  // unset: no answer

    std::string password = "right";
    std::string loginSuccess =
        R"({"r":0,"err":"ok","user_id":"7","expire":4102444800,"token":"tk","user_name":"u"})";
    std::string loginFailure = R"({"r":1,"err":"wrong_password"})";

    std::map<std::string, std::deque<std::optional<std::string>>> songs;  // by channel id
    bool failSongLists = false;  // every song list goes unanswered
    // Each new song has the next sid after `lastSid`, the title "Song <sid>", the address
    // "http://radio.test/<sid>.mp3", and is liked when `likedSids` says so.
    int freshSongsPerList = 0;
    int lastSid = 0;
    std::map<int, bool> likedSids;
    std::optional<std::string> songsFallback;  // unset: no answer

    // Every song list or report that carries a play history is refused.
    bool refuseHistory = false;

    std::deque<std::string> reportAnswers;
    std::vector<std::string> reports;  // the type of each report, in order

    std::vector<Request> requests;

  private:
    template <class T>
    static std::optional<std::string> next(std::deque<T>& queue) {
        std::optional<std::string> reply = std::move(queue.front());
        queue.pop_front();
        return reply;
    }

    std::optional<std::string> songList(const std::string& channel) {
        if (failSongLists)
            return std::nullopt;
        if (auto& scripted = songs[channel]; !scripted.empty())
            return next(scripted);
        if (freshSongsPerList <= 0)
            return songsFallback;
        std::string list;
        for (int i = 0; i < freshSongsPerList; ++i) {
            const int sid = ++lastSid;
            list += std::string(list.empty() ? "" : ",") + R"({"sid":")" + std::to_string(sid) +
                    R"(","title":"Song )" + std::to_string(sid) +
                    R"(","artist":"X","length":187,"like":)" + (likedSids.count(sid) ? "1" : "0") +
                    R"(,"url":"http://radio.test/)" + std::to_string(sid) + R"(.mp3"})";
        }
        return R"({"r":0,"song":[)" + list + "]}";
    }
};

}  // namespace lumo::test
