#include "ui/toolkit/Menu.hpp"

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>

namespace lumo::tk {

namespace {

// The keyboard rests on a greyed entry too, as on Windows, so that a screen reader reads it
// (the account's line, an entry that says in its tooltip why it cannot be chosen); choosing
// it still does nothing.
class MenuStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

QStyle* menuStyle() {
    // One for every menu, gone with the application.
    static QPointer<QStyle> style;
    if (!style && qApp) {
        style = new MenuStyle();
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

Menu::Menu(std::string title) : title_(std::move(title)), menu_(std::make_unique<QMenu>()) {
    menu_->setTitle(QString::fromStdString(title_));
    if (QStyle* style = menuStyle())
        menu_->setStyle(style);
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
