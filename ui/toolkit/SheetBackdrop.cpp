#include "ui/toolkit/detail/SheetBackdrop.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace lumo::tk {

namespace {

// The shadow a sheet casts on its window, along its sides and its bottom edge: its width,
// and its darkness at the sheet's edge, fading to nothing at the far side.
constexpr int kSheetShadowWidth = 10;
constexpr int kSheetShadowAlpha = 110;

}  // namespace

SheetBackdrop::SheetBackdrop(QWidget* parent) : QWidget(parent) {
    setContextMenuPolicy(Qt::PreventContextMenu);
    setFocusPolicy(Qt::NoFocus);
}

void SheetBackdrop::setSheet(QWidget* sheet) {
    sheet_ = sheet;
    update();
}

void SheetBackdrop::paintEvent(QPaintEvent*) {
    if (!sheet_)
        return;
    QPainter painter(this);
    const QRect edge = sheet_->geometry();
    // Rings around the sheet, each fainter than the one inside it.
    for (int i = 1; i <= kSheetShadowWidth; ++i) {
        const double share = 1.0 - double(i - 1) / kSheetShadowWidth;
        painter.setPen(QColor(0, 0, 0, int(kSheetShadowAlpha * share * share)));
        painter.drawRect(edge.adjusted(-i, -i, i - 1, i - 1));
    }
}

void SheetBackdrop::mousePressEvent(QMouseEvent* e) {
    e->accept();
}

void SheetBackdrop::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
}

void SheetBackdrop::mouseDoubleClickEvent(QMouseEvent* e) {
    e->accept();
}

void SheetBackdrop::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
}

void SheetBackdrop::wheelEvent(QWheelEvent* e) {
    e->accept();
}

}  // namespace lumo::tk
