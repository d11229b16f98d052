#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit/MenuItem.hpp"

class QMenu;

namespace lumo::tk {

// A list of menu items. The application's main menu is offered on every window as a
// context menu, and its items' key equivalents work in every window.
class Menu {
  public:
    explicit Menu(std::string title = {});
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    void addItem(MenuItemPtr item);
    void insertItem(MenuItemPtr item, std::size_t index);
    void removeItem(const MenuItem* item);
    const std::vector<MenuItemPtr>& itemArray() const { return items_; }
    // The first item, searching submenus too, whose action is `action`; null if none.
    MenuItem* itemWithAction(const std::string& action) const;
    std::string title() const { return title_; }

    QMenu* qmenu() const { return menu_.get(); }

  private:
    std::string title_;
    std::vector<MenuItemPtr> items_;
    std::unique_ptr<QMenu> menu_;
};

}  // namespace lumo::tk
