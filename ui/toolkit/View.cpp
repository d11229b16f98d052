/*
 * Keeps a tree of rectangles with a y-up origin in step with a tree of Qt widgets whose origin is
 * top left. Input enters through ViewWidget's Qt handlers, is flipped and converted to the root
 * view's coordinates, then climbs from view to superview until an override stops it. Drawing runs
 * the other way: an alpha or size change walks down to the subviews, and a widget paints itself
 * with the product of the alphas above it. The widget may already be gone while its view is still
 * held, so code that touches it checks for null first.
 */
#include "ui/toolkit/View.hpp"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "ui/toolkit/GraphicsContext.hpp"
#include "ui/toolkit/PointerTracker.hpp"
#include "ui/toolkit/WheelGesture.hpp"
#include "ui/toolkit/Window.hpp"
#include "ui/toolkit/detail/Widgets.hpp"

namespace lumo::tk {

namespace {

// Shared by all views and never set back to false here: once a key press is seen, focus rings show
// for the rest of the run.
bool keyboardSeen = false;

// A view's focus ring: a white line inside a dark one, so that it shows on light and dark
// covers alike, inset from the part of the view its window shows.
constexpr QColor kFocusRingInner(255, 255, 255, 230);
constexpr QColor kFocusRingOuter(0, 0, 0, 140);
constexpr double kFocusRingInset = 3;
constexpr double kFocusRingRadius = 6;

// Enter on the keypad carries KeypadModifier, so that bit is masked out first; Shift+Return or
// Ctrl+Return is no press.
bool isPressKey(const QKeyEvent* key) {
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    return plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
}

}  // namespace

bool keyboardInUse() {
    return keyboardSeen;
}

void noteKeyboardInUse() {
    keyboardSeen = true;
}

ViewWidget::ViewWidget(View* view) : view_(view) {
    setAttribute(Qt::WA_NoSystemBackground, false);
    setAutoFillBackground(false);
}

bool ViewWidget::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress && !keyboardSeen) {
        noteKeyboardInUse();
        // The view may have had focus before the first key press, so it repaints to show the ring
        // now due.
        update();
    }
    // A pressable view with the keyboard takes its press keys before the menu's keys do.
    if (event->type() == QEvent::ShortcutOverride &&
        view_->accessibilityRole() == AccessibilityRole::Button &&
        isPressKey(static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which
        // keyPressEvent then turns into the press.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return QWidget::event(event);
}

void ViewWidget::keyPressEvent(QKeyEvent* event) {
    // The press is performed by the condition's last term, so it runs only after role and key
    // match. When it returns false, the key goes on to QWidget as if unhandled.
    if (view_->accessibilityRole() == AccessibilityRole::Button && isPressKey(event) &&
        view_->accessibilityPerformPress()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ViewWidget::paintEvent(QPaintEvent*) {
    ++paintCount_;
    QPainter painter(this);
    painter.setOpacity(view_->effectiveAlpha());
    // A view that is fully faded out draws nothing, its focus ring included.
    if (painter.opacity() <= 0) {
        return;
    }
    {
        // The flipped context is current only within this block; the ring below is drawn in the
        // widget's own top-left coordinates.
        GraphicsContextScope scope(&painter, height());
        view_->drawRect(view_->bounds());
    }
    if (hasFocus() && keyboardSeen) {
        // Only the part of the view that its superview shows.
        QRectF shown = rect();
        // Moves the parent's rectangle into this widget's coordinates. A widget 100 wide at x -20
        // in a parent 60 wide shows its columns 20 to 80.
        if (parentWidget())
            shown &= QRectF(parentWidget()->rect().translated(-pos()));
        // Drops any transform left on the painter and the view's alpha, so that the ring is placed
        // right and stays clear on a faint view.
        painter.resetTransform();
        painter.setOpacity(1.0);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        const Rect asked = view_->focusRingRect();
        // The view's y-up rectangle, in the widget's top-left coordinates.
        const QRectF ring =
            asked.width > 0 && asked.height > 0
                ? QRectF(asked.x, height() - asked.y - asked.height, asked.width, asked.height)
                : shown.adjusted(kFocusRingInset, kFocusRingInset, -kFocusRingInset,
                                 -kFocusRingInset);
        // Both strokes follow the same path: 1.5 of white over 3 of dark leaves 0.75 of dark on
        // either side.
        painter.setPen(QPen(kFocusRingOuter, 3));
        painter.drawRoundedRect(ring, kFocusRingRadius, kFocusRingRadius);
        painter.setPen(QPen(kFocusRingInner, 1.5));
        painter.drawRoundedRect(ring, kFocusRingRadius, kFocusRingRadius);
    }
}

// Other buttons are ignored, which lets Qt offer them to the parent widget. The left button is
// accepted even if no view acts on it, since passing it on is the superview chain's work. In a
// widget 100 high, a click at y 30 becomes y 70 before conversion to root coordinates.
void deliverMouse(View* view, QWidget* widget, QMouseEvent* event, bool press) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF p = event->position();
    const Point local{p.x(), widget->height() - p.y()};
    const Event e(press ? EventType::LeftMouseDown : EventType::LeftMouseUp,
                  view->convertPoint(local, nullptr), view->window());
    if (press) {
        view->mouseDown(e);
    } else {
        view->mouseUp(e);
    }
    event->accept();
}

void ViewWidget::mousePressEvent(QMouseEvent* event) {
    deliverMouse(view_, this, event, true);
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* event) {
    deliverMouse(view_, this, event, false);
}

void ViewWidget::wheelEvent(QWheelEvent* event) {
    view_->handleQtWheel(event);
    // Accepted in every case: scrollWheel already climbs the superviews, and Qt's own propagation
    // would deliver the turn to them again.
    event->accept();
}

View::View(const Rect& frame) : View(frame, nullptr) {}

View::View(const Rect& frame, QWidget* widget)
    : frame_(frame), widget_(widget ? widget : new ViewWidget(this)) {
    installAccessibility();
    applyGeometry();
}

// The wheel gesture goes first, as its handlers capture this view. Back pointers are cleared
// before the subviews are released, so one held elsewhere never points at a dead superview. The
// widget may have gone with its parent already; the QPointer is then null and the delete does
// nothing.
View::~View() {
    if (PointerTracker* tracker = PointerTracker::find(false))
        tracker->untrack(this);
    wheel_.reset();
    for (auto& sub : subviews_) {
        sub->superview_ = nullptr;
    }
    // Subviews that nobody else holds go now, each with its widget. The widgets of those
    // still held elsewhere are children of ours and go with it: such a view is left
    // without a widget.
    subviews_.clear();
    delete widget_.data();
}

void View::setFrame(const Rect& frame) {
    const Rect old = frame_;
    frame_ = frame;
    applyGeometry();
    // The hook runs last, so overrides find the new frame and widget geometry in place.
    frameDidChange(old);
}

void View::frameDidChange(const Rect& oldFrame) {
    // A mere move leaves subviews alone, as their widgets are placed relative to ours. A new
    // height shifts them though their frames stay: with y 10 and height 20, the top is 70 in a
    // superview 100 high and 120 in one 150 high.
    if (oldFrame.size() != frame_.size()) {
        for (auto& sub : subviews_) {
            sub->superviewDidResize();
        }
    }
}

void View::superviewDidResize() {
    applyGeometry();
}

void View::applyGeometry() {
    if (!widget_) {
        return;
    }
    // Without a superview only the size is applied; the widget's position is left as it is.
    if (!superview_) {
        const int w = static_cast<int>(std::lround(frame_.width));
        const int h = static_cast<int>(std::lround(frame_.height));
        widget_->resize(std::max(0, w), std::max(0, h));
        return;
    }
    // Edges are rounded, not sizes, so that neighbours meet without a gap. A view at x 0.4, 10.4
    // wide, spans 0 to 11, and one starting at 10.8 begins at 11.
    const double parentHeight = superview_->frame_.height;
    const long left = std::lround(frame_.x);
    const long right = std::lround(frame_.x + frame_.width);
    const long top = std::lround(parentHeight - frame_.y - frame_.height);
    const long bottom = std::lround(parentHeight - frame_.y);
    widget_->setGeometry(static_cast<int>(left), static_cast<int>(top),
                         static_cast<int>(std::max(0L, right - left)),
                         static_cast<int>(std::max(0L, bottom - top)));
}

void View::addSubview(ViewPtr view) {
    if (!view || view.get() == this) {
        return;
    }
    if (view->superview_) {
        // Adding a view that is already a subview moves it to the top. The `view` parameter keeps
        // it alive while its old superview lets go.
        view->removeFromSuperview();
    }
    // Set before applyGeometry, which would otherwise treat the view as a root and only size it.
    view->superview_ = this;
    subviews_.push_back(view);
    if (view->widget_ && widget_) {
        view->widget_->setParent(widget_);
        view->applyGeometry();
        view->widget_->raise();
        // Qt hides a widget when its parent changes, so visibility is set again from the view's
        // own flag.
        view->widget_->setVisible(!view->hidden_);
    }
    view->didChangeEffectiveAlpha();
}

void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) {
        return;
    }
    superview_ = nullptr;
    if (widget_) {
        widget_->setParent(nullptr);
    }
    // Erasing may drop the last reference to this view, so it comes last.
    auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                           [this](const ViewPtr& v) { return v.get() == this; });
    // `keep` outlives the erase, so a last reference is dropped only once the vector is whole
    // again. Nothing may touch this view after the block.
    if (it != parent->subviews_.end()) {
        ViewPtr keep = *it;
        parent->subviews_.erase(it);
    }
}

Window* View::window() const {
    const View* v = this;
    while (v->superview_) {
        v = v->superview_;
    }
    return v->widget_ ? windowOfWidget(v->widget_) : nullptr;
}

void View::setHidden(bool hidden) {
    hidden_ = hidden;
    // Showing a widget without a parent would open it as a window of its own. The flag is kept,
    // and addSubview applies it later.
    if (widget_ && (superview_ || widget_->parentWidget())) {
        widget_->setVisible(!hidden);
    }
}

void View::setAlphaValue(double alpha) {
    const bool wasShown = alpha_ > 0;
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    didChangeEffectiveAlpha();
    // A view faded out counts as hidden for assistive technologies (Accessibility.cpp).
    if (widget_ && wasShown != (alpha_ > 0) && QAccessible::isActive()) {
        QAccessibleEvent event(widget_,
                               alpha_ > 0 ? QAccessible::ObjectShow : QAccessible::ObjectHide);
        QAccessible::updateAccessibility(&event);
    }
}

double View::effectiveAlpha() const {
    double a = alpha_;
    // A view at 0.5 in a superview at 0.5 gives 0.25.
    for (const View* v = superview_; v; v = v->superview_) {
        a *= v->alpha_;
    }
    return a;
}

void View::didChangeEffectiveAlpha() {
    alphaDidChange();
    if (widget_) {
        widget_->update();
    }
    // Subviews paint on widgets of their own, so they must be told and repainted too.
    for (auto& sub : subviews_) {
        sub->didChangeEffectiveAlpha();
    }
}

void View::setNeedsDisplay(bool flag) {
    if (flag && widget_) {
        widget_->update();
    }
}

void View::displayIfNeeded() {
    if (widget_) {
        widget_->repaint();
    }
}

QImage View::snapshot(double scale) const {
    if (!widget_) {
        return {};
    }
    const QSize size = widget_->size();
    // At least one pixel each way, so an empty view still gives a valid image.
    QImage image(qMax(1, qRound(size.width() * scale)), qMax(1, qRound(size.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    // The ratio makes render() fill the larger image: 100 by 50 at scale 2 draws on 200 by 100
    // pixels. It is set back to 1 afterwards, so the result's size is plain pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    widget_->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    image.setDevicePixelRatio(1.0);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Adds frame origins up to the root, then subtracts those down to `toView`; the root's own origin
// is left out. Point (1, 1) in a view at (10, 20), inside one at (30, 5) under the root, is (41,
// 26) there, and (-9, 26) in a root's subview at (50, 0).
Point View::convertPoint(Point point, const View* toView) const {
    if (toView == this) {
        return point;
    }
    Point base = point;
    for (const View* v = this; v->superview_; v = v->superview_) {
        base.x += v->frame_.x;
        base.y += v->frame_.y;
    }
    if (!toView) {
        return base;
    }
    for (const View* v = toView; v->superview_; v = v->superview_) {
        base.x -= v->frame_.x;
        base.y -= v->frame_.y;
    }
    return base;
}

void View::setToolTip(const std::string& text) {
    toolTip_ = text;
    if (widget_)
        widget_->setToolTip(QString::fromStdString(text));
}

void View::setAccessibilityLabel(const std::string& label) {
    accessibilityLabel_ = label;
    if (QWidget* w = accessibleWidget())
        w->setAccessibleName(QString::fromStdString(label));
}

void View::setTracksPointer(bool tracks) {
    PointerTracker* tracker = PointerTracker::find(tracks);
    if (tracker && tracks)
        tracker->track(this);
    else if (tracker)
        tracker->untrack(this);
}

void View::setAcceptsFirstResponder(bool accepts) {
    acceptsFirstResponder_ = accepts;
    // Views standing on another kind of widget keep that widget's focus policy. TabFocus means
    // that a click does not take the keyboard.
    if (auto* w = dynamic_cast<ViewWidget*>(widget_.data()))
        w->setFocusPolicy(accepts ? Qt::TabFocus : Qt::NoFocus);
}

void View::accessibilityValueDidChange() {
    if (!widget_ || !QAccessible::isActive())
        return;
    const std::optional<AccessibilityRange> range = accessibilityRange();
    QAccessibleValueChangeEvent event(widget_, range ? range->current : 0.0);
    QAccessible::updateAccessibility(&event);
}

void View::drawRect(const Rect&) {}

// The event climbs unchanged, since its location is in root coordinates and not this view's; at
// the root it is dropped.
void View::mouseDown(const Event& event) {
    if (superview_) {
        superview_->mouseDown(event);
    }
}

void View::mouseUp(const Event& event) {
    if (superview_) {
        superview_->mouseUp(event);
    }
}

void View::scrollWheel(const Event& event) {
    if (superview_) {
        superview_->scrollWheel(event);
    }
}

void View::beginGestureWithEvent(const Event& event) {
    if (superview_) {
        superview_->beginGestureWithEvent(event);
    }
}

void View::endGestureWithEvent(const Event& event) {
    if (superview_) {
        superview_->endGestureWithEvent(event);
    }
}

void View::handleQtWheel(QWheelEvent* qevent) {
    bool gestures = false;
    // One view in the chain that takes gestures is enough, because begin and end climb to it from
    // here.
    for (const View* v = this; v; v = v->superview_) {
        gestures = gestures || v->acceptsTouchEvents_;
    }
    const QPointF p = qevent->position();
    // Stored before handle() below, as the handlers read it when they build their events.
    wheelLocation_ = convertPoint({p.x(), frame_.height - p.y()}, nullptr);
    if (!wheel_) {
        // The gesture's end may come from a timer, after the event: it reports the place of
        // the last wheel event.
        auto event = [this](EventType type, double deltaY, EventPhase phase) {
            return Event(type, wheelLocation_, window(), deltaY, phase);
        };
        wheel_ = std::make_unique<WheelGesture>(WheelGesture::Handlers{
            [this, event] {
                beginGestureWithEvent(event(EventType::BeginGesture, 0, EventPhase::Began));
            },
            [this, event](double deltaY, EventPhase phase) {
                scrollWheel(event(EventType::ScrollWheel, deltaY, phase));
            },
            [this, event] {
                endGestureWithEvent(event(EventType::EndGesture, 0, EventPhase::Ended));
            },
        });
    }
    wheel_->handle(WheelSample::fromQt(*qevent), gestures);
}

}  // namespace lumo::tk
