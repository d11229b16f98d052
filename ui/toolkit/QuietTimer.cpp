/*
 * Runs a QuietTimer on a single-shot QTimer, where a new start replaces both the function and the
 * time still to wait.
 */
#include "ui/toolkit/QuietTimer.hpp"

#include <QTimer>

namespace lumo::tk {

namespace {

class SystemQuietTimer : public QuietTimer {
  public:
    SystemQuietTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // A copy is called, since the function may start the timer again and so replace
            // onTimeout_ while it runs.
            auto f = onTimeout_;
            if (f) {
                f();
            }
        });
    }
    void start(int milliseconds, std::function<void()> onTimeout) override {
        onTimeout_ = std::move(onTimeout);
        timer_.start(milliseconds);
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

  private:
    QTimer timer_;
    std::function<void()> onTimeout_;
};

}  // namespace

std::unique_ptr<QuietTimer> makeSystemQuietTimer() {
    return std::make_unique<SystemQuietTimer>();
}

}  // namespace lumo::tk
