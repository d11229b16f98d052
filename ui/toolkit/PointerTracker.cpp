/*
 * Watches the application's events to work out which tracked views the pointer is in, and tells a
 * view when that changes. A mouse move leads to pointerMoved and a window's leave to pointerLeft;
 * both compare with the inside flag kept for the view, so that moving about within a view sends
 * nothing more. The event filter is in place while the list has entries.
 */
#include "ui/toolkit/PointerTracker.hpp"

#include <algorithm>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "ui/toolkit/Event.hpp"
#include "ui/toolkit/View.hpp"

namespace lumo::tk {

PointerTracker* PointerTracker::find(bool make) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    auto* tracker = app->findChild<PointerTracker*>(QString(), Qt::FindDirectChildrenOnly);
    return tracker || !make ? tracker : new PointerTracker(app);
}

PointerTracker::PointerTracker(QObject* app) : QObject(app) {}

void PointerTracker::track(View* view) {
    // A view tracked twice keeps its one entry and its inside flag.
    if (std::none_of(tracked_.begin(), tracked_.end(),
                     [view](const Tracked& t) { return t.view == view; }))
        tracked_.push_back({view, false});
    // Every event of the application passes here while some view tracks the pointer.
    if (auto* app = QCoreApplication::instance(); app && tracked_.size() == 1)
        app->installEventFilter(this);
}

// A view that stops tracking with the pointer inside it gets no mouseExited.
void PointerTracker::untrack(View* view) {
    std::erase_if(tracked_, [view](const Tracked& t) { return t.view == view; });
    if (auto* app = QCoreApplication::instance(); app && tracked_.empty())
        app->removeEventFilter(this);
}

bool PointerTracker::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        // Only the pointer's moves count: Qt also sends an enter to the widget it believes
        // under the pointer when a window shows, where the pointer may never have been.
        case QEvent::MouseMove:
            if (watched->isWidgetType()) {
                const auto* widget = static_cast<QWidget*>(watched);
                pointerMoved(widget->window(), static_cast<QMouseEvent*>(event)->globalPosition());
            }
            break;
        case QEvent::Leave:
            // Leaving a child widget may only mean passing onto another one, so the window's own
            // leave is what counts.
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
                pointerLeft(static_cast<QWidget*>(watched));
            break;
        default:
            break;
    }
    // The event is only observed and still reaches its receiver.
    return false;
}

void PointerTracker::pointerMoved(const QWidget* window, QPointF global) {
    // A copy: a view told may start or stop tracking.
    const std::vector<Tracked> now = tracked_;
    for (const Tracked& t : now) {
        const QWidget* w = t.view->widget();
        // A view passed over here keeps its flag as it was.
        if (!w || w->window() != window || !w->isVisible())
            continue;
        // The part of the view within its direct parent, in the view's own coordinates. A view 50
        // wide at x = -10 in a parent 100 wide keeps x from 10 to 49.
        QRect shown = w->rect();
        if (const QWidget* parent = w->parentWidget())
            shown &= parent->rect().translated(-w->pos());
        const bool inside = shown.contains(w->mapFromGlobal(global).toPoint());
        if (inside == t.inside)
            continue;
        // The flag is written to the live list, as t belongs to the copy, and before the view is
        // told, so that a move handled during the call already compares with the new state.
        for (Tracked& entry : tracked_) {
            if (entry.view == t.view)
                entry.inside = inside;
        }
        const Event e(inside ? EventType::MouseEntered : EventType::MouseExited, {}, nullptr);
        if (inside)
            t.view->mouseEntered(e);
        else
            t.view->mouseExited(e);
    }
}

void PointerTracker::pointerLeft(const QWidget* window) {
    const std::vector<Tracked> now = tracked_;
    for (const Tracked& t : now) {
        const QWidget* w = t.view->widget();
        // A view without a widget has no window to compare, so it is told whichever window was
        // left.
        if (!t.inside || (w && w->window() != window))
            continue;
        for (Tracked& entry : tracked_) {
            if (entry.view == t.view)
                entry.inside = false;
        }
        t.view->mouseExited(Event(EventType::MouseExited, {}, nullptr));
    }
}

}  // namespace lumo::tk
