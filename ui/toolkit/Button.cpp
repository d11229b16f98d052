/*
 * Shows a button through a Qt push button, which either paints itself when bordered or has its
 * image, highlight disc, focus ring and pressed shade painted here. The Button holds the state;
 * the widget keeps a pointer back to it and reads that state at paint time. Setters that affect
 * Qt's own appearance store their value first and then copy it across in updateWidget(). Mouse
 * clicks, Return or Enter, and screen reader presses meet in performClick(), which decides whether
 * the action is sent.
 */
#include "ui/toolkit/Button.hpp"

#include <algorithm>

#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/GraphicsContext.hpp"
#include "ui/toolkit/detail/Widgets.hpp"

namespace lumo::tk {

namespace {

// An image button's backdrop while the pointer is over it or it has the keyboard: a soft
// light disc behind the image, which shows on dark and light backgrounds alike.
constexpr QColor kBackdropColor(255, 255, 255, 56);
// The ring while the button has the keyboard: a white line inside a dark one.
constexpr QColor kFocusRingColor(255, 255, 255, 240);
constexpr double kFocusRingWidth = 1.5;
constexpr QColor kFocusRingOuterColor(0, 0, 0, 150);
constexpr double kFocusRingOuterWidth = 2.5;
// The shade laid over the image's paint while the button is held down.
constexpr QColor kPressedShade(0, 0, 0, 110);
// How much of a disabled image button's image shows.
constexpr double kDisabledOpacity = 0.35;

class ButtonWidget : public QPushButton, public ViewHost {
  public:
    View* hostedView() const override { return button_; }
    explicit ButtonWidget(Button* button) : button_(button) {
        // Focus comes by tabbing and not by clicking, so using the mouse leaves the keyboard where
        // it was.
        setFocusPolicy(Qt::TabFocus);
        QObject::connect(this, &QPushButton::clicked, [this] { button_->performClick(); });
    }
    bool isHovered() const { return hovered_; }

  protected:
    // Return or Enter presses the button that has the focus. Space does not: it pauses
    // wherever the keyboard is, so that a pause never bans a song.
    void keyPressEvent(QKeyEvent* event) override {
        // Enter on the keypad carries KeypadModifier, which is masked out. With Ctrl, Shift or
        // another modifier the key goes on to Qt's handling instead.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            click();
            return;
        }
        if (event->key() == Qt::Key_Space) {
            // Ignoring the event lets it travel on to the parent widget; Qt's own handler would
            // press the button.
            event->ignore();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        // The release is passed on too, since Qt clicks a button that is down when Space is
        // released.
        if (event->key() == Qt::Key_Space) {
            event->ignore();
            return;
        }
        QPushButton::keyReleaseEvent(event);
    }

    bool event(QEvent* event) override {
        // Runs before the key is dispatched. showsFocus() depends on this state, so the ring may
        // have to appear although the focus has not moved: hence the repaint.
        if (event->type() == QEvent::KeyPress && !keyboardInUse()) {
            noteKeyboardInUse();
            update();
        }
        return QPushButton::event(event);
    }

    void enterEvent(QEnterEvent* event) override {
        hovered_ = true;
        update();
        QPushButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        hovered_ = false;
        update();
        QPushButton::leaveEvent(event);
    }

    void paintEvent(QPaintEvent* event) override {
        if (button_->isBordered()) {
            QPushButton::paintEvent(event);
            return;
        }
        ImagePtr image = button_->image();
        if (!image) {
            return;
        }
        QPainter painter(this);
        // The opacity stays on the painter, so it dims the backdrop, ring and pressed shade along
        // with the image.
        painter.setOpacity(button_->effectiveAlpha() *
                           (button_->isEnabled() ? 1.0 : kDisabledOpacity));
        const bool highlights =
            button_->isEnabled() && (button_->highlightsBy() & ContentsCellMask);
        // Backdrop and ring come before the image so that they lie beneath it, and before the flip
        // because disc() is in Qt's top-left coordinates.
        if (highlights && hovered_)
            paintBackdrop(painter);
        if (showsFocus())
            paintFocusRing(painter);
        // drawInRect() draws into the current context and does nothing without one.
        GraphicsContextScope scope(&painter, height());
        const Rect bounds = button_->bounds();
        const Size s = image->size();
        // Like an image cell: scaled down proportionally to fit, never up, and centred.
        double scale = 1.0;
        // A 200 x 100 image in 50 x 50 bounds gets min(0.25, 0.5) = 0.25, so it is drawn 50 x 25
        // at (0, 12.5).
        if (s.width > bounds.width || s.height > bounds.height) {
            scale = std::min(bounds.width / s.width, bounds.height / s.height);
        }
        const double w = s.width * scale;
        const double h = s.height * scale;
        const Rect dst{(bounds.width - w) / 2, (bounds.height - h) / 2, w, h};
        image->drawInRect(dst);
        if (highlights && isDown()) {
            // Darkens only where the image has paint.
            QImage shade(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
            shade.setDevicePixelRatio(devicePixelRatioF());
            shade.fill(Qt::transparent);
            {
                // The block ends this painter and pops its context before the bitmap is drawn
                // below.
                QPainter sp(&shade);
                GraphicsContextScope inner(&sp, height());
                image->drawInRect(dst);
                sp.resetTransform();
                sp.setCompositionMode(QPainter::CompositionMode_SourceIn);
                sp.fillRect(shade.rect(), kPressedShade);
            }
            // The bitmap is already upright, so the flip is undone before drawing it.
            painter.resetTransform();
            painter.drawImage(QPointF(0, 0), shade);
        }
    }

  private:
    bool showsFocus() const { return keyboardInUse() && hasFocus(); }

    // The largest centred circle that fits: a 60 x 40 widget gives a side of 40 at (10, 0).
    QRectF disc() const {
        const double side = std::min(width(), height());
        return {(width() - side) / 2, (height() - side) / 2, side, side};
    }

    void paintBackdrop(QPainter& painter) const {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kBackdropColor);
        painter.drawEllipse(disc());
        painter.restore();
    }

    // Unlike the hover's soft disc, a ring: white inside a dark line, on any cover.
    void paintFocusRing(QPainter& painter) const {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        // Qt centres a pen on the outline, so insetting by half its width keeps the line inside
        // the disc.
        const double outer = kFocusRingOuterWidth / 2;
        painter.setPen(QPen(kFocusRingOuterColor, kFocusRingOuterWidth));
        painter.drawEllipse(disc().adjusted(outer, outer, -outer, -outer));
        // 2.5 - 0.75 = 1.75, so the white line covers 1.0 to 2.5 points in from the edge and
        // leaves the outer 1.0 dark.
        const double inner = kFocusRingOuterWidth - kFocusRingWidth / 2;
        painter.setPen(QPen(kFocusRingColor, kFocusRingWidth));
        painter.drawEllipse(disc().adjusted(inner, inner, -inner, -inner));
        painter.restore();
    }

    Button* button_;
    bool hovered_ = false;  // between the pointer's enter and leave
};

}  // namespace

void ButtonCell::setHighlightsBy(int mask) {
    button_->setHighlightsBy(mask);
}

int ButtonCell::highlightsBy() const {
    return button_->highlightsBy();
}

// The widget is created before the Button's own members are initialised, so its constructor may
// store the pointer but must not read through it.
Button::Button(const Rect& frame) : View(frame, new ButtonWidget(this)) {
    setAccessibilityRole(AccessibilityRole::Button);
    updateWidget();
}

std::string Button::accessibilityValue() const {
    return bordered_ ? title_ : std::string();
}

bool Button::accessibilityPerformPress() {
    performClick();
    return true;
}

Button::~Button() = default;

void Button::setImage(ImagePtr image) {
    image_ = std::move(image);
    updateWidget();
}

void Button::setTitle(const std::string& title) {
    title_ = title;
    updateWidget();
}

void Button::setBordered(bool bordered) {
    bordered_ = bordered;
    updateWidget();
}

void Button::setBezelStyle(int style) {
    bezelStyle_ = style;
    updateWidget();
}

void Button::highlight(bool flag) {
    highlighted_ = flag;
    updateWidget();
}

void Button::setHighlightsBy(int mask) {
    highlightsBy_ = mask;
    updateWidget();
}

bool Button::isPressed() const {
    auto* w = static_cast<QPushButton*>(widget());
    return w && w->isDown();
}

bool Button::isHovered() const {
    // The cast holds because the constructor hands View a ButtonWidget.
    auto* w = static_cast<ButtonWidget*>(widget());
    return w && w->isHovered();
}

void Button::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (QWidget* w = widget()) {
        w->setEnabled(enabled);
        w->update();
    }
}

void Button::performClick() {
    // Checked here as well as by Qt, because a screen reader's press arrives without passing
    // through the widget.
    if (enabled_ && !action_.empty()) {
        Application::sharedApplication()->sendAction(action_, this);
    }
}

void Button::updateWidget() {
    auto* w = static_cast<QPushButton*>(widget());
    if (!w) {
        return;
    }
    w->setText(bordered_ ? QString::fromStdString(title_) : QString());
    w->setFlat(!bordered_);
    w->setDefault(highlighted_);
    // Otherwise Qt may make a focused button in a dialog the default; highlighted_ alone is to
    // decide that.
    w->setAutoDefault(false);
    // The icon is a snapshot taken at the current pixel ratio, whereas an unbordered button draws
    // its image afresh at each paint.
    if (bordered_ && image_) {
        w->setIcon(QIcon(QPixmap::fromImage(image_->renderedBitmap(w->devicePixelRatioF()))));
    } else {
        w->setIcon({});
    }
    w->update();
}

}  // namespace lumo::tk
