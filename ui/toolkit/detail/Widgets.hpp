#pragma once

// Qt widgets the toolkit's classes stand on. Not part of the toolkit's interface.

#include <QWidget>

namespace lumo::tk {

class View;
class Window;

// A widget that a view stands on; assistive technologies reach the view through it.
class ViewHost {
  public:
    virtual ~ViewHost() = default;
    virtual View* hostedView() const = 0;
};

// Lets assistive technologies see views and windows as what they are (the role, the name,
// a button's press). Must come before the first widget is made while an assistive
// technology listens: Qt keeps the interface it first made for a widget.
void installAccessibility();
// A widget with this property set is a notification to assistive technologies (Announcer).
inline constexpr const char* kNotificationProperty = "lumoNotification";

// Whether the user moves through the views with the keyboard. Qt gives the first view the
// keyboard when a window opens; focus rings wait until a key shows that someone is using
// it, and then stay for the run.
bool keyboardInUse();
void noteKeyboardInUse();

// The widget of a plain or custom-drawn view: paints through drawRect and turns Qt's
// mouse and wheel events into the view's events.
class ViewWidget : public QWidget, public ViewHost {
  public:
    explicit ViewWidget(View* view);
    View* view() const { return view_; }
    View* hostedView() const override { return view_; }
    // Counts paints, for tests of redraw requests.
    int paintCount() const { return paintCount_; }

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    View* view_;
    int paintCount_ = 0;
};

class WindowWidget : public QWidget {
  public:
    explicit WindowWidget(Window* window);
    Window* window() const { return window_; }

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    Window* window_;
};

// The Window a widget belongs to, or null.
Window* windowOfWidget(const QWidget* widget);

// Sends a mouse event in a view's widget to the view: press and release of the primary
// button become mouseDown and mouseUp.
void deliverMouse(View* view, QWidget* widget, QMouseEvent* event, bool press);

}  // namespace lumo::tk
