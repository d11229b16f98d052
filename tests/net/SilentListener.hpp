#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::test {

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
