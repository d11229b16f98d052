#pragma once

#include <memory>
#include <string>

class QAction;

namespace lumo::tk {

class Menu;
using MenuPtr = std::shared_ptr<Menu>;

// A menu entry that sends its action, with no target, to the application's delegate.
class MenuItem {
  public:
    MenuItem(std::string title, std::string action, std::string keyEquivalent = {});
    ~MenuItem();
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    static std::shared_ptr<MenuItem> separatorItem();

    void setTitle(const std::string& title);
    std::string title() const { return title_; }
    void setAction(std::string action) { action_ = std::move(action); }
    const std::string& action() const { return action_; }
    // A key such as "q" (with the platform's command modifier, Ctrl here) or empty.
    void setKeyEquivalent(const std::string& key);
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setSubmenu(MenuPtr submenu);
    const MenuPtr& submenu() const { return submenu_; }
    bool isSeparatorItem() const { return separator_; }

    // Sends the action as choosing the entry does.
    void performAction();

    QAction* qaction() const { return action_q_; }

  private:
    std::string title_;
    std::string action_;
    std::string keyEquivalent_;
    MenuPtr submenu_;
    bool separator_ = false;
    QAction* action_q_;
};

using MenuItemPtr = std::shared_ptr<MenuItem>;

}  // namespace lumo::tk
