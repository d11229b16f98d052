#pragma once

// The widget that stands between a window and its sheet. Not part of the toolkit's
// interface.

#include <QPointer>
#include <QWidget>

namespace lumo::tk {

// Lies over a window's own views while a sheet is up, takes the input meant for them, and
// draws the sheet's shadow.
class SheetBackdrop : public QWidget {
  public:
    explicit SheetBackdrop(QWidget* parent);
    // The sheet whose shadow it draws, a sibling that lies over it.
    void setSheet(QWidget* sheet);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    QPointer<QWidget> sheet_;
};

}  // namespace lumo::tk
