#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QFont>
#include <QString>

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
    // The title as given; on Wayland, where Qt draws the title bar itself and centres a title
    // too long for it (its middle shows), the bar gets it cut at its end (titleForBar).
    void setTitle(const std::string& title);
    std::string title() const;
    // The title cut at its end to fit a title bar of that width in that font; unchanged when
    // it fits.
    static QString titleForBar(const QString& title, const QFont& font, int barWidth);
    // The font Qt's own title bar draws its title in.
    static QFont titleBarFont();
    // The name assistive technologies read for the window; empty: its title.
    void setAccessibilityLabel(const std::string& label);
    std::string accessibilityLabel() const;
    // What assistive technologies read after the window's name ("频道：私人频道").
    void setAccessibilityDescription(const std::string& description);
    std::string accessibilityDescription() const;
    View* contentView() const { return contentView_.get(); }

    void setBackgroundColor(const Color& color);
    Color backgroundColor() const { return backgroundColor_; }
    // A window that is not resizable keeps the size of its frame; the user cannot change it.
    void setResizable(bool resizable);
    bool isResizable() const { return resizable_; }
    // Opacity of the whole window, 0 to 1. A sheet is drawn opaque while it is attached, with
    // a shadow at its edges; its alpha acts when it is a window of its own.
    void setAlphaValue(double alpha);
    double alphaValue() const { return alpha_; }

    // Shows the window, raises it and gives it the keyboard. `sender` is not used.
    void makeKeyAndOrderFront(const void* sender = nullptr);
    void orderOut(const void* sender = nullptr);
    bool isVisible() const;
    // Whether the window is the active one, the one that has the keyboard.
    bool isKeyWindow() const;

    // Attaches `sheet` to this window: a panel of this window, without a frame of its own,
    // centred along its top edge. The sheet is modal to its window: while it is up, clicks,
    // wheel turns and the context menu meant for the window's own views go nowhere, Tab
    // stays among the sheet's views, Return and Escape are the sheet's, and the window takes
    // no action but the sheet's (refusesInputFrom). The window keeps the sheet alive until
    // the sheet is closed.
    void beginSheet(WindowPtr sheet);
    Window* attachedSheet() const { return sheet_.get(); }
    Window* sheetParent() const { return sheetParent_; }
    // Whether input that comes from `sender` is refused because a sheet is up: true for
    // everything but the views of the sheet itself. The sender is whatever sends an action:
    // a view, a menu entry, or null for what comes from outside the windows (the desktop's
    // media controls), which is never refused.
    bool refusesInputFrom(const void* sender) const;
    // Removes the window from the screen; a sheet detaches from its window.
    void close();

    // The view that takes the keyboard when the window (or sheet) is shown; null: none.
    void setInitialFirstResponder(View* view) { initialFirstResponder_ = view; }
    View* initialFirstResponder() const { return initialFirstResponder_; }
    // Gives the keyboard to `view`, a view of this window that takes it (an editable text
    // field, a button); in a window not shown yet it takes it once shown. Null takes the
    // keyboard from every view. False when the view is not this window's or takes none.
    bool makeFirstResponder(View* view);
    // The view of this window that has the keyboard, or null.
    View* firstResponder() const;
    // Orders the views that take the keyboard for Tab and Shift+Tab as they stand on the
    // screen: rows from the top down, each from left to right.
    void recalculateKeyViewLoop();
    // Clicks the visible button whose key equivalent is `key` ("\r", "\x1b"). False when
    // none has it.
    bool performKeyEquivalent(const std::string& key);

    QWidget* widget() const { return widget_; }

    // Paints the background colour; called by the window's widget.
    void paintBackground(class QPainter& painter);
    void widgetDidResize();

  private:
    void attachContentView();
    void applyAlpha();
    void placeSheet();
    bool ownsView(const View* view) const;

    QPointer<QWidget> widget_;
    std::unique_ptr<View> contentView_;  // ours alone; its widget is a child of ours
    Color backgroundColor_ = Color::colorWithCalibratedRed(0.93, 0.93, 0.93, 1);
    double alpha_ = 1.0;
    bool resizable_ = true;
    WindowPtr sheet_;
    Window* sheetParent_ = nullptr;
    std::string title_;                      // as given, whatever the title bar shows
    QPointer<QWidget> focusBeforeSheet_;     // where the keyboard was as the sheet came
    QPointer<QWidget> sheetBackdrop_;        // a child of ours while a sheet is up
    View* initialFirstResponder_ = nullptr;  // not owned; a view of the content view's tree
};

}  // namespace lumo::tk
