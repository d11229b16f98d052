#pragma once

#include <QAccessibleWidget>

class QMenu;

namespace lumo::tk {

// A menu as a screen reader reads it: its entries (MenuEntryAccessible) in order, whatever
// role each of them takes, and, for a submenu, the entry that opens it as its parent.
class MenuAccessible : public QAccessibleWidget {
  public:
    explicit MenuAccessible(QMenu* menu);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QString text(QAccessible::Text t) const override;

  private:
    QMenu* menu() const;
};

}  // namespace lumo::tk
