#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QPointer>

class QAction;
class QMenu;

namespace lumo::tk {

// A menu entry as a screen reader reads it, in place of Qt's own, which reads the keys shown
// after a tab as part of the title, hands the first key over where a reader looks for a path
// through the menus rather than for the key, and says nothing of an entry that opens a
// submenu or switches something on and off. Its menu is a MenuAccessible.
class MenuEntryAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    MenuEntryAccessible(QMenu* owner, QAction* action);

    void* interface_cast(QAccessible::InterfaceType type) override;
    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    // Three parts, as AT-SPI has them: the mnemonic, the path through the menus, and the
    // keys that choose the entry from anywhere in the window.
    QStringList keyBindingsForAction(const QString& actionName) const override;

    // The keys of `action` as its menu shows them.
    static QString keysOf(const QAction* action);

  private:
    QPointer<QMenu> owner_;
    QPointer<QAction> action_;
};

}  // namespace lumo::tk
