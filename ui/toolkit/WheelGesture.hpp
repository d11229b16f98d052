#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "foundation/Scheduler.hpp"
#include "ui/toolkit/Event.hpp"

class QWheelEvent;

namespace lumo::tk {

// Where a wheel event stands in a touchpad's scroll; a mouse wheel reports none.
enum class WheelPhase {
    None,
    Began,
    Changed,
    Ended,
    Momentum,
};

// One wheel event as the window system reports it. Only the vertical part counts.
struct WheelSample {
    int angleY = 0;     // eighths of a degree; a plain wheel's notch is 120
    double pixelY = 0;  // what touchpads that scroll by pixels report instead
    WheelPhase phase = WheelPhase::None;

    static WheelSample fromQt(const QWheelEvent& event);
};

// Turns a view's wheel events into scroll events and, for views that take gestures, a
// gesture begin and end around them. A touchpad's phases make the gesture; a mouse wheel
// has none, so a burst of its turns is one gesture that ends once the wheel has rested for
// the quiet spell, timed on the toolkit's scheduler. An event without a vertical part (a
// sideways scroll or a tilted wheel) is no scroll and begins nothing; a touchpad gesture
// begins at its first vertical movement, and one that never moves vertically is none.
class WheelGesture {
  public:
    struct Handlers {
        std::function<void()> begin;
        std::function<void(double deltaY, EventPhase phase)> scroll;
        std::function<void()> end;
    };

    static constexpr int kAngleUnitsPerNotch = 120;
    // A touchpad that reports only pixels scrolls a line, as deltaY counts it, per 10.
    static constexpr double kPixelsPerLine = 10.0;
    static constexpr std::chrono::milliseconds kQuietSpell{350};

    explicit WheelGesture(Handlers handlers);
    ~WheelGesture();
    WheelGesture(const WheelGesture&) = delete;
    WheelGesture& operator=(const WheelGesture&) = delete;

    // `gestures`: whether begin and end are wanted, or scroll events only.
    void handle(const WheelSample& sample, bool gestures);

    // Whether a gesture has begun and not ended yet.
    bool inGesture() const { return begun_; }

  private:
    void beginIfNeeded();
    void endGesture();
    void handleTouchpad(const WheelSample& sample, double deltaY, bool gestures);
    void handleWheel(const WheelSample& sample, double deltaY, bool gestures);
    void restartQuietSpell();
    void stopQuietSpell();

    Handlers handlers_;
    bool begun_ = false;
    bool touchpadScroll_ = false;  // between a touchpad's begin and end phases
    int notchRemainder_ = 0;       // angle turned in this burst, short of a whole notch
    // The scheduler that runs the quiet spell's timer, kept so that the timer is stopped
    // where it was started even if the toolkit's scheduler is replaced meanwhile.
    std::shared_ptr<Scheduler> quietScheduler_;
    TimerId quietTimer_ = 0;
};

}  // namespace lumo::tk
