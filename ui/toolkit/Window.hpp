#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/toolkit/Color.hpp"
#include "ui/toolkit/Geometry.hpp"
#include "ui/toolkit/View.hpp"

class QWidget;

namespace lumo::tk {

class Window;
using WindowPtr = std::shared_ptr<Window>;

// A top-level window. Its frame is the content area in screen coordinates, origin at the
// bottom left of the main screen, y up. The content view fills the window; the background
// colour (a pattern colour included, its tiles anchored at the window's bottom-left
// corner) shows wherever the views draw nothing.
class Window {
  public:
    Window();
    explicit Window(const Rect& contentRect);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Rect frame() const;
    void setFrame(const Rect& frame, bool display);
    void setTitle(const std::string& title);
    std::string title() const;
    View* contentView() const { return contentView_.get(); }

    void setBackgroundColor(const Color& color);
    Color backgroundColor() const { return backgroundColor_; }
    // A window that is not resizable keeps the size of its frame; the user cannot change it.
    void setResizable(bool resizable);
    bool isResizable() const { return resizable_; }
    // Opacity of the whole window, 0 to 1.
    void setAlphaValue(double alpha);
    double alphaValue() const { return alpha_; }

    // Shows the window, raises it and gives it the keyboard. `sender` is not used.
    void makeKeyAndOrderFront(const void* sender = nullptr);
    void orderOut(const void* sender = nullptr);
    bool isVisible() const;

    // Attaches `sheet` to this window: a window-modal dialog placed centred along the top
    // edge of this window. The window keeps the sheet alive until the sheet is closed.
    void beginSheet(WindowPtr sheet);
    Window* attachedSheet() const { return sheet_.get(); }
    Window* sheetParent() const { return sheetParent_; }
    // Removes the window from the screen; a sheet detaches from its window.
    void close();

    QWidget* widget() const { return widget_; }

    // Paints the background colour; called by the window's widget.
    void paintBackground(class QPainter& painter);
    void widgetDidResize();

  private:
    void attachContentView();

    QPointer<QWidget> widget_;
    std::unique_ptr<View> contentView_;
    Color backgroundColor_ = Color::colorWithCalibratedRed(0.93, 0.93, 0.93, 1);
    double alpha_ = 1.0;
    bool resizable_ = true;
    WindowPtr sheet_;
    Window* sheetParent_ = nullptr;
};

}  // namespace lumo::tk
