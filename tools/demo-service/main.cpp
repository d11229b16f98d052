// lumo-demo-service: a radio service on 127.0.0.1 that speaks the radio web API, with music
// and covers of its own, for the demo run and for end-to-end tests.
//
//   lumo-demo-service [--port N | --prefer-port N] [--short | --tones] [--log FILE]
//                     [--cache DIR] [--config FILE] [--fault MODE]
//   lumo-demo-service --help
//
// --port 0 or no port picks a free one; --prefer-port N listens on N while it is free and
// on a free one otherwise, saying so after its line. Once listening it prints one line,
// "listening on http://127.0.0.1:PORT (behind it http://127.0.0.1:INNER)": INNER reaches the
// same server past the outage fault, for switching faults during one. --short makes songs of
// a few seconds; --tones makes each song a steady tone of 6.4 to 8.4 s that sounds to its last
// sample, one pitch per song, in the rates, channels, bit rates and two levels 12 dB apart of
// a catalogue (GET /_demo/media gives each one's samples, rate, channels, level and pitch). --log
// writes one JSON line per request. --cache holds the made audio and covers (default
// $XDG_CACHE_HOME/lumo-demo-service). --config names the account file (email=, password=).
// POST /_demo/fault mode=none|delay|not_json|html_error|stream_404|stream_cut|silent|hold|
// cover_silent|stream_trickle|bad_values|token_refused|token_expiry|audio_delay|audio_rate|
// audio_large|outage|audio_expiry|long_titles [&delay_ms=N] [&rate_percent=P] [&lifetime_s=N]
// switches faults at run time (outage: every connection dropped for N ms; audio_large: every song
// 31 MiB); in audio_expiry mode each song's address
// handed out meanwhile is refused with 403 lifetime_s seconds (60 unless given) after it was,
// by the service's clock, which POST /_demo/clock advance_s=N moves forward; in hold mode every API
// request waits for POST /_demo/release (GET /_demo/held counts them). In token_refused mode every
// token is refused as invalid; in token_expiry mode each login made meanwhile ends lifetime_s
// seconds later (60 unless given), its expire saying so. SIGINT or SIGTERM ends it with status 0.
// In list_delay mode only song lists (type n), in like_delay mode only likes and their taking
// back (types r and u), come delay_ms late.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "tools/demo-service/DemoServer.hpp"
#include "tools/demo-service/MediaCache.hpp"

#ifndef LUMO_DEMO_ACCOUNT_FILE
#define LUMO_DEMO_ACCOUNT_FILE "demo-account.conf"
#endif

namespace {

using namespace lumo::demo;

struct Options {
    int port = 0;
    bool anyFreeWhenTaken = false;  // --prefer-port
    CatalogMode mode = CatalogMode::normal;
    std::string log, cache, config = LUMO_DEMO_ACCOUNT_FILE, fault = "none";
};

// Set by the signal thread; main looks at it between the steps of starting up.
std::atomic<bool> stopAsked{false};
// The server, once it exists; the signal thread stops it.
std::atomic<DemoServer*> serving{nullptr};

constexpr const char* kUsage =
    "usage: lumo-demo-service [--port N | --prefer-port N] [--short | --tones] [--log FILE]\n"
    "                         [--cache DIR] [--config FILE] [--fault MODE]\n";

int usage(const char* message) {
    std::cerr << "lumo-demo-service: " << message << "\n" << kUsage;
    return 2;
}

int help() {
    std::cout << kUsage << "\n"
              << "A radio service on 127.0.0.1 for the lumo demo and its tests.\n\n"
                 "  --port N         listen on N (0, the default: a free port)\n"
                 "  --prefer-port N  listen on N while it is free, otherwise on a free port\n"
                 "  --short          songs of a few seconds\n"
                 "  --tones          each song a steady tone of 6.4 to 8.4 s\n"
                 "  --log FILE       one JSON line per request\n"
                 "  --cache DIR      where the made audio and covers are kept\n"
                 "  --config FILE    the account file (email=, password=)\n"
                 "  --fault MODE     the fault mode to start in (none)\n"
                 "  --help           this text\n\n"
                 "Once listening it prints \"listening on http://127.0.0.1:PORT ...\".\n"
                 "Fault modes, also switched at run time with POST /_demo/fault mode=MODE\n"
                 "[&delay_ms=N] [&rate_percent=P] [&lifetime_s=N]:\n ";
    for (const std::string& name : faultNames())
        std::cout << " " << name;
    std::cout << "\nSIGINT or SIGTERM ends it with status 0.\n";
    return 0;
}

bool readAccount(const std::string& path, DemoAccount& account) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "email") {
            account.email = value;
        } else if (key == "password") {
            account.password = value;
        }
    }
    return !account.email.empty() && !account.password.empty();
}

std::string defaultCache() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
        return std::string(xdg) + "/lumo-demo-service";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::string(home) + "/.cache/lumo-demo-service";
    }
    return "/tmp/lumo-demo-service-" + std::to_string(::getuid());
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--short") {
            options.mode = CatalogMode::short_songs;
        } else if (arg == "--tones") {
            options.mode = CatalogMode::tones;
        } else if (arg == "--help") {
            return help();
        } else if ((arg == "--port" || arg == "--prefer-port") && hasValue) {
            options.anyFreeWhenTaken = arg == "--prefer-port";
            try {
                options.port = std::stoi(argv[++i]);
            } catch (const std::exception&) {
                return usage("--port needs a number");
            }
            if (options.port < 0 || options.port > 65535) {
                return usage("--port out of range");
            }
        } else if (arg == "--log" && hasValue) {
            options.log = argv[++i];
        } else if (arg == "--cache" && hasValue) {
            options.cache = argv[++i];
        } else if (arg == "--config" && hasValue) {
            options.config = argv[++i];
        } else if (arg == "--fault" && hasValue) {
            options.fault = argv[++i];
        } else {
            return usage(("unknown or incomplete option " + arg).c_str());
        }
    }
    Fault fault;
    if (!faultFromName(options.fault, fault)) {
        return usage("unknown fault mode");
    }
    DemoAccount account;
    if (!readAccount(options.config, account)) {
        std::cerr << "lumo-demo-service: no email and password in " << options.config << "\n";
        return 1;
    }
    std::unique_ptr<RequestLog> log;
    if (!options.log.empty()) {
        log = std::make_unique<RequestLog>(options.log);
        if (!log->ok()) {
            std::cerr << "lumo-demo-service: cannot write " << options.log << "\n";
            return 1;
        }
    }

    // Signals are taken by one thread of our own, so every other thread stays out of them. A
    // stop while the media is being made cancels that; a stop while serving ends the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread([stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        stopAsked = true;
        if (DemoServer* server = serving.load()) {
            server->stop();
        } else {
            cancelMediaPreparation();
        }
        // A client that keeps a connection open must not keep the service alive.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::fflush(nullptr);
        std::_Exit(0);
    }).detach();

    DemoCatalog catalog = makeCatalog(options.mode);
    std::string error;
    const std::string mediaDir = prepareMedia(
        catalog, options.cache.empty() ? defaultCache() : options.cache, options.mode, error);
    if (mediaDir.empty() && stopAsked) {
        return 0;
    }
    MediaStore media;
    if (mediaDir.empty() || !media.load(catalog, mediaDir)) {
        std::cerr << "lumo-demo-service: " << (error.empty() ? "cannot read the media" : error)
                  << "\n";
        return 1;
    }

    DemoServer server(std::move(catalog), account, std::move(media), log.get());
    server.setFault(fault, 0);
    const int port = server.bind(options.port, options.anyFreeWhenTaken);
    if (port < 0) {
        std::cerr << "lumo-demo-service: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    serving = &server;
    if (stopAsked) {
        std::_Exit(0);  // The stop came while the server was being set up.
    }
    std::printf("listening on http://127.0.0.1:%d (behind it http://127.0.0.1:%d)", port,
                server.innerPort());
    if (options.port != 0 && port != options.port)
        std::printf(" (port %d is taken)", options.port);
    std::printf("\n");
    std::fflush(stdout);
    const bool served = server.run();
    std::fflush(nullptr);
    // A stop that came as the server began to listen ends it as cleanly as one while serving.
    std::_Exit(served || stopAsked ? 0 : 1);
}
