#include "ui/toolkit/Window.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/Button.hpp"
#include "ui/toolkit/Screen.hpp"
#include "ui/toolkit/detail/SheetBackdrop.hpp"
#include "ui/toolkit/detail/Widgets.hpp"

namespace lumo::tk {

namespace {

// Every view of the tree under `root`, each before its subviews.
void collectViews(View* root, std::vector<View*>& out) {
    // Parents come before their children, which firstResponder relies on. The pointers are
    // borrowed and hold only while the tree stays as it is.
    out.push_back(root);
    for (const ViewPtr& sub : root->subviews())
        collectViews(sub.get(), out);
}

bool takesKeyboard(const View* view) {
    const QWidget* w = view->widget();
    if (!w || view->isHidden() || !w->isEnabled())
        return false;
    // A widget with a focus proxy hands its focus on, so the proxy's policy decides. Widgets that
    // take focus by click alone do not count.
    const QWidget* target = w->focusProxy() ? w->focusProxy() : w;
    return (target->focusPolicy() & Qt::TabFocus) != 0;
}

}  // namespace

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
        // Others may hold the sheet too, and its plain pointer to this window would dangle.
        sheet_->sheetParent_ = nullptr;
        // The sheet's widget is a child of ours; the sheet, which may live on, keeps it.
        if (sheet_->widget_) {
            if (QWidget* focus = sheet_->widget_->focusWidget())
                focus->clearFocus();
            sheet_->widget_->setParent(nullptr, Qt::Window);
        }
    }
    Application::sharedApplication()->windowWillDisappear(this);
    // The content view goes first, with the widgets of its tree, while ours still stands.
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
    // On a screen 1080 high, a widget 300 high at Qt's y 100 has its bottom edge at 1080 - 100 -
    // 300 = 680.
    return {double(g.x()), mainScreenHeight() - g.y() - g.height(), double(g.width()),
            double(g.height())};
}

void Window::setFrame(const Rect& frame, bool display) {
    if (!widget_) {
        return;
    }
    const double screenHeight = mainScreenHeight();
    const long left = std::lround(frame.x);
    // The reverse of frame(): y 680 with height 300 gives Qt's y 100.
    const long top = std::lround(screenHeight - frame.y - frame.height);
    const int w = static_cast<int>(std::lround(frame.width));
    const int h = static_cast<int>(std::lround(frame.height));
    if (!resizable_) {
        // The old fixed size is still the widget's minimum and maximum, and setGeometry would be
        // held to it, so the limits move first.
        widget_->setFixedSize(w, h);
    }
    widget_->setGeometry(static_cast<int>(left), static_cast<int>(top), w, h);
    // Called directly because Qt puts off the resize event of a widget that is not shown, and the
    // content view must follow at once.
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
    placeSheet();
}

void Window::setTitle(const std::string& title) {
    title_ = title;
    if (!widget_)
        return;
    const QString whole = QString::fromStdString(title);
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        widget_->setWindowTitle(titleForBar(whole, titleBarFont(), widget_->width()));
    else
        widget_->setWindowTitle(whole);
}

std::string Window::title() const {
    return widget_ ? title_ : std::string();
}

QFont Window::titleBarFont() {
    // Qt's own title bar draws in the application's font at 14 pixels.
    QFont font = QGuiApplication::font();
    font.setPixelSize(14);
    return font;
}

QString Window::titleForBar(const QString& title, const QFont& font, int barWidth) {
    // The bar centres the title on its whole width and clips it where its three buttons
    // begin, 88 pixels from its right end (measured under weston): the title fits in what
    // is left around the middle, its ellipsis clear of the buttons.
    constexpr int kButtonsSide = 88;
    const int room = std::max(barWidth - 2 * kButtonsSide, 0);
    return QFontMetrics(font).elidedText(title, Qt::ElideRight, room);
}

void Window::setBackgroundColor(const Color& color) {
    backgroundColor_ = color;
    if (widget_) {
        widget_->update();
    }
}

void Window::paintBackground(QPainter& painter) {
    const double h = widget_->height();
    // Puts y 0 on the bottom edge and y h on the top one, so that pattern tiles start at the
    // bottom left. The painter keeps this transform on return.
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
        // Lifts the limits that setFixedSize put on both the minimum and the maximum.
        widget_->setMinimumSize(0, 0);
        widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        widget_->setFixedSize(widget_->size());
    }
}

void Window::setAlphaValue(double alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    applyAlpha();
}

void Window::applyAlpha() {
    if (!widget_) {
        return;
    }
    // False for an attached sheet, whose widget is a child of its parent's. alpha_ keeps its value
    // meanwhile.
    if (widget_->isWindow()) {
        widget_->setGraphicsEffect(nullptr);
        widget_->setWindowOpacity(alpha_);
        return;
    }
    // A sheet inside its window is drawn opaque: the window's glyphs showing through would
    // mix with the sheet's fields. Its alpha acts again once it is a window of its own.
    widget_->setGraphicsEffect(nullptr);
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
    // With a sheet up, the keyboard is not moved to a view behind it. Without one, a view that
    // already has the focus keeps it.
    if (sheet_) {
        return;
    }
    if (!firstResponder() && initialFirstResponder_) {
        makeFirstResponder(initialFirstResponder_);
    }
}

void Window::orderOut(const void*) {
    if (widget_) {
        widget_->hide();
    }
}

bool Window::isVisible() const {
    return widget_ && widget_->isVisible();
}

bool Window::isKeyWindow() const {
    return widget_ && widget_->isActiveWindow();
}

void Window::beginSheet(WindowPtr sheet) {
    if (!sheet || !sheet->widget_ || !widget_ || sheet.get() == this) {
        return;
    }
    if (sheet_ && sheet_ != sheet) {
        sheet_->close();
    }
    if (!sheet_)
        focusBeforeSheet_ = widget_->focusWidget();
    // While the sheet is up the window's own views take nothing, and say so to assistive
    // technologies; the sheet is not among them.
    if (contentView_ && contentView_->widget())
        contentView_->widget()->setEnabled(false);
    sheet_ = sheet;
    sheet->sheetParent_ = this;
    View* focus = sheet->firstResponder();
    if (!focus)
        focus = sheet->initialFirstResponder_;

    if (!sheetBackdrop_)
        sheetBackdrop_ = new SheetBackdrop(widget_);
    static_cast<SheetBackdrop*>(sheetBackdrop_.data())->setSheet(sheet->widget_);
    QWidget* w = sheet->widget_;
    const QSize size = w->size();
    // A panel of this window rather than a window of its own: no frame, title or buttons.
    // As a sub-window it keeps Tab among its own views.
    w->setParent(widget_, Qt::SubWindow);
    w->resize(size);
    for (QAction* action : w->actions())
        w->removeAction(action);
    w->setContextMenuPolicy(Qt::PreventContextMenu);
    sheet->applyAlpha();
    placeSheet();
    sheetBackdrop_->show();
    sheetBackdrop_->raise();
    w->show();
    w->raise();
    sheet->recalculateKeyViewLoop();
    if (focus)
        sheet->makeFirstResponder(focus);
}

void Window::placeSheet() {
    if (sheetBackdrop_) {
        sheetBackdrop_->setGeometry(widget_->rect());
    }
    if (!sheet_ || !sheet_->widget_) {
        return;
    }
    // Centred along the top edge, as a sheet slides out of the title bar.
    QWidget* w = sheet_->widget_;
    // A 300 wide sheet in a 400 wide window stands at x 50; a 500 wide one at -50, cut off equally
    // on both sides.
    w->move((widget_->width() - w->width()) / 2, 0);
    if (sheetBackdrop_)
        sheetBackdrop_->update();
}

void Window::close() {
    if (widget_) {
        widget_->hide();
    }
    if (Window* parent = sheetParent_) {
        sheetParent_ = nullptr;
        if (parent->sheetBackdrop_) {
            parent->sheetBackdrop_->hide();
        }
        if (parent->contentView_ && parent->contentView_->widget())
            parent->contentView_->widget()->setEnabled(true);
        if (widget_) {
            // The focus leaves with the sheet: the window must not keep pointing into it.
            if (QWidget* focus = widget_->focusWidget())
                focus->clearFocus();
            widget_->setParent(nullptr, Qt::Window);
            applyAlpha();
        }
        // The keyboard goes back where it was, so that screen readers name a control that is
        // there and the window's keys work again; with none, to the window itself.
        if (QWidget* back = parent->focusBeforeSheet_.data())
            back->setFocus(Qt::OtherFocusReason);
        else if (parent->widget_)
            parent->widget_->setFocus(Qt::OtherFocusReason);
        parent->focusBeforeSheet_.clear();
        // Dropping the parent's reference may destroy this window; nothing follows it.
        WindowPtr keep = std::move(parent->sheet_);
    }
}

bool Window::refusesInputFrom(const void* sender) const {
    if (!sheet_ || !sender)
        return false;
    if (!sheet_->contentView_)
        return true;
    std::vector<View*> views;
    collectViews(sheet_->contentView_.get(), views);
    // The sender is compared by address and never dereferenced, so it need not be a view. The cast
    // to void gives the start of the whole object, which can differ from its View part when a
    // class has several bases.
    return std::none_of(views.begin(), views.end(), [sender](const View* v) {
        return static_cast<const void*>(v) == sender || dynamic_cast<const void*>(v) == sender;
    });
}

bool Window::ownsView(const View* view) const {
    return view && contentView_ && view->window() == this;
}

bool Window::makeFirstResponder(View* view) {
    if (!widget_) {
        return false;
    }
    if (!view) {
        if (QWidget* focus = widget_->focusWidget())
            focus->clearFocus();
        return true;
    }
    // A refusal leaves the focus where it was.
    if (!ownsView(view) || !takesKeyboard(view)) {
        return false;
    }
    // A window not shown yet records the focus and gives it when it is shown.
    view->widget()->setFocus(Qt::OtherFocusReason);
    return true;
}

View* Window::firstResponder() const {
    if (!widget_ || !contentView_) {
        return nullptr;
    }
    const QWidget* focus = widget_->focusWidget();
    if (!focus) {
        return nullptr;
    }
    // The deepest view whose widget holds the focus: a field's editor lies inside it.
    std::vector<View*> views;
    collectViews(contentView_.get(), views);
    View* found = nullptr;
    for (View* v : views) {
        // Every view around the focus matches, from the content view inward; as parents come first
        // in the list, the last match is the innermost.
        if (v->widget() && (v->widget() == focus || v->widget()->isAncestorOf(focus)))
            found = v;
    }
    return found;
}

void Window::recalculateKeyViewLoop() {
    if (!contentView_) {
        return;
    }
    std::vector<View*> views;
    collectViews(contentView_.get(), views);
    std::erase_if(views, [](const View* v) { return !takesKeyboard(v); });
    // The upper edge in the coordinates convertPoint gives for a null view; y grows upward, so a
    // larger value is higher.
    const auto top = [](const View* v) {
        const Point origin = v->convertPoint({0, 0}, nullptr);
        return origin.y + v->frame().height;
    };
    // Tops of 280, 280 and 240 at x 200, 20 and 20 give the order second, first, third. Only
    // exactly equal tops make a row; views at the same place keep their tree order.
    std::stable_sort(views.begin(), views.end(), [&](const View* a, const View* b) {
        if (top(a) != top(b))
            return top(a) > top(b);
        return a->convertPoint({0, 0}, nullptr).x < b->convertPoint({0, 0}, nullptr).x;
    });
    // Links neighbours pair by pair from the front, each pair building on the one before. With
    // fewer than two views there is nothing to link.
    for (std::size_t i = 1; i < views.size(); ++i) {
        QWidget::setTabOrder(views[i - 1]->widget(), views[i]->widget());
    }
}

bool Window::performKeyEquivalent(const std::string& key) {
    if (!contentView_ || key.empty()) {
        return false;
    }
    std::vector<View*> views;
    collectViews(contentView_.get(), views);
    for (View* v : views) {
        auto* button = dynamic_cast<Button*>(v);
        // A hidden or disabled button is passed over, so a later one with the same key can still
        // answer.
        if (button && button->keyEquivalent() == key && !button->isHidden() && button->widget() &&
            button->widget()->isEnabled()) {
            button->performClick();
            // The first match in tree order wins. Returning at once also matters because the click
            // may change the tree and leave the list stale.
            return true;
        }
    }
    return false;
}

void Window::setAccessibilityLabel(const std::string& label) {
    if (widget_)
        widget_->setAccessibleName(QString::fromStdString(label));
}

std::string Window::accessibilityLabel() const {
    // The text is kept by the widget alone, so an empty result means either no label or no widget.
    return widget_ ? widget_->accessibleName().toStdString() : std::string();
}

void Window::setAccessibilityDescription(const std::string& description) {
    if (widget_)
        widget_->setAccessibleDescription(QString::fromStdString(description));
}

std::string Window::accessibilityDescription() const {
    return widget_ ? widget_->accessibleDescription().toStdString() : std::string();
}

}  // namespace lumo::tk
