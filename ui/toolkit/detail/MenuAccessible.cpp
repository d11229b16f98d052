/*
 * Exposes a popup menu to assistive technologies as a node whose children are the menu's actions,
 * with interfaces obtained through QAccessible::queryAccessibleInterface. Child indexes are
 * positions in QMenu::actions(), so counting, fetching and looking up a child must all keep to
 * that list. The menu is fetched anew from object() on each call and checked for null before use.
 */
#include "ui/toolkit/detail/MenuAccessible.hpp"

#include <QAction>
#include <QMenu>

namespace lumo::tk {

MenuAccessible::MenuAccessible(QMenu* menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) {}

QMenu* MenuAccessible::menu() const {
    return qobject_cast<QMenu*>(object());
}

int MenuAccessible::childCount() const {
    return menu() ? int(menu()->actions().size()) : 0;
}

QAccessibleInterface* MenuAccessible::child(int index) const {
    if (!menu() || index < 0 || index >= childCount())
        return nullptr;
    return QAccessible::queryAccessibleInterface(menu()->actions().at(index));
}

int MenuAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!menu() || !child)
        return -1;
    // An interface whose object is not a QAction casts to null, which is not in the list, so the
    // result is -1.
    return int(menu()->actions().indexOf(qobject_cast<QAction*>(child->object())));
}

QAccessibleInterface* MenuAccessible::childAt(int x, int y) const {
    if (!menu())
        return nullptr;
    QAction* action = menu()->actionAt(menu()->mapFromGlobal(QPoint(x, y)));
    return action ? QAccessible::queryAccessibleInterface(action) : nullptr;
}

QAccessibleInterface* MenuAccessible::parent() const {
    // A submenu hangs under the entry that opens it.
    if (QAction* opener = menu() ? menu()->menuAction() : nullptr) {
        // The menu's own action can be associated with several objects; only a different QMenu
        // among them makes this a submenu.
        for (QObject* holder : opener->associatedObjects()) {
            if (auto* outer = qobject_cast<QMenu*>(holder); outer && outer != menu())
                return QAccessible::queryAccessibleInterface(opener);
        }
    }
    return QAccessibleWidget::parent();
}

QString MenuAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name && menu())
        return menu()->title().remove(QLatin1Char('&'));
    return QAccessibleWidget::text(t);
}

}  // namespace lumo::tk
