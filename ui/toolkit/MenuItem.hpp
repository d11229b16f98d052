#pragma once

#include <memory>
#include <string>
#include <vector>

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
    // Keys that choose the entry, each in Qt's portable text ("Space", "Ctrl+Right", "+");
    // they replace the key equivalent. False, with nothing changed, when one is no key.
    bool setShortcuts(const std::vector<std::string>& shortcuts);
    const std::vector<std::string>& shortcuts() const { return shortcuts_; }
    // The keys as the menu shows them beside the title: every one, in the words of the
    // interface's language (installTranslations), separated by ", ".
    std::string shortcutText() const;

    // A disabled entry is shown greyed and sends nothing; a hidden one is not shown.
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    void setHidden(bool hidden);
    bool isHidden() const { return hidden_; }
    // 1 shows a check mark beside the entry, 0 none.
    void setState(int state);
    int state() const { return state_; }
    // An entry that switches something on and off shows its box also while unchecked.
    void setCheckable(bool checkable);
    // Shown when the pointer rests on the entry; empty: none.
    void setToolTip(const std::string& toolTip);
    std::string toolTip() const { return toolTip_; }
    // A number of the owner's choosing, for telling entries of one action apart.
    void setTag(int tag) { tag_ = tag; }
    int tag() const { return tag_; }
    void setSubmenu(MenuPtr submenu);
    const MenuPtr& submenu() const { return submenu_; }
    bool isSeparatorItem() const { return separator_; }

    // Sends the action as choosing the entry does.
    void performAction();

    QAction* qaction() const { return action_q_; }

  private:
    void showTitle();

    std::string title_;
    std::string action_;
    std::string keyEquivalent_;
    std::vector<std::string> shortcuts_;
    std::string toolTip_;
    MenuPtr submenu_;
    bool separator_ = false;
    bool enabled_ = true;
    bool hidden_ = false;
    int state_ = 0;
    int tag_ = 0;
    QAction* action_q_;
};

using MenuItemPtr = std::shared_ptr<MenuItem>;

}  // namespace lumo::tk
