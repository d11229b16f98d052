/*
 * Keeps a list of shared items in step with a QMenu: adding or removing an item changes both, so
 * their order agrees. The QMenu only shows the actions; the items own them.
 */
#include "ui/toolkit/Menu.hpp"

#include <QMenu>

namespace lumo::tk {

Menu::Menu(std::string title) : title_(std::move(title)), menu_(std::make_unique<QMenu>()) {
    menu_->setTitle(QString::fromStdString(title_));
    // An entry that cannot be chosen says why in its tooltip.
    menu_->setToolTipsVisible(true);
}

Menu::~Menu() = default;

void Menu::addItem(MenuItemPtr item) {
    if (!item) {
        return;
    }
    menu_->addAction(item->qaction());
    items_.push_back(std::move(item));
}

void Menu::insertItem(MenuItemPtr item, std::size_t index) {
    if (!item) {
        return;
    }
    if (index >= items_.size()) {
        addItem(std::move(item));
        return;
    }
    // Comes before the vector insertion, while items_[index] is still the entry that the new one
    // goes in front of.
    menu_->insertAction(items_[index]->qaction(), item->qaction());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

void Menu::removeItem(const MenuItem* item) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->get() == item) {
            // Has to precede the erase, which may drop the last reference and destroy the item
            // together with its action.
            menu_->removeAction(item->qaction());
            items_.erase(it);
            return;
        }
    }
}

MenuItem* Menu::itemWithAction(const std::string& action) const {
    for (const auto& item : items_) {
        if (item->action() == action) {
            return item.get();
        }
        // The search is depth first: an item's submenu is gone through before the next item.
        if (item->submenu()) {
            if (MenuItem* found = item->submenu()->itemWithAction(action)) {
                return found;
            }
        }
    }
    return nullptr;
}

}  // namespace lumo::tk
