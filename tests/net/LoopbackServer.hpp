#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "tests/net/TestAuthority.hpp"

namespace lumo::test {

// A real HTTP server on 127.0.0.1 at a free port, serving from its own thread for the
// lifetime of the object; an HTTPS one when given an authority, with the certificate it
// signed. Routes are added to `server` before start().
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
    ~LoopbackServer() { stop(); }

    void start() {
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        thread_ = std::thread([this] { server.listen_after_bind(); });
        // stop() only ends a loop that has begun; waiting here keeps it from missing it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(server.is_running());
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

  private:
    std::unique_ptr<httplib::Server> owned_;

  public:
    httplib::Server& server;
    int port = 0;

  private:
    std::string scheme_;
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
