#pragma once

#include <functional>
#include <memory>

namespace lumo::tk {

// A one-shot timer that a view restarts on every phase-less wheel event; when it fires,
// the burst of wheel events counts as one finished gesture. Tests give a view a scripted
// timer and fire it themselves instead of waiting.
class QuietTimer {
  public:
    virtual ~QuietTimer() = default;
    // Starts the timer anew; an earlier start is forgotten.
    virtual void start(int milliseconds, std::function<void()> onTimeout) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The Qt-backed timer views use unless they are given another.
std::unique_ptr<QuietTimer> makeSystemQuietTimer();

// A timer that fires only when told to.
class ScriptedQuietTimer : public QuietTimer {
  public:
    void start(int milliseconds, std::function<void()> onTimeout) override {
        interval_ = milliseconds;
        onTimeout_ = std::move(onTimeout);
        active_ = true;
        ++starts_;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }

    // Lets the quiet spell elapse: fires if running.
    void fire() {
        if (!active_) {
            return;
        }
        active_ = false;
        auto f = onTimeout_;
        if (f) {
            f();
        }
    }
    int interval() const { return interval_; }
    int starts() const { return starts_; }

  private:
    std::function<void()> onTimeout_;
    int interval_ = 0;
    int starts_ = 0;
    bool active_ = false;
};

}  // namespace lumo::tk
