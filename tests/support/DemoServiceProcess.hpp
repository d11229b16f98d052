#pragma once

// Starts the built demo radio service on a free port with a private cache and log, and ends
// it again; for tests that talk to it over HTTP.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "tests/support/ChildProcess.hpp"

namespace lumo::test {

class DemoServiceProcess {
  public:
    // Starts the service and waits for its "listening on" line; false on failure. Its songs
    // are short ones unless `shortSongs` is false or the arguments ask for tones.
    bool start(std::vector<std::string> extraArgs = {}, bool shortSongs = true) {
        std::string binary;
        if (const char* binaryDir = std::getenv("LUMO_BINARY_DIR")) {
            binary = std::string(binaryDir) + "/tools/demo-service/lumo-demo-service";
        }
#ifdef LUMO_DEMO_SERVICE_BINARY
        if (binary.empty()) {
            binary = LUMO_DEMO_SERVICE_BINARY;
        }
#endif
        if (binary.empty()) {
            error_ = "LUMO_BINARY_DIR is not set";
            return false;
        }
        char pattern[] = "/tmp/lumo-demo-test-XXXXXX";
        if (!::mkdtemp(pattern)) {
            error_ = "no temp dir";
            return false;
        }
        dir_ = pattern;
        logPath_ = dir_ + "/requests.log";
        // The media made once for all tests, when the build provides it; a cache of the
        // test's own otherwise.
        std::string cache = dir_ + "/cache";
#ifdef LUMO_DEMO_MEDIA_CACHE
        cache = LUMO_DEMO_MEDIA_CACHE;
#endif
        const bool tones =
            std::find(extraArgs.begin(), extraArgs.end(), "--tones") != extraArgs.end();
        std::vector<std::string> args = {binary, "--cache", cache, "--log", logPath_};
        if (shortSongs && !tones)
            args.push_back("--short");
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());

        if (!process_.start(args)) {
            error_ = "cannot start " + binary;
            return false;
        }
        // A cold cache means the music is made first; that takes a few seconds at most.
        std::string line;
        switch (process_.readLine(line, std::chrono::seconds(60))) {
            case ChildProcess::Read::Line:
                break;
            case ChildProcess::Read::Ended:
                error_ = "the service ended before listening: " + line;
                return false;
            case ChildProcess::Read::TimedOut:
                error_ = "no listening line within 60 s";
                return false;
        }
        // The one line the service prints once it listens, as the scripts read it too.
        const std::string prefix = "listening on http://127.0.0.1:";
        if (line.rfind(prefix, 0) != 0) {
            error_ = "unexpected first line: " + line;
            return false;
        }
        port_ = std::stoi(line.substr(prefix.size()));
        const std::string behind = "behind it http://127.0.0.1:";
        const std::size_t at = line.find(behind);
        innerPort_ = at == std::string::npos ? port_ : std::stoi(line.substr(at + behind.size()));
        return port_ > 0 && innerPort_ > 0;
    }

    // Sends SIGTERM and waits up to timeoutMs for the exit; the exit status, or -1.
    int stop(int timeoutMs = 10'000) {
        return process_.stop(std::chrono::milliseconds(timeoutMs));
    }

    ~DemoServiceProcess() {
        process_.stop();
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }

    // A client of the service's port; with `behindTheGate`, of the server's own port, which
    // an outage does not reach (for switching faults during one).
    std::unique_ptr<httplib::Client> client(int readTimeoutSeconds = 10,
                                            bool behindTheGate = false) const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", behindTheGate ? innerPort_ : port_);
        c->set_connection_timeout(5);
        c->set_read_timeout(readTimeoutSeconds);
        c->set_write_timeout(5);
        return c;
    }

    std::vector<nlohmann::json> logLines() const {
        std::vector<nlohmann::json> lines;
        std::ifstream in(logPath_);
        std::string line;
        while (std::getline(in, line)) {
            lines.push_back(nlohmann::json::parse(line));
        }
        return lines;
    }

    std::string logText() const {
        std::ifstream in(logPath_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    int port() const {
        return port_;
    }
    const std::string& error() const {
        return error_;
    }

  private:
    ChildProcess process_;
    int port_ = 0;
    int innerPort_ = 0;
    std::string dir_, logPath_, error_;
};

}  // namespace lumo::test
