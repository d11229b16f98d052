#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace lumo::demo {

// The service's front door on 127.0.0.1: every connection to the service's port is passed
// through to the server behind it, so that an outage can drop them all, those open and those
// that come, and then end by itself, as a network that goes away and comes back does.
class OutageGate {
  public:
    OutageGate() = default;
    OutageGate(const OutageGate&) = delete;
    OutageGate& operator=(const OutageGate&) = delete;
    ~OutageGate();

    // Listens on 127.0.0.1:port (0 picks a free port); the port, or -1.
    int bind(int port);
    // Passes connections on to 127.0.0.1:innerPort from a thread of its own until stop().
    bool start(int innerPort);
    // Safe from any thread: cuts every connection and ends the gate.
    void stop();

    // From now until `length` has passed, every connection open is cut and every new one is
    // closed as soon as it is accepted.
    void beginOutage(std::chrono::milliseconds length);
    bool inOutage() const;

  private:
    void acceptLoop();
    void pass(int client);
    void cutAll();
    int enter(int fd);  // registers a connection's socket; -1 once stopping
    void leave(int fd);

    int listener_ = -1;
    int innerPort_ = 0;
    int wake_[2] = {-1, -1};  // a pipe that ends the accept loop
    std::thread acceptor_;
    std::atomic<std::chrono::steady_clock::rep> outageEnds_{0};
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<int> open_;     // Guarded by mutex_: sockets of connections being passed on.
    int passing_ = 0;        // Guarded by mutex_: threads passing a connection on.
    bool stopping_ = false;  // Guarded by mutex_.
};

}  // namespace lumo::demo
