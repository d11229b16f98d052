#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "ui/toolkit/Event.hpp"
#include "ui/toolkit/Geometry.hpp"

class QWheelEvent;

namespace lumo::tk {

class View;
class WheelGesture;
class Window;
using ViewPtr = std::shared_ptr<View>;

// What a view is to assistive technologies (screen readers).
enum class AccessibilityRole {
    Generic,            // a plain area, as Qt presents a widget
    Button,             // pressed by the user; a press performs accessibilityPerformPress
    Image,              // a picture
    StaticText,         // text the user reads but does not edit
    ProgressIndicator,  // how far something has come, with a value in a range
};

// Where a view of the progress role stands, for assistive technologies.
struct AccessibilityRange {
    double current = 0;
    double minimum = 0;
    double maximum = 0;
};

// A rectangle of a window with its own drawing and events, standing on one QWidget.
//
// The frame is (x, y, width, height) in the superview's coordinates, origin at the bottom
// left, y upwards. A view keeps its distance from the superview's bottom edge when the
// superview changes height. Subviews are owned by their superview; a later one lies over
// earlier ones; views may reach past their superview and are clipped by it.
//
// A view's widget lives in its superview's widget and goes with it. Anyone else holds a
// view only while its superview lives: a view held past that has no widget (widget() is
// null) and shows nothing, though every call on it stays safe. A view taken out with
// removeFromSuperview has its widget back and is its holder's alone.
//
// Events that a view does not handle travel to its superview, as in a responder chain.
class View {
  public:
    explicit View(const Rect& frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    template <class T = View, class... Args>
    static std::shared_ptr<T> initWithFrame(const Rect& frame, Args&&... args) {
        return std::make_shared<T>(frame, std::forward<Args>(args)...);
    }

    Rect frame() const { return frame_; }
    void setFrame(const Rect& frame);
    // The view's own coordinates: (0, 0, width, height).
    Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }

    void addSubview(ViewPtr view);
    void removeFromSuperview();
    const std::vector<ViewPtr>& subviews() const { return subviews_; }
    View* superview() const { return superview_; }
    // The window whose content this view is part of, or null.
    Window* window() const;

    void setHidden(bool hidden);
    bool isHidden() const { return hidden_; }
    // Opacity of the view and its subviews, 0 to 1; takes effect at once.
    void setAlphaValue(double alpha);
    double alphaValue() const { return alpha_; }
    // The product of this view's alpha and its superviews'.
    double effectiveAlpha() const;

    // true asks for one drawRect in the next paint; several requests give one drawing.
    void setNeedsDisplay(bool flag);
    // Paints pending requests at once (for tests and snapshots).
    void displayIfNeeded();
    // The view and its subviews drawn now on a transparent image of the frame's size
    // times `scale` (pixels top-left first, as QImage has them).
    QImage snapshot(double scale = 1.0) const;

    // Converts a point of this view's coordinates into `view`'s (null: the window's
    // content coordinates).
    Point convertPoint(Point point, const View* toView) const;

    // Drawing hook: the current graphics context is this view, already flipped to y-up.
    virtual void drawRect(const Rect& dirtyRect);

    // Event hooks. The defaults pass the event on to the superview.
    virtual void mouseDown(const Event& event);
    virtual void mouseUp(const Event& event);
    virtual void scrollWheel(const Event& event);
    virtual void beginGestureWithEvent(const Event& event);
    virtual void endGestureWithEvent(const Event& event);
    // While the view tracks the pointer: the pointer came into the part of the frame that
    // its window shows, and left it, whatever views lie over it. Not passed on.
    virtual void mouseEntered(const Event& /*event*/) {}
    virtual void mouseExited(const Event& /*event*/) {}
    void setTracksPointer(bool tracks);

    // With true, scroll phases (touchpad) and bursts of phase-less wheel events (mouse
    // wheel) also arrive as gesture begin and end around the scroll events (WheelGesture).
    void setAcceptsTouchEvents(bool accepts) { acceptsTouchEvents_ = accepts; }
    bool acceptsTouchEvents() const { return acceptsTouchEvents_; }

    // The text shown when the pointer rests over the view; empty shows none.
    void setToolTip(const std::string& text);
    std::string toolTip() const { return toolTip_; }
    // The name assistive technologies read for the view; empty leaves the view's own.
    void setAccessibilityLabel(const std::string& label);
    std::string accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityRole(AccessibilityRole role) { accessibilityRole_ = role; }
    virtual AccessibilityRole accessibilityRole() const { return accessibilityRole_; }
    // The name read when no label is set (a label's text); empty: none.
    virtual std::string accessibilityValue() const { return {}; }
    // What an assistive technology's press on a view of the button role does. False: the
    // view has no press.
    virtual bool accessibilityPerformPress() { return false; }
    // A view of the progress role: its range and value, and the value said in words
    // ("01:05 / 03:07"). Tell assistive technologies when either changes.
    virtual std::optional<AccessibilityRange> accessibilityRange() const { return std::nullopt; }
    virtual std::string accessibilityValueDescription() const { return {}; }
    void accessibilityValueDidChange();
    // A view that takes the keyboard is reached with Tab; one of the button role is pressed
    // with Space or Return while it has the keyboard, and then shows a focus ring, once the
    // keyboard is seen in use.
    void setAcceptsFirstResponder(bool accepts);
    // Where the focus ring is drawn, in the view's own coordinates, for a view whose part
    // shown holds other views' texts; empty (the default): just inside the part shown.
    void setFocusRingRect(const Rect& rect) { focusRingRect_ = rect; }
    Rect focusRingRect() const { return focusRingRect_; }
    bool acceptsFirstResponder() const { return acceptsFirstResponder_; }

    // The Qt widget the view stands on. Its geometry follows the frame.
    QWidget* widget() const { return widget_; }

    // Called by the toolkit's widgets; not for views' own use.
    void handleQtWheel(QWheelEvent* event);
    void superviewDidResize();
    void didChangeEffectiveAlpha();

  protected:
    // For views that stand on a widget of their own kind (text fields, buttons). The view
    // takes ownership of `widget`.
    View(const Rect& frame, QWidget* widget);

    // Called after the frame changed; the default lays out subviews again.
    virtual void frameDidChange(const Rect& oldFrame);
    virtual void alphaDidChange() {}
    // The widget that assistive technologies know the view by, where it carries its name.
    virtual QWidget* accessibleWidget() const { return widget(); }

  private:
    void applyGeometry();

    Rect frame_;
    QPointer<QWidget> widget_;
    View* superview_ = nullptr;  // not owned; cleared when the superview goes away
    std::vector<ViewPtr> subviews_;
    bool hidden_ = false;
    double alpha_ = 1.0;
    bool acceptsTouchEvents_ = false;
    std::unique_ptr<WheelGesture> wheel_;  // made at the first wheel event
    Point wheelLocation_;                  // of the last wheel event, in window coordinates
    std::string toolTip_;
    std::string accessibilityLabel_;
    AccessibilityRole accessibilityRole_ = AccessibilityRole::Generic;
    bool acceptsFirstResponder_ = false;
    Rect focusRingRect_;
};

}  // namespace lumo::tk
