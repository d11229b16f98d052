#include "app/TerminationSignals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <QSocketNotifier>

namespace lumo {

namespace {

constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP};

// The pipe from the handler to the event loop: a handler may do little more than write.
int pipeEnds[2] = {-1, -1};

void noteSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    // A full pipe already holds a signal that the loop has yet to see.
    while (::write(pipeEnds[1], &byte, 1) < 0 && errno == EINTR) {
    }
    errno = saved;
}

void restoreDefaults() {
    for (int signal : kSignals)
        ::signal(signal, SIG_DFL);
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal)
    : onSignal_(std::move(onSignal)) {
    if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // The handler goes once it has run: a second Ctrl+C ends a program that does not.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signal : kSignals) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            restoreDefaults();
            return;
        }
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        char bytes[16];
        while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
        }
        if (onSignal_)
            onSignal_();
    });
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_)
        return;
    restoreDefaults();
    notifier_.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

}  // namespace lumo
