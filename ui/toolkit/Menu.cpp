#include "ui/toolkit/Menu.hpp"

#include <QMenu>

namespace lumo::tk {

Menu::Menu(std::string title) : title_(std::move(title)), menu_(std::make_unique<QMenu>()) {
    menu_->setTitle(QString::fromStdString(title_));
}

Menu::~Menu() = default;

void Menu::addItem(MenuItemPtr item) {
    if (!item) {
        return;
    }
    menu_->addAction(item->qaction());
    items_.push_back(std::move(item));
}

MenuItem* Menu::itemWithAction(const std::string& action) const {
    for (const auto& item : items_) {
        if (item->action() == action) {
            return item.get();
        }
        if (item->submenu()) {
            if (MenuItem* found = item->submenu()->itemWithAction(action)) {
                return found;
            }
        }
    }
    return nullptr;
}

}  // namespace lumo::tk
