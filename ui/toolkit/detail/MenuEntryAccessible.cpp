/*
 * Describes a single menu action to assistive technologies: its place in the tree, its state, its
 * texts and what can be done with it. The action and the menu that shows it are held as QPointers,
 * since either may be destroyed while a reader still holds the interface; the methods therefore
 * test them before use. An entry that opens a submenu has that submenu as its only child, and
 * offers to show it instead of being pressed.
 */
#include "ui/toolkit/detail/MenuEntryAccessible.hpp"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace lumo::tk {

MenuEntryAccessible::MenuEntryAccessible(QMenu* owner, QAction* action)
    : owner_(owner), action_(action) {}

QString MenuEntryAccessible::keysOf(const QAction* action) {
    QStringList keys;
    // Two shortcuts, Ctrl+Q and Ctrl+W, give "Ctrl+Q, Ctrl+W" where the platform's native text has
    // that form; no shortcuts give an empty string.
    for (const QKeySequence& sequence : action->shortcuts())
        keys.append(sequence.toString(QKeySequence::NativeText));
    return keys.join(QStringLiteral(", "));
}

void* MenuEntryAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The cast adjusts the pointer to the second base class; returning plain this as void* would
    // give the caller the wrong address.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
}

bool MenuEntryAccessible::isValid() const {
    return action_ && owner_;
}

QObject* MenuEntryAccessible::object() const {
    return action_;
}

QWindow* MenuEntryAccessible::window() const {
    return owner_ ? owner_->windowHandle() : nullptr;
}

QAccessibleInterface* MenuEntryAccessible::parent() const {
    return QAccessible::queryAccessibleInterface(owner_.data());
}

QAccessibleInterface* MenuEntryAccessible::child(int index) const {
    // Index 0 is the submenu; other indexes, and entries without a submenu, give null, in step
    // with childCount.
    return index == 0 && action_ && action_->menu()
               ? QAccessible::queryAccessibleInterface(action_->menu())
               : nullptr;
}

int MenuEntryAccessible::childCount() const {
    return action_ && action_->menu() ? 1 : 0;
}

int MenuEntryAccessible::indexOfChild(const QAccessibleInterface* child) const {
    return child && action_ && action_->menu() && child->object() == action_->menu() ? 0 : -1;
}

QAccessibleInterface* MenuEntryAccessible::childAt(int, int) const {
    return nullptr;
}

QRect MenuEntryAccessible::rect() const {
    if (!owner_ || !action_)
        return {};
    // actionGeometry is relative to the menu, while accessibility rectangles are in screen
    // coordinates, hence the shift by the menu's global origin.
    return owner_->actionGeometry(action_).translated(owner_->mapToGlobal(QPoint(0, 0)));
}

QAccessible::Role MenuEntryAccessible::role() const {
    if (!action_)
        return QAccessible::MenuItem;
    if (action_->isSeparator())
        return QAccessible::Separator;
    // A switch: Qt's bridge hands a menu entry's "checked" over but not that it can be, so
    // a reader would say nothing of a switch that is off.
    if (action_->isCheckable())
        return QAccessible::CheckBox;
    return QAccessible::MenuItem;
}

QAccessible::State MenuEntryAccessible::state() const {
    QAccessible::State state;
    // A reader may ask after the menu or action is gone; the state then says invalid and nothing
    // else is read from them.
    if (!owner_ || !action_) {
        state.invalid = true;
        return state;
    }
    state.focusable = !action_->isSeparator();
    if (!owner_->isVisible() || !action_->isVisible())
        state.invisible = true;
    if (owner_->activeAction() == action_)
        state.focused = true;
    if (action_->isSeparator() || !action_->isEnabled())
        state.disabled = true;
    state.checkable = action_->isCheckable();
    state.checked = action_->isChecked();
    if (const QMenu* submenu = action_->menu()) {
        state.hasPopup = true;
        state.expandable = true;
        state.expanded = submenu->isVisible();
        // Expanded and collapsed are exact opposites, and are set only for entries with a submenu.
        state.collapsed = !state.expanded;
    }
    return state;
}

QString MenuEntryAccessible::text(QAccessible::Text t) const {
    if (!action_)
        return {};
    if (t == QAccessible::Name) {
        QString title = action_->text();
        // The title ends at the first tab, so "&Open\tCtrl+O" is named "Open"; the keys are given
        // separately as the accelerator.
        if (const qsizetype tab = title.indexOf(QLatin1Char('\t')); tab >= 0)
            title.truncate(tab);
        return title.remove(QLatin1Char('&'));
    }
    if (t == QAccessible::Accelerator)
        return keysOf(action_);
    if (t == QAccessible::Description) {
        // Without a tooltip of its own an entry's is its text, keys and all: nothing to add.
        QString tip = action_->toolTip();
        if (const qsizetype tab = tip.indexOf(QLatin1Char('\t')); tab >= 0)
            tip.truncate(tab);
        return tip == text(QAccessible::Name) ? QString() : action_->toolTip();
    }
    return {};
}

void MenuEntryAccessible::setText(QAccessible::Text, const QString&) {}

QStringList MenuEntryAccessible::actionNames() const {
    if (!action_ || action_->isSeparator() || !action_->isEnabled())
        return {};
    // Exactly one action is offered, and doAction accepts the same name for the same kind of
    // entry, so the two must change together.
    return {action_->menu() ? showMenuAction() : pressAction()};
}

void MenuEntryAccessible::doAction(const QString& actionName) {
    if (!action_ || !owner_ || !action_->isEnabled())
        return;
    if (actionName == pressAction() && !action_->menu()) {
        action_->trigger();
    } else if (actionName == showMenuAction() && action_->menu()) {
        // A submenu's entry is made the active one in its menu rather than triggered.
        owner_->setActiveAction(action_);
    }
}

QStringList MenuEntryAccessible::keyBindingsForAction(const QString&) const {
    const QString keys = action_ ? keysOf(action_) : QString();
    if (keys.isEmpty())
        return {};
    // The two empty strings hold the places of the mnemonic and the menu path, so that the keys
    // stay in third position.
    return {QString(), QString(), keys};
}

}  // namespace lumo::tk
