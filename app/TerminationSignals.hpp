#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace lumo {

// Turns SIGINT, SIGTERM and SIGHUP (Ctrl+C in a terminal, a kill, the end of a session)
// into a call of `onSignal` on the main thread's event loop, also while the program waits
// for the service, so that the program ends as its own quit ends it. The same signal sent a
// second time ends the program as it would have without this. One at a time per process.
class TerminationSignals {
  public:
    explicit TerminationSignals(std::function<void()> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the signals could not be taken; they then end the program as before.
    bool isListening() const { return notifier_ != nullptr; }

  private:
    std::function<void()> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace lumo
