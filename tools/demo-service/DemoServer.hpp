#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>

#include "tools/demo-service/DemoRadio.hpp"
#include "tools/demo-service/OutageGate.hpp"

namespace lumo::demo {

// The misbehaviours tests can switch on while the service runs.
enum class Fault {
    none,
    delay,           // Answers to the web API come late.
    not_json,        // The web API answers a body that is not JSON.
    html_error,      // The web API answers 500 with an HTML page.
    stream_404,      // Audio answers 404.
    stream_cut,      // Audio stops half-way through the file.
    silent,          // The web API accepts requests and never answers them.
    hold,            // The web API holds each request until POST /_demo/release.
    cover_silent,    // Covers are accepted and never answered.
    stream_trickle,  // Audio sends its first bytes, then one byte every half second.
    bad_values,      // Playlists hold one invalid UTF-8 byte and one number past double's range.
    token_refused,   // Every token is refused as invalid; logins still succeed.
    token_expiry,    // Logins made meanwhile end lifetime_s seconds later (expire says so).
    audio_delay,     // Every audio answer waits delay_ms before its first byte.
    audio_rate,      // Audio comes at rate_percent of the song's own bit rate.
    audio_large,     // Every audio answer is kAudioLargeBytes long: an ID3v2 tag in front
                     // holds that much, as a large embedded cover would.
    outage,          // For delay_ms every connection is dropped, those open and those that
                     // come; then the service is back by itself. Its switch does not stay on.
    audio_expiry,    // Songs' addresses handed out meanwhile carry their issue time and are
                     // refused with 403 lifetime_s seconds later, as signed addresses are.
    list_delay,      // Song lists (type n: a playlist, a refill) come delay_ms late.
    like_delay,      // Likes and their taking back (types r and u) come delay_ms late.
    long_titles,     // Playlists' titles run on far past what a window shows (kLongTitleTail).
};

// What long_titles adds to every song's title.
inline constexpr const char* kLongTitleTail = "（二〇二六年冬季巡回演唱会 · 北京站现场加长版）";

// The length of every audio answer in audio_large mode: 31 MiB.
inline constexpr size_t kAudioLargeBytes = size_t{31} << 20;

// How long a login made in token_expiry mode lasts when no lifetime is given.
inline constexpr int kDefaultShortLoginSeconds = 60;

bool faultFromName(const std::string& name, Fault& fault);
// Every fault mode's name, in the order they are listed.
std::vector<std::string> faultNames();

// One JSON line per request, flushed at once; passwords and tokens are masked.
class RequestLog {
  public:
    explicit RequestLog(const std::string& path);
    ~RequestLog();
    bool ok() const { return file_ != nullptr; }
    void write(const httplib::Request& req, int status, const Form& form);

  private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

// Files served from memory: the whole catalog's media is a few tens of megabytes.
struct MediaStore {
    std::map<std::string, std::shared_ptr<const std::string>> audio, mpic, lpic;
    bool load(const DemoCatalog& catalog, const std::string& dir);
};

class DemoServer {
  public:
    DemoServer(DemoCatalog catalog, DemoAccount account, MediaStore media, RequestLog* log);

    // Binds 127.0.0.1:port (0 picks a free port) for the service, behind which the server
    // listens on a port of its own (innerPort()), reached also during an outage; returns the
    // service's port or -1. With `orAnyFree` a port that is taken gives way to a free one.
    int bind(int port, bool orAnyFree = false);
    int innerPort() const { return innerPort_; }
    // Serves until stop(); false when serving could not start.
    bool run();
    // Safe from any thread: releases held requests and ends run().
    void stop();
    // `ratePercent` is the audio_rate mode's; `lifetimeSeconds` the token_expiry mode's: how
    // long each login made meanwhile lasts.
    void setFault(Fault fault, int delayMs, int ratePercent = 100,
                  int lifetimeSeconds = kDefaultShortLoginSeconds);

  private:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    Handler logged(Handler handler);
    Handler api(std::function<nlohmann::json(const Form&)> answer);
    void serveAudio(const httplib::Request& req, httplib::Response& res);
    void serveImage(const httplib::Request& req, httplib::Response& res);
    // How long the song plays, for pacing its stream.
    double secondsOf(const std::string& sid, size_t bytes) const;
    // The service's clock in seconds, which POST /_demo/clock moves forward.
    long long clockSeconds() const;
    // In audio_expiry mode: each song's address gets its issue time.
    nlohmann::json stampAddresses(nlohmann::json answer) const;
    bool addressExpired(const httplib::Request& req) const;
    // Waits for ms milliseconds or until stop(); true when stopped.
    bool pause(long long ms);
    // Holds a request until the next release, the hold's end or stop().
    void holdUntilReleased();

    DemoCatalog catalog_;
    DemoAccount account_;
    MediaStore media_;
    RequestLog* log_;
    std::unique_ptr<DemoRadio> radio_;  // Made at bind(), once the address is known.
    httplib::Server server_;
    std::atomic<Fault> fault_{Fault::none};
    std::atomic<int> delayMs_{0};
    TokenPolicy tokenPolicy_;  // Until bind(), which hands it to the radio.
    std::atomic<int> ratePercent_{100};
    std::atomic<int> addressLifetimeS_{kDefaultShortLoginSeconds};
    std::atomic<long long> clockAheadS_{0};  // how far the clock was moved forward
    OutageGate gate_;
    int innerPort_ = -1;
    std::mutex stopMutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;  // Guarded by stopMutex_.
    unsigned releases_ = 0;  // Guarded by stopMutex_: how many times held requests were let go.
    int held_ = 0;           // Guarded by stopMutex_: requests held now.
    std::atomic<bool> stoppingFlag_{false};
};

}  // namespace lumo::demo
