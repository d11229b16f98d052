/*
 * Backs a menu entry with a QAction that the entry owns, keeping its own copy of title, state and
 * keys and pushing every change into that action. Choosing the entry in a menu or pressing its key
 * fires the action's triggered signal, which ends in performAction and so in the application's
 * sendAction. Title and keys share the action's text, so changing either one rebuilds it through
 * showTitle.
 */
#include "ui/toolkit/MenuItem.hpp"

#include <QAccessible>
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>

#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/Menu.hpp"

namespace lumo::tk {

MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent)
    : title_(std::move(title)), action_(std::move(action)), action_q_(new QAction()) {
    action_q_->setText(QString::fromStdString(title_));
    // Qt flips a checkable action before it emits triggered, so the mark is put back from state_
    // before the action is sent.
    QObject::connect(action_q_, &QAction::triggered, [this] {
        // A check mark is the owner's to set, not Qt's to toggle.
        if (action_q_->isCheckable())
            action_q_->setChecked(state_ != 0);
        performAction();
    });
    setKeyEquivalent(keyEquivalent);
}

MenuItem::~MenuItem() {
    // The action has no parent to free it. Its deletion also takes it out of the menus that show
    // it and ends the connections whose lambdas hold this entry.
    delete action_q_;
}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
    auto item = std::make_shared<MenuItem>(std::string(), std::string());
    item->separator_ = true;
    item->action_q_->setSeparator(true);
    return item;
}

void MenuItem::setTitle(const std::string& title) {
    title_ = title;
    showTitle();
}

std::string MenuItem::shortcutText() const {
    QStringList keys;
    for (const QKeySequence& sequence : action_q_->shortcuts())
        keys.append(sequence.toString(QKeySequence::NativeText));
    return keys.join(QStringLiteral(", ")).toStdString();
}

// A menu shows an entry's first key by itself; every key of an entry with more than one is
// shown by the text after a tab.
void MenuItem::showTitle() {
    QString text = QString::fromStdString(title_);
    // With the title "Play" and the keys Space and Ctrl+P the text becomes "Play", a tab, then
    // "Space, Ctrl+P".
    if (action_q_->shortcuts().size() > 1)
        text += QLatin1Char('\t') + QString::fromStdString(shortcutText());
    action_q_->setText(text);
}

bool MenuItem::setShortcuts(const std::vector<std::string>& shortcuts) {
    QList<QKeySequence> sequences;
    for (const std::string& text : shortcuts) {
        const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(text));
        // Each text must give exactly one chord: "Ctrl+K, Ctrl+C" parses as two and is refused.
        // Members change only after the whole list has passed; an empty list passes and clears the
        // keys.
        if (sequence.isEmpty() || sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
            return false;
        sequences.append(sequence);
    }
    keyEquivalent_.clear();
    shortcuts_ = shortcuts;
    action_q_->setShortcuts(sequences);
    showTitle();
    return true;
}

void MenuItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    action_q_->setEnabled(enabled);
}

void MenuItem::setHidden(bool hidden) {
    hidden_ = hidden;
    action_q_->setVisible(!hidden);
}

void MenuItem::setState(int state) {
    state_ = state;
    // Going back to 0 unchecks the box but keeps it; only setCheckable(false) takes it away, and
    // only while the state is 0.
    action_q_->setCheckable(state != 0 || action_q_->isCheckable());
    action_q_->setChecked(state != 0);
}

void MenuItem::setCheckable(bool checkable) {
    action_q_->setCheckable(checkable || state_ != 0);
    action_q_->setChecked(state_ != 0);
}

void MenuItem::setToolTip(const std::string& toolTip) {
    toolTip_ = toolTip;
    action_q_->setToolTip(QString::fromStdString(toolTip));
}

void MenuItem::setKeyEquivalent(const std::string& key) {
    keyEquivalent_ = key;
    shortcuts_.clear();
    if (key.empty()) {
        action_q_->setShortcut({});
    } else {
        action_q_->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(key)));
    }
    showTitle();
}

void MenuItem::setSubmenu(MenuPtr submenu) {
    submenu_ = std::move(submenu);
    QMenu* inner = submenu_ ? submenu_->qmenu() : nullptr;
    action_q_->setMenu(inner);
    if (!inner)
        return;
    // Back from the submenu the keyboard is on this entry again, which Qt does not tell: a
    // screen reader would say nothing until the next arrow key.
    QObject::connect(inner, &QMenu::aboutToHide, action_q_, [this, inner] {
        // The zero timer waits until the hiding is over and the outer menu's active entry has
        // settled. With the action as context, nothing runs once this entry is gone.
        QTimer::singleShot(0, action_q_, [this, inner] {
            if (action_q_->menu() != inner)
                return;
            for (QObject* holder : action_q_->associatedObjects()) {
                auto* outer = qobject_cast<QMenu*>(holder);
                if (!outer || outer == inner || !outer->isVisible() ||
                    outer->activeAction() != action_q_)
                    continue;
                QAccessibleEvent focus(outer, QAccessible::Focus);
                focus.setChild(int(outer->actions().indexOf(action_q_)));
                QAccessible::updateAccessibility(&focus);
            }
        });
    });
}

void MenuItem::performAction() {
    // A direct call does not pass through the QAction, so the disabled state is checked here as
    // well.
    if (!action_.empty() && enabled_) {
        Application::sharedApplication()->sendAction(action_, this);
    }
}

}  // namespace lumo::tk
