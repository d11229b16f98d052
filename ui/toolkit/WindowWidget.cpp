#include <string>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

#include "ui/toolkit/Window.hpp"
#include "ui/toolkit/detail/Widgets.hpp"

namespace lumo::tk {

namespace {

bool hasCommandModifier(const QKeyEvent* key) {
    return key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

}  // namespace

WindowWidget::WindowWidget(Window* window) : window_(window) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A cut title shows whole when the pointer rests on it, also while another window is
    // the active one, as it mostly is under a window manager.
    setAttribute(Qt::WA_AlwaysShowToolTips, true);
}

bool WindowWidget::event(QEvent* event) {
    // Inside a sheet the main menu's plain keys (Space) stay with the sheet's own views; its
    // chords with Ctrl (Ctrl+Q) still reach the menu.
    if (event->type() == QEvent::ShortcutOverride && window_->sheetParent() &&
        !hasCommandModifier(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void WindowWidget::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    std::string key;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
        key = "\r";
    else if (plain && event->key() == Qt::Key_Escape)
        key = "\x1b";
    // Return and Escape are the sheet's while one is up, wherever the keyboard is.
    Window* keys = window_->attachedSheet() ? window_->attachedSheet() : window_;
    if (!key.empty() && keys->performKeyEquivalent(key)) {
        event->accept();
        return;
    }
    // A sheet keeps the keys its views left; they must not reach the window beneath.
    if (window_->sheetParent()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WindowWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    window_->paintBackground(painter);
}

void WindowWidget::resizeEvent(QResizeEvent*) {
    window_->widgetDidResize();
}

void WindowWidget::closeEvent(QCloseEvent* event) {
    // The user's close button removes the window as close() does; the object stays.
    event->accept();
}

Window* windowOfWidget(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* ww = dynamic_cast<const WindowWidget*>(w)) {
            return ww->window();
        }
    }
    return nullptr;
}

}  // namespace lumo::tk
