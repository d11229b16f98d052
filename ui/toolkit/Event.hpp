#pragma once

#include "ui/toolkit/Geometry.hpp"

namespace lumo::tk {

class Window;

enum class EventType {
    LeftMouseDown,
    LeftMouseUp,
    ScrollWheel,
    BeginGesture,
    EndGesture,
    MouseEntered,
    MouseExited,
};

// Where a scroll event stands in a gesture: touchpads report phases, a mouse wheel none.
enum class EventPhase {
    None,
    Began,
    Changed,
    Ended,
};

// A user input event. `window` is not owned and may be null.
class Event {
  public:
    Event() = default;
    Event(EventType type, Point locationInWindow, Window* window, double deltaY = 0,
          EventPhase phase = EventPhase::None)
        : type_(type),
          location_(locationInWindow),
          window_(window),
          deltaY_(deltaY),
          phase_(phase) {}

    EventType type() const { return type_; }
    // In the window's content coordinates, y up.
    Point locationInWindow() const { return location_; }
    Window* window() const { return window_; }
    // Positive when scrolling up (away from the user), negative when scrolling down.
    double deltaY() const { return deltaY_; }
    EventPhase phase() const { return phase_; }

  private:
    EventType type_ = EventType::LeftMouseDown;
    Point location_;
    Window* window_ = nullptr;
    double deltaY_ = 0;
    EventPhase phase_ = EventPhase::None;
};

}  // namespace lumo::tk
