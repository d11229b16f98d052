#pragma once

#include <gtest/gtest.h>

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

}  // namespace lumo::test
