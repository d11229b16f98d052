#pragma once

#include <optional>

#include "ui/toolkit/Geometry.hpp"

namespace lumo::tk {

// A display. Frames are in points, y up, with the main screen's origin at (0, 0).
class Screen {
  public:
    // The screen with the keyboard focus (the primary screen), or nothing without one.
    static std::optional<Screen> mainScreen();

    Rect frame() const { return frame_; }
    Rect visibleFrame() const { return visibleFrame_; }
    double backingScaleFactor() const { return scale_; }

  private:
    Rect frame_;
    Rect visibleFrame_;
    double scale_ = 1.0;
};

// Height of the main screen in points, used to turn y-up screen frames into Qt's; 0
// without a screen.
double mainScreenHeight();

}  // namespace lumo::tk
