/*
 * Serves the demo radio's web API, audio and covers from memory over httplib and, on command,
 * misbehaves in one chosen way so that a client can be tested against it. bind() takes a public
 * port for the gate and a loopback port for the HTTP server, builds the radio and registers the
 * routes; run() then joins the two and serves until stop(). API requests pass through logged() and
 * api(), where the current fault may delay, replace or alter the answer, while media requests go
 * to serveAudio() and serveImage(), which check the fault themselves. Handlers run on several
 * worker threads and share the fault settings, the clock offset and, under stopMutex_, the stop
 * and hold state.
 */
#include "tools/demo-service/DemoServer.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>

namespace lumo::demo {
namespace {

using nlohmann::json;

// The server refuses a longer request body before a handler sees it; the forms read here are a few
// short fields.
constexpr size_t kMaxBody = 64 * 1024;
// An upper limit on a held request, so that a forgotten hold gives its worker thread back after a
// minute.
constexpr long long kSilentHoldMs = 60'000;
// The fault route clamps delay_ms to this limit, or to the longer one below when the mode is
// outage.
constexpr int kLongestDelayMs = 120'000;
constexpr int kLongestOutageMs = 600'000;
// How much a rate-limited stream sends at a time.
constexpr size_t kPacedChunk = 4096;
// The encoders' bit rate, for a song whose length is not known.
constexpr double kBytesPerSecondAt128k = 16000.0;

// Tells the server's logger that logged() has already written the line for the request this thread
// is serving. It works because httplib runs the handler and the logger of one request on the same
// worker thread.
thread_local bool handlerLogged = false;

// The request's form fields. A form body sent without its content type is read as a form
// all the same, since clients of the radio API do not always name it.
Form formOf(const httplib::Request& req) {
    httplib::Params params = req.params;
    // httplib has already put query fields and a properly labelled form body into params. The body
    // is parsed here only when that gave nothing, so a request with query fields and an unlabelled
    // body yields just the query fields.
    if (!req.body.empty() && params.empty()) {
        httplib::detail::parse_query_text(req.body, params);
    }
    Form form;
    for (const auto& [key, value] : params) {
        // emplace leaves an existing key alone, so the first value of a repeated field wins.
        form.emplace(key, value);
    }
    return form;
}

// Returns null when the file cannot be opened; an empty file gives an empty string, not null. The
// bytes are shared so that a stream can go on reading them after its handler has returned.
std::shared_ptr<const std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return nullptr;
    }
    return std::make_shared<const std::string>(std::istreambuf_iterator<char>(in),
                                               std::istreambuf_iterator<char>());
}

// httplib leaves the status at -1 until it sends the answer, and the log line is written before
// that. The status is therefore worked out the way the server will choose it: 206 for a request
// with ranges, otherwise 200.
int statusOf(const httplib::Request& req, const httplib::Response& res) {
    if (res.status != -1) {
        return res.status;
    }
    return req.ranges.empty() ? 200 : 206;
}

// The first song's title gets a byte that is not UTF-8, the second song's length a number
// no double holds; the text stays JSON in every other respect.
std::string spoilValues(std::string body) {
    // The search relies on the compact form dump() writes, with no space after the colon. The
    // leading quote keeps "albumtitle" from matching.
    const std::string title = "\"title\":\"";
    if (const size_t at = body.find(title); at != std::string::npos)
        body.insert(at + title.size(), "\xff");
    const std::string length = "\"length\":";
    size_t at = body.find(length);
    if (at != std::string::npos)
        at = body.find(length, at + length.size());
    if (at != std::string::npos) {
        const size_t value = at + length.size();
        // The number runs up to the next comma or closing brace, so "length":48, becomes
        // "length":1e400, and the rest stays as it was. With fewer than two lengths in the body
        // nothing is replaced.
        const size_t end = body.find_first_of(",}", value);
        body.replace(value, end - value, "1e400");
    }
    return body;
}

// The one list behind both faultNames() and faultFromName(). A new fault needs a row here, or the
// fault route will answer that its mode is unknown.
const std::vector<std::pair<std::string, Fault>>& faultTable() {
    static const std::vector<std::pair<std::string, Fault>> kNames = {
        {"none", Fault::none},
        {"delay", Fault::delay},
        {"not_json", Fault::not_json},
        {"html_error", Fault::html_error},
        {"stream_404", Fault::stream_404},
        {"stream_cut", Fault::stream_cut},
        {"silent", Fault::silent},
        {"hold", Fault::hold},
        {"cover_silent", Fault::cover_silent},
        {"stream_trickle", Fault::stream_trickle},
        {"bad_values", Fault::bad_values},
        {"token_refused", Fault::token_refused},
        {"token_expiry", Fault::token_expiry},
        {"audio_delay", Fault::audio_delay},
        {"audio_rate", Fault::audio_rate},
        {"audio_large", Fault::audio_large},
        {"outage", Fault::outage},
        {"audio_expiry", Fault::audio_expiry},
        {"list_delay", Fault::list_delay},
        {"like_delay", Fault::like_delay},
        {"long_titles", Fault::long_titles},
    };
    return kNames;
}

}  // namespace

std::vector<std::string> faultNames() {
    std::vector<std::string> names;
    for (const auto& [name, fault] : faultTable())
        names.push_back(name);
    return names;
}

// Leaves fault untouched when the name is unknown, so the caller must look at the result before
// using it. Names match exactly, including case.
bool faultFromName(const std::string& name, Fault& fault) {
    const auto& kNames = faultTable();
    const auto it = std::find_if(kNames.begin(), kNames.end(),
                                 [&](const auto& entry) { return entry.first == name; });
    if (it == kNames.end()) {
        return false;
    }
    fault = it->second;
    return true;
}

RequestLog::RequestLog(const std::string& path) : file_(std::fopen(path.c_str(), "a")) {}

RequestLog::~RequestLog() {
    if (file_) {
        std::fclose(file_);
    }
}

void RequestLog::write(const httplib::Request& req, int status, const Form& form) {
    json fields = json::object();
    for (const auto& [key, value] : form) {
        // Only these two keys are masked, by name; a new field that carries a login value has to
        // be added here to stay out of the log.
        const bool secret = key == "password" || key == "token";
        fields[key] = secret ? "***" : value;
    }
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const json line = {{"time", now},
                       {"method", req.method},
                       {"path", req.path},
                       {"form", fields},
                       {"status", status}};
    // Clients can send bytes that are not UTF-8, on which a plain dump() would throw; the replace
    // handler substitutes them instead. The whole line is built before the lock is taken, so the
    // lock covers just the write and the flush and lines from different threads do not mix.
    const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
}

// Reads three files per song, named by its sid, and stops at the first song that lacks one. The
// maps then keep what was loaded so far, null entries included. serveAudio() and serveImage()
// dereference the pointers unchecked, so a store may go to a server only after this has returned
// true.
bool MediaStore::load(const DemoCatalog& catalog, const std::string& dir) {
    for (const DemoSong& song : catalog.songs) {
        audio[song.sid] = readFile(dir + "/audio/" + song.sid + ".mp3");
        mpic[song.sid] = readFile(dir + "/mpic/" + song.sid + ".jpg");
        lpic[song.sid] = readFile(dir + "/lpic/" + song.sid + ".jpg");
        if (!audio[song.sid] || !mpic[song.sid] || !lpic[song.sid]) {
            return false;
        }
    }
    return true;
}

DemoServer::DemoServer(DemoCatalog catalog, DemoAccount account, MediaStore media, RequestLog* log)
    : catalog_(std::move(catalog)),
      account_(std::move(account)),
      media_(std::move(media)),
      log_(log) {
    // Silent mode holds a worker per request, so the pool must outnumber the held requests
    // a test makes, with room left for the rest.
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_.set_tcp_nodelay(true);
    // An idle kept-alive connection occupies a worker thread while it waits for the next request,
    // so the wait is kept short.
    server_.set_keep_alive_timeout(1);
    server_.set_read_timeout(5);
    server_.set_write_timeout(5);
    server_.set_payload_max_length(kMaxBody);
}

// Returns the public port, or -1 when either port could not be had. Call it once, before run(),
// since routes and radio are made here.
int DemoServer::bind(int port, bool orAnyFree) {
    int bound = gate_.bind(port);
    // A second try with port 0 lets the system pick a port; when 0 was asked for in the first
    // place, trying again would change nothing.
    if (bound <= 0 && orAnyFree && port != 0)
        bound = gate_.bind(0);
    innerPort_ = server_.bind_to_any_port("127.0.0.1");
    if (bound <= 0 || innerPort_ <= 0) {
        return -1;
    }
    // The radio can be built only now, because the addresses it hands out contain the public port.
    // They name the gate's port rather than the inner one, so media requests take the same way in
    // as API requests.
    radio_ = std::make_unique<DemoRadio>(catalog_, account_,
                                         "http://127.0.0.1:" + std::to_string(bound));
    // setFault() may have been called before the radio existed; the policy it kept back is handed
    // over here.
    radio_->setTokenPolicy(tokenPolicy_);

    server_.Post("/j/app/radio/channels",
                 logged(api([this](const Form&) { return radio_->channels(); })));
    server_.Post(
        "/j/app/radio/people",
        logged(api([this](const Form& form) { return stampAddresses(radio_->people(form)); })));
    server_.Post("/j/app/login",
                 logged(api([this](const Form& form) { return radio_->login(form); })));
    // The /_demo routes are wrapped in logged() but not in api(), so that a test can still change
    // the mode or release requests while the API itself is silent or held.
    server_.Post(
        "/_demo/fault", logged([this](const httplib::Request& req, httplib::Response& res) {
            const Form form = formOf(req);
            Fault fault;
            auto mode = form.find("mode");
            if (mode == form.end() || !faultFromName(mode->second, fault)) {
                res.status = 400;
                res.set_content("unknown fault mode\n", "text/plain");
                return;
            }
            auto delay = form.find("delay_ms");
            auto rate = form.find("rate_percent");
            auto lifetime = form.find("lifetime_s");
            int ms = 0, percent = 100, seconds = kDefaultShortLoginSeconds;
            try {
                // Values out of range are clamped, not refused: delay_ms=500000 becomes 120000 for
                // the delay mode but stays 500000 for an outage. Text that stoi cannot read, or a
                // number too large for an int, throws and gives a 400. Since setFault() comes
                // after all the parsing, a refused request leaves the current mode as it was.
                const int longest = fault == Fault::outage ? kLongestOutageMs : kLongestDelayMs;
                ms = delay == form.end() ? 0 : std::clamp(std::stoi(delay->second), 0, longest);
                percent = rate == form.end() ? 100 : std::clamp(std::stoi(rate->second), 1, 10'000);
                if (lifetime != form.end())
                    seconds = std::clamp(std::stoi(lifetime->second), 0, 86'400);
            } catch (const std::exception&) {
                res.status = 400;
                res.set_content("bad delay_ms, rate_percent or lifetime_s\n", "text/plain");
                return;
            }
            setFault(fault, ms, percent, seconds);
            res.status = 200;
            res.set_content("{\"r\":0}", "application/json");
        }));
    // Moves the service's clock forward by advance_s seconds, so that addresses expire
    // without a wait; answers the clock.
    server_.Post(
        "/_demo/clock", logged([this](const httplib::Request& req, httplib::Response& res) {
            const Form form = formOf(req);
            auto advance = form.find("advance_s");
            long long seconds = 0;
            try {
                seconds = advance == form.end() ? 0 : std::stoll(advance->second);
            } catch (const std::exception&) {
                // Unreadable input is turned into a negative number so that the range check below
                // refuses it together with real negatives.
                seconds = -1;
            }
            if (seconds < 0 || seconds > 86'400) {
                res.status = 400;
                res.set_content("bad advance_s\n", "text/plain");
                return;
            }
            // Advances add up over calls, and no advance_s counts as 0, which just reads the
            // clock.
            clockAheadS_ += seconds;
            res.status = 200;
            res.set_content(json{{"r", 0}, {"clock_s", clockSeconds()}}.dump(), "application/json");
        }));
    // Lets every request that the hold mode keeps go on; answers how many were held.
    server_.Post(
        "/_demo/release", logged([this](const httplib::Request&, httplib::Response& res) {
            int released = 0;
            {
                std::lock_guard lock(stopMutex_);
                released = held_;
                // Raising the counter frees the requests waiting at this moment and no later ones;
                // holdUntilReleased() compares it with the value it saw on entry.
                ++releases_;
            }
            stopped_.notify_all();
            res.status = 200;
            res.set_content(json{{"r", 0}, {"released", released}}.dump(), "application/json");
        }));
    server_.Get("/_demo/held", logged([this](const httplib::Request&, httplib::Response& res) {
                    std::lock_guard lock(stopMutex_);
                    res.status = 200;
                    res.set_content(json{{"held", held_}}.dump(), "application/json");
                }));
    // Each song's samples per channel, rate, channels and pitch, for the songs of a tone
    // catalog.
    server_.Get("/_demo/media", logged([this](const httplib::Request&, httplib::Response& res) {
                    json songs = json::object();
                    for (const DemoSong& song : catalog_.songs) {
                        if (song.recipe.toneHz > 0)
                            songs[song.sid] = {{"samples", song.recipe.toneSamples},
                                               {"rate", song.recipe.rate},
                                               {"channels", song.recipe.channels},
                                               {"level", song.recipe.toneLevel},
                                               {"tone_hz", song.recipe.toneHz}};
                    }
                    res.status = 200;
                    res.set_content(json{{"songs", songs}}.dump(), "application/json");
                }));
    server_.Get("/_demo/state", logged([this](const httplib::Request&, httplib::Response& res) {
                    res.status = 200;
                    res.set_content(radio_->state().dump(), "application/json");
                }));
    server_.Get(R"(/audio/(\d+)\.mp3)",
                logged([this](const httplib::Request& req, httplib::Response& res) {
                    serveAudio(req, res);
                }));
    server_.Get(R"(/img/(mpic|lpic)/(\d+)\.jpg)",
                logged([this](const httplib::Request& req, httplib::Response& res) {
                    serveImage(req, res);
                }));
    // Requests that no route takes are logged here; routed ones were logged by their handler.
    server_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        if (!handlerLogged && log_) {
            log_->write(req, statusOf(req, res), formOf(req));
        }
        // The thread goes on to serve other requests, so the mark is cleared each time; left set,
        // it would keep the next unrouted request on this thread out of the log.
        handlerLogged = false;
    });
    return bound;
}

bool DemoServer::run() {
    // The inner server's socket was bound in bind(), so its port is already known when the gate is
    // given it. The second call blocks until stop(), and is not made if the gate fails to start.
    return gate_.start(innerPort_) && server_.listen_after_bind();
}

void DemoServer::stop() {
    {
        // Set under the mutex the waiters use; otherwise a thread that has just found stopping_
        // false but is not yet asleep could miss the notification and sleep out its full time.
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    // The same news for the content providers, which check it between writes without taking the
    // mutex.
    stoppingFlag_ = true;
    // Paused and held handlers are woken before the server is stopped, as the server finishes only
    // when its worker threads do.
    stopped_.notify_all();
    gate_.stop();
    server_.stop();
}

void DemoServer::setFault(Fault fault, int delayMs, int ratePercent, int lifetimeSeconds) {
    if (fault == Fault::outage) {
        // The outage ends by itself; whatever mode was on goes off with its start.
        fault_ = Fault::none;
        gate_.beginOutage(std::chrono::milliseconds(delayMs));
        return;
    }
    // The numbers are stored before the mode, so a handler that sees the new mode finds its
    // numbers already in place.
    delayMs_ = delayMs;
    ratePercent_ = ratePercent;
    addressLifetimeS_ = lifetimeSeconds;
    fault_ = fault;
    // Starts from the defaults, so choosing a mode other than the two token faults brings back
    // normal treatment of logins.
    TokenPolicy policy;
    policy.refuseAll = fault == Fault::token_refused;
    if (fault == Fault::token_expiry)
        policy.lifetime = std::chrono::seconds(lifetimeSeconds);
    // Once the radio exists it holds the policy, under its own lock.
    if (radio_)
        radio_->setTokenPolicy(policy);
    else
        tokenPolicy_ = policy;
}

// The playing time used to pace a stream. A tone's samples give it exactly: 355200 samples at
// 48000 Hz are 7.4 s, where whole seconds would say 7. Other songs use their known length, and
// failing that the size decides: 480000 bytes count as 30 s.
double DemoServer::secondsOf(const std::string& sid, size_t bytes) const {
    for (const DemoSong& song : catalog_.songs) {
        if (song.sid != sid)
            continue;
        if (song.recipe.toneHz > 0)
            return double(song.recipe.toneSamples) / song.recipe.rate;
        if (song.length > 0)
            return song.length;
    }
    return double(bytes) / kBytesPerSecondAt128k;
}

// Built on the steady clock, so a change of the system time cannot expire an address. Its zero
// point is arbitrary, which makes only differences between two readings meaningful.
long long DemoServer::clockSeconds() const {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count() + clockAheadS_;
}

json DemoServer::stampAddresses(json answer) const {
    if (fault_ != Fault::audio_expiry || !answer.contains("song") || !answer["song"].is_array())
        return answer;
    // The stamp starts with a question mark, so the radio's own addresses must carry no query.
    const std::string issued = "?issued=" + std::to_string(clockSeconds());
    for (json& song : answer["song"]) {
        if (song.contains("url") && song["url"].is_string())
            song["url"] = song["url"].get<std::string>() + issued;
    }
    return answer;
}

// An address stamped 5000 with a lifetime of 20 still plays at 5019 and is refused at 5020. An
// address without a stamp never expires, and one whose stamp is not a number counts as expired.
// The lifetime is read at each request, so changing it also affects addresses already handed out.
bool DemoServer::addressExpired(const httplib::Request& req) const {
    if (fault_ != Fault::audio_expiry || !req.has_param("issued"))
        return false;
    try {
        return clockSeconds() - std::stoll(req.get_param_value("issued")) >= addressLifetimeS_;
    } catch (const std::exception&) {
        return true;
    }
}

// Waits up to ms and returns true only if the service is stopping, in which case callers give up
// their work. A release also wakes this wait, but the condition sends it back to sleep.
bool DemoServer::pause(long long ms) {
    std::unique_lock lock(stopMutex_);
    return stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void DemoServer::holdUntilReleased() {
    std::unique_lock lock(stopMutex_);
    // A counter rather than a flag: a request that enters at 4 goes on when a release makes it 5,
    // while one that enters afterwards remembers 5 and waits for the next release.
    const unsigned release = releases_;
    ++held_;
    stopped_.wait_for(lock, std::chrono::milliseconds(kSilentHoldMs),
                      [&] { return stopping_ || releases_ != release; });
    --held_;
}

// The line is written once the handler returns, so a held or delayed request shows up in the log
// only after its wait. A stream is logged before its bytes go out, because its provider runs
// later.
DemoServer::Handler DemoServer::logged(Handler handler) {
    return [this, handler](const httplib::Request& req, httplib::Response& res) {
        handler(req, res);
        // Logged before the answer goes out, so that a client that has its answer finds the
        // line already written.
        if (log_) {
            log_->write(req, statusOf(req, res), formOf(req));
        }
        handlerLogged = true;
    };
}

// Wraps a function from form to JSON as a handler and applies the current fault. Modes that return
// inside the switch never call the function, so a like or skip sent then leaves the radio's state
// unchanged; the waiting modes call it after the wait, so the change takes effect only then.
DemoServer::Handler DemoServer::api(std::function<json(const Form&)> answer) {
    return [this, answer](const httplib::Request& req, httplib::Response& res) {
        switch (fault_.load()) {
            case Fault::delay:
                pause(delayMs_);
                break;
            case Fault::not_json:
                res.status = 200;
                res.set_content("this is not json", "text/plain");
                return;
            case Fault::html_error:
                res.status = 500;
                res.set_content(
                    "<!DOCTYPE html><html><head><title>500 Internal Server Error</title></head>"
                    "<body><h1>Internal Server Error</h1><p>The radio is resting.</p></body>"
                    "</html>\n",
                    "text/html; charset=utf-8");
                return;
            case Fault::silent:
                // Held until the hold runs out or the service stops, whichever comes first;
                // whatever is still connected then gets an error.
                pause(kSilentHoldMs);
                res.status = 503;
                return;
            case Fault::hold:
                holdUntilReleased();
                break;
            case Fault::list_delay:
            case Fault::like_delay: {
                const Form form = formOf(req);
                const auto type = form.find("type");
                const std::string kind = type == form.end() ? std::string() : type->second;
                // list_delay slows requests of type n, like_delay those of types r and u; other
                // types, or none, are answered at once.
                if (fault_ == Fault::list_delay ? kind == "n" : kind == "r" || kind == "u")
                    pause(delayMs_);
                break;
            }
            default:
                break;
        }
        nlohmann::json reply = answer(formOf(req));
        if (fault_ == Fault::long_titles && reply.contains("song") && reply["song"].is_array()) {
            for (auto& song : reply["song"]) {
                if (song.is_object() && song.contains("title") && song["title"].is_string())
                    song["title"] = song["title"].get<std::string>() + kLongTitleTail;
            }
        }
        std::string body = reply.dump();
        // The damage is done to the finished text because the JSON library could not write it:
        // dump() throws on a byte that is not UTF-8, and 1e400 fits no double.
        if (fault_ == Fault::bad_values)
            body = spoilValues(body);
        res.status = 200;
        res.set_content(body, "application/json; charset=utf-8");
    };
}

void DemoServer::serveAudio(const httplib::Request& req, httplib::Response& res) {
    auto it = media_.audio.find(req.matches[1]);
    if (it == media_.audio.end() || fault_ == Fault::stream_404) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    if (addressExpired(req)) {
        res.status = 403;
        res.set_content("expired\n", "text/plain");
        return;
    }
    // The provider lambdas below hold their own reference, since the server calls them after this
    // method has returned.
    const std::shared_ptr<const std::string> bytes = it->second;
    if (fault_ == Fault::audio_delay && pause(delayMs_))
        return;
    if (fault_ == Fault::audio_rate) {
        // Paced from the answer's start: at any moment no more has gone out than the rate
        // allows.
        const double bytesPerSecond =
            double(bytes->size()) / secondsOf(req.matches[1], bytes->size()) * ratePercent_ / 100.0;
        // Shared so that the provider can set it on its first call and find it again on later
        // ones; a zero time means not yet set.
        const auto start = std::make_shared<std::chrono::steady_clock::time_point>();
        res.set_header("Accept-Ranges", "bytes");
        res.set_content_provider(
            bytes->size(), "audio/mpeg",
            [this, bytes, bytesPerSecond, start](size_t offset, size_t length,
                                                 httplib::DataSink& sink) {
                // For a range request the start is moved back by the time the skipped bytes would
                // have taken. At 8000 bytes per second a range from 80000 starts 10 s in the past,
                // so its first chunk is due in 512 ms instead of after more than 10 s.
                if (start->time_since_epoch().count() == 0)
                    *start = std::chrono::steady_clock::now() -
                             std::chrono::milliseconds(long(1000.0 * offset / bytesPerSecond));
                const size_t n = std::min(length, kPacedChunk);
                const auto due = *start + std::chrono::milliseconds(
                                              long(1000.0 * double(offset + n) / bytesPerSecond));
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                    due - std::chrono::steady_clock::now());
                if (stoppingFlag_ || (wait.count() > 0 && pause(wait.count())))
                    return false;
                return sink.write(bytes->data() + offset, n);
            });
        return;
    }
    if (fault_ == Fault::stream_trickle) {
        // A good start, then too little to play on: the stream neither ends nor fails.
        res.set_content_provider(
            bytes->size(), "audio/mpeg",
            [this, bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                constexpr size_t kHead = 4096;
                if (stoppingFlag_ || offset >= bytes->size())
                    return false;
                if (offset >= kHead && pause(500))
                    return false;
                // The first 4096 bytes go out at once and then one byte every half second, while
                // the full length stays promised. A range that begins past the head trickles from
                // its first byte.
                const size_t n = offset < kHead ? std::min(length, kHead - offset) : 1;
                return sink.write(bytes->data() + offset, n);
            });
        return;
    }
    // The song must leave room for the 10-byte tag header and some padding. This also keeps the
    // unsigned subtraction below from wrapping; a larger song is served as usual.
    if (fault_ == Fault::audio_large && bytes->size() + 10 < kAudioLargeBytes) {
        // An ID3v2.4 tag of padding alone, its size in 7-bit bytes, then the song itself.
        const size_t tagBytes = kAudioLargeBytes - bytes->size() - 10;
        std::string header = {'I', 'D', '3', 4, 0, 0};
        // Four bytes of seven bits each, highest first: a size of 1000 is written as 0, 0, 7, 104,
        // as 7 * 128 + 104 = 1000. The size does not count the header itself.
        for (int shift = 21; shift >= 0; shift -= 7)
            header.push_back(char((tagBytes >> shift) & 0x7f));
        res.set_header("Accept-Ranges", "bytes");
        res.set_content_provider(
            kAudioLargeBytes, "audio/mpeg",
            [this, bytes, header, tagBytes](size_t offset, size_t length, httplib::DataSink& sink) {
                if (stoppingFlag_)
                    return false;
                static const std::string zeros(64 * 1024, '\0');
                // The answer is laid out as header, padding, song, and each call serves from the
                // one part its offset falls in, so ranges that start anywhere work too.
                const size_t songAt = header.size() + tagBytes;
                if (offset < header.size())
                    return sink.write(header.data() + offset, header.size() - offset);
                if (offset < songAt)
                    return sink.write(zeros.data(),
                                      std::min({length, songAt - offset, zeros.size()}));
                const size_t n = std::min({length, kAudioLargeBytes - offset, size_t(64 * 1024)});
                return sink.write(bytes->data() + (offset - songAt), n);
            });
        return;
    }
    const bool cut = fault_ == Fault::stream_cut;
    // In the cut mode a 480000-byte song ends after 240000 bytes although all 480000 are
    // announced, and a range that starts in the second half gets no bytes at all.
    const size_t end = cut ? bytes->size() / 2 : bytes->size();
    res.set_header("Accept-Ranges", "bytes");
    // The status stays unset so that the server answers 206 to a range request.
    res.set_content_provider(
        bytes->size(), "audio/mpeg",
        [this, bytes, end](size_t offset, size_t length, httplib::DataSink& sink) {
            if (stoppingFlag_ || offset >= end) {
                return false;  // Closes the connection before the promised length.
            }
            // Bounded pieces bring the provider back often enough to notice a stop between two
            // writes.
            const size_t n = std::min({length, end - offset, size_t(64 * 1024)});
            return sink.write(bytes->data() + offset, n);
        });
}

void DemoServer::serveImage(const httplib::Request& req, httplib::Response& res) {
    // Held like the silent API mode, but for covers alone, so the API and the audio go on working;
    // each waiting cover keeps one worker thread busy.
    if (fault_ == Fault::cover_silent) {
        pause(kSilentHoldMs);
        res.status = 503;
        return;
    }
    const auto& images = req.matches[1] == "mpic" ? media_.mpic : media_.lpic;
    auto it = images.find(req.matches[2]);
    if (it == images.end()) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    res.status = 200;
    res.set_content(*it->second, "image/jpeg");
}

}  // namespace lumo::demo
