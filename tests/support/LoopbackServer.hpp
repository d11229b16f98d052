#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <httplib.h>

#include "tests/support/TestAuthority.hpp"

namespace lumo::test {

// A real HTTP server on 127.0.0.1 at a free port, serving from its own thread for the
// lifetime of the object; an HTTPS one when given an authority, with the certificate it
// signed. Routes are added to `server`, and media folders served, before start().
class LoopbackServer {
  public:
    explicit LoopbackServer(const TestAuthority* authority = nullptr)
        : owned_(authority ? std::make_unique<httplib::SSLServer>(
                                 authority->certificateFile.c_str(), authority->keyFile.c_str())
                           : std::make_unique<httplib::Server>()),
          server(*owned_),
          scheme_(authority ? "https" : "http") {
        server.set_tcp_nodelay(true);
    }
    ~LoopbackServer() {
        stop();
        std::error_code ignored;
        if (!ownMediaDir_.empty())
            std::filesystem::remove_all(ownMediaDir_, ignored);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Serves the files of `folder` under "/media", with HTTP Range; without a folder, from
    // a private one made here and removed with the server. The folder is `mediaDir`.
    bool serveMedia(const std::filesystem::path& folder = {}) {
        if (folder.empty()) {
            char pattern[] = "/tmp/lumo-media-XXXXXX";
            if (!::mkdtemp(pattern))
                return false;
            ownMediaDir_ = pattern;
        }
        mediaDir = folder.empty() ? ownMediaDir_ : folder;
        return server.set_mount_point("/media", mediaDir.string());
    }

    // False when the server could not bind or did not begin to listen.
    bool start() {
        port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            return false;
        thread_ = std::thread([this] { server.listen_after_bind(); });
        // stop() only ends a loop that has begun; waiting here keeps it from missing it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return server.is_running();
    }

    void stop() {
        if (!thread_.joinable())
            return;
        server.stop();
        thread_.join();
    }

    std::string url(const std::string& path) const {
        return scheme_ + "://127.0.0.1:" + std::to_string(port) + path;
    }
    // The address of a file of the media folder.
    std::string mediaUrl(const std::string& name) const { return url("/media/" + name); }

  private:
    std::unique_ptr<httplib::Server> owned_;

  public:
    httplib::Server& server;
    int port = 0;
    std::filesystem::path mediaDir;

  private:
    std::string scheme_;
    std::filesystem::path ownMediaDir_;
    std::thread thread_;
};

// A TCP socket on 127.0.0.1 that listens and never accepts: the kernel completes the
// handshake, so a client connects and then waits for an answer that never comes.
class SilentListener {
  public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port = ntohs(addr.sin_port);
    }
    ~SilentListener() { close(); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int port = 0;

  private:
    int fd_ = -1;
};

// A port on 127.0.0.1 that was free a moment ago and has nobody listening on it.
inline int refusedPort() {
    SilentListener listener;
    const int port = listener.port;
    listener.close();
    return port;
}

}  // namespace lumo::test
