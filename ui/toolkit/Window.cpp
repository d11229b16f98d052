#include "ui/toolkit/Window.hpp"

#include <cmath>

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>

#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/Screen.hpp"
#include "ui/toolkit/detail/Widgets.hpp"

namespace lumo::tk {

WindowWidget::WindowWidget(Window* window) : window_(window) {
    setAttribute(Qt::WA_DeleteOnClose, false);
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

void WindowWidget::showEvent(QShowEvent*) {}

void WindowWidget::hideEvent(QHideEvent*) {}

Window* windowOfWidget(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* ww = dynamic_cast<const WindowWidget*>(w)) {
            return ww->window();
        }
    }
    return nullptr;
}

Window::Window() : Window(Rect{0, 0, 400, 300}) {}

Window::Window(const Rect& contentRect) : widget_(new WindowWidget(this)) {
    initializeToolkit();
    contentView_ = std::make_unique<View>(Rect{0, 0, contentRect.width, contentRect.height});
    attachContentView();
    setFrame(contentRect, false);
    if (auto icon = Application::sharedApplication()->applicationIconImage()) {
        widget_->setWindowIcon(QIcon(QPixmap::fromImage(icon->renderedBitmap(2.0))));
    }
    Application::sharedApplication()->windowDidAppear(this);
}

Window::~Window() {
    if (sheet_) {
        sheet_->sheetParent_ = nullptr;
    }
    Application::sharedApplication()->windowWillDisappear(this);
    // The content view's widget is a child of ours; it goes first, with its own view.
    contentView_.reset();
    delete widget_.data();
}

void Window::attachContentView() {
    QWidget* content = contentView_->widget();
    content->setParent(widget_);
    content->move(0, 0);
    content->show();
}

Rect Window::frame() const {
    if (!widget_) {
        return {};
    }
    const QRect g = widget_->geometry();
    return {double(g.x()), mainScreenHeight() - g.y() - g.height(), double(g.width()),
            double(g.height())};
}

void Window::setFrame(const Rect& frame, bool display) {
    if (!widget_) {
        return;
    }
    const double screenHeight = mainScreenHeight();
    const long left = std::lround(frame.x);
    const long top = std::lround(screenHeight - frame.y - frame.height);
    const int w = static_cast<int>(std::lround(frame.width));
    const int h = static_cast<int>(std::lround(frame.height));
    if (!resizable_) {
        widget_->setFixedSize(w, h);
    }
    widget_->setGeometry(static_cast<int>(left), static_cast<int>(top), w, h);
    widgetDidResize();
    if (display && widget_->isVisible()) {
        widget_->update();
    }
}

void Window::widgetDidResize() {
    if (!widget_ || !contentView_) {
        return;
    }
    const Rect content{0, 0, double(widget_->width()), double(widget_->height())};
    if (contentView_->frame() != content) {
        contentView_->setFrame(content);
    }
}

void Window::setTitle(const std::string& title) {
    if (widget_) {
        widget_->setWindowTitle(QString::fromStdString(title));
    }
}

std::string Window::title() const {
    return widget_ ? widget_->windowTitle().toStdString() : std::string();
}

void Window::setBackgroundColor(const Color& color) {
    backgroundColor_ = color;
    if (widget_) {
        widget_->update();
    }
}

void Window::paintBackground(QPainter& painter) {
    const double h = widget_->height();
    painter.translate(0, h);
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF all(0, 0, widget_->width(), h);
    // A window is opaque: where a pattern image is transparent (artwork composed without a
    // cover) the window shows black, as a dark backdrop for the white labels.
    if (backgroundColor_.isPattern())
        painter.fillRect(all, Qt::black);
    painter.fillRect(all, backgroundColor_.brushForFlippedPainter());
}

void Window::setResizable(bool resizable) {
    resizable_ = resizable;
    if (!widget_) {
        return;
    }
    if (resizable) {
        widget_->setMinimumSize(0, 0);
        widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        widget_->setFixedSize(widget_->size());
    }
}

void Window::setAlphaValue(double alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    if (widget_) {
        widget_->setWindowOpacity(alpha_);
    }
}

void Window::makeKeyAndOrderFront(const void*) {
    if (!widget_) {
        return;
    }
    if (widget_->isMinimized()) {
        widget_->showNormal();
    } else {
        widget_->show();
    }
    widget_->raise();
    widget_->activateWindow();
}

void Window::orderOut(const void*) {
    if (widget_) {
        widget_->hide();
    }
}

bool Window::isVisible() const {
    return widget_ && widget_->isVisible();
}

void Window::beginSheet(WindowPtr sheet) {
    if (!sheet || !sheet->widget_ || !widget_ || sheet.get() == this) {
        return;
    }
    if (sheet_ && sheet_ != sheet) {
        sheet_->close();
    }
    sheet_ = sheet;
    sheet->sheetParent_ = this;
    QWidget* w = sheet->widget_;
    const QSize size = w->size();
    w->setParent(widget_, Qt::Sheet | Qt::Dialog);
    w->setWindowModality(Qt::WindowModal);
    // A sheet takes the keyboard for its own fields and buttons: the main menu's keys (Space
    // among them) must not act from inside it.
    for (QAction* action : w->actions())
        w->removeAction(action);
    w->setContextMenuPolicy(Qt::NoContextMenu);
    // Centred along the parent's top edge, as a sheet slides out of the title bar.
    const QRect parent = widget_->geometry();
    w->setGeometry(parent.x() + (parent.width() - size.width()) / 2, parent.y(), size.width(),
                   size.height());
    w->show();
    w->raise();
    w->activateWindow();
}

void Window::close() {
    if (widget_) {
        widget_->hide();
    }
    if (Window* parent = sheetParent_) {
        sheetParent_ = nullptr;
        if (widget_) {
            widget_->setParent(nullptr, Qt::Window);
        }
        // Dropping the parent's reference may destroy this window; nothing follows it.
        WindowPtr keep = std::move(parent->sheet_);
    }
}

}  // namespace lumo::tk
