/*
 * Relays TCP connections from a loopback port to another one and can cut them on demand. bind()
 * comes first, then start(), which runs an accept thread that hands each connection to a detached
 * thread of its own. Those threads register their sockets in a shared set under the mutex, and a
 * cut shuts down the sockets in that set, which makes their owners finish and close them. stop()
 * waits until the count of relaying threads is zero, because they use this object.
 */
#include "tools/demo-service/OutageGate.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace lumo::demo {
namespace {

constexpr int kBacklog = 64;
constexpr size_t kChunk = 64 * 1024;

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    return addr;
}

// Small writes go out at once, as the server behind the gate sends them.
void noDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A send may take only part of the data, so it repeats until all is gone. MSG_NOSIGNAL turns a
// vanished peer into an error return instead of a SIGPIPE that could end the process.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

}  // namespace

OutageGate::~OutageGate() {
    stop();
}

int OutageGate::bind(int port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        return -1;
    // Allows binding again soon after a restart, while old connections on the port still linger in
    // the TIME_WAIT state.
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr = loopback(port);
    socklen_t length = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, kBacklog) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ::close(listener_);
        listener_ = -1;
        return -1;
    }
    // Read back from the socket, since with port 0 the system chooses the number.
    return ntohs(addr.sin_port);
}

bool OutageGate::start(int innerPort) {
    if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        return false;
    // Set before the thread starts, so the threads can read it without a lock.
    innerPort_ = innerPort;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void OutageGate::stop() {
    {
        std::lock_guard lock(mutex_);
        // A second call returns at once, even if the first is still waiting.
        if (stopping_)
            return;
        stopping_ = true;
    }
    if (wake_[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &byte, 1);
    }
    // The acceptor ends before the cut, so no new relaying thread can appear after it. The
    // listener and pipe are closed last, when no thread polls them any more.
    if (acceptor_.joinable())
        acceptor_.join();
    cutAll();
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return passing_ == 0; });
    lock.unlock();
    for (int& fd : {std::ref(listener_), std::ref(wake_[0]), std::ref(wake_[1])}) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void OutageGate::beginOutage(std::chrono::milliseconds length) {
    // The end time is stored before the cut, so a client that reconnects as soon as it is dropped
    // already meets the outage.
    outageEnds_ = (std::chrono::steady_clock::now() + length).time_since_epoch().count();
    cutAll();
}

bool OutageGate::inOutage() const {
    return std::chrono::steady_clock::now().time_since_epoch().count() < outageEnds_.load();
}

// Only shuts the sockets down. That wakes the relaying thread, which still owns the descriptors
// and closes them in leave().
void OutageGate::cutAll() {
    std::lock_guard lock(mutex_);
    for (const int fd : open_)
        ::shutdown(fd, SHUT_RDWR);
}

int OutageGate::enter(int fd) {
    std::lock_guard lock(mutex_);
    // Checked under the same lock as the insertion: a socket is either in the set when stop()
    // cuts, or refused here.
    if (stopping_)
        return -1;
    open_.insert(fd);
    return fd;
}

void OutageGate::leave(int fd) {
    // Out of the set before the number is given back, so that a cut never reaches a socket
    // that later gets the same number.
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    ::close(fd);
}

void OutageGate::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested before accepting, so a stop wins over waiting clients. The byte is never read, so
        // the pipe stays readable.
        if (fds[1].revents != 0)
            return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        if (inOutage()) {
            ::close(client);
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                ::close(client);
                return;
            }
            // Counted before the thread exists; otherwise stop() could see zero and let the gate
            // be destroyed while a thread is about to use it.
            ++passing_;
        }
        std::thread([this, client] {
            pass(client);
            // The lock is held through the notification, so stop() cannot return and the gate
            // cannot go away until this thread has finished with idle_.
            std::lock_guard lock(mutex_);
            --passing_;
            idle_.notify_all();
        }).detach();
    }
}

void OutageGate::pass(int client) {
    if (enter(client) < 0) {
        ::close(client);
        return;
    }
    const int inner = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(innerPort_);
    // Registered before connecting, so that a cut can reach this socket too. If registration is
    // refused, leave() still closes it, as erasing an absent entry does nothing.
    if (inner < 0 || enter(inner) < 0 ||
        ::connect(inner, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (inner >= 0)
            leave(inner);
        leave(client);
        return;
    }
    noDelay(client);
    noDelay(inner);
    char buffer[kChunk];
    // Each side's end of sending is passed on; the connection ends once both have ended, or
    // at the first error (a cut among them).
    bool clientOpen = true, innerOpen = true;
    while (clientOpen || innerOpen) {
        // A side that has finished sending is no longer polled for data, though poll still reports
        // errors and hang-ups on it. A client may thus end its request early and still receive the
        // whole reply.
        pollfd fds[2] = {{client, short(clientOpen ? POLLIN : 0), 0},
                         {inner, short(innerOpen ? POLLIN : 0), 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        bool failed = false;
        for (int side = 0; side < 2 && !failed; ++side) {
            // Hang-ups and errors also go on to recv, which reports them as 0 or -1.
            if (fds[side].revents == 0)
                continue;
            const int from = side == 0 ? client : inner, to = side == 0 ? inner : client;
            const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
            if (got > 0) {
                failed = !sendAll(to, buffer, size_t(got));
            } else if (got == 0) {
                ::shutdown(to, SHUT_WR);
                (side == 0 ? clientOpen : innerOpen) = false;
            } else if (errno != EINTR) {
                failed = true;
            }
        }
        if (failed)
            break;
    }
    leave(inner);
    leave(client);
}

}  // namespace lumo::demo
