#include "ui/toolkit/MenuItem.hpp"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/Menu.hpp"

namespace lumo::tk {

MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent)
    : title_(std::move(title)), action_(std::move(action)), action_q_(new QAction()) {
    action_q_->setText(QString::fromStdString(title_));
    QObject::connect(action_q_, &QAction::triggered, [this] { performAction(); });
    setKeyEquivalent(keyEquivalent);
}

MenuItem::~MenuItem() {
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
    action_q_->setText(QString::fromStdString(title));
}

void MenuItem::setKeyEquivalent(const std::string& key) {
    keyEquivalent_ = key;
    if (key.empty()) {
        action_q_->setShortcut({});
    } else {
        action_q_->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(key)));
    }
}

void MenuItem::setSubmenu(MenuPtr submenu) {
    submenu_ = std::move(submenu);
    action_q_->setMenu(submenu_ ? submenu_->qmenu() : nullptr);
}

void MenuItem::performAction() {
    if (!action_.empty()) {
        Application::sharedApplication()->sendAction(action_, this);
    }
}

}  // namespace lumo::tk
