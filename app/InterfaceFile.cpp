/*
 * Turns the JSON description of the interface into a window and a menu tree, and hooks both to the
 * application and its controller. makeInterface() parses the text, then builds the window and
 * after it the menu; the first problem ends the work with a reason in `error` and no interface.
 * While menus are built, entries that name an outlet are noted as plain pointers into the tree.
 * connectInterface() hands those pointers to the controller, so the Interface must stay alive
 * while the controller uses them.
 */
#include "app/InterfaceFile.hpp"

#include <string_view>
#include <vector>

#include <QFile>

#include <nlohmann/json.hpp>

#include "app/AppActions.hpp"
#include "app/AppDelegate.hpp"

namespace lumo {

namespace {

constexpr const char* kMenuPalyPauseOutlet = "MenuPalyPause";
constexpr const char* kControllerClass = "AppDelegate";

// Returns false in every case, so a caller can store the reason and give up in one statement. A
// null `error` means the caller does not want the reason.
bool fail(std::string* error, std::string reason) {
    if (error)
        *error = std::move(reason);
    return false;
}

// "Right, Ctrl+Right" as a list.
std::vector<std::string> splitShortcuts(std::string_view text) {
    std::vector<std::string> keys;
    while (!text.empty()) {
        // Only a comma followed by a space separates keys. "Right, Ctrl+Right" gives "Right" and
        // then "Ctrl+Right"; the last key has no separator after it, which leaves the text empty
        // and ends the loop. An empty text gives an empty list.
        const std::size_t comma = text.find(", ");
        keys.emplace_back(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 2);
    }
    return keys;
}

// The outlets a menu entry may name, and where the interface keeps each.
tk::MenuItem** outletSlot(Interface& interface, const std::string& outlet) {
    // A null result means the name is unknown, which the caller treats as an error. Outlets of
    // submenus are not listed here, since makeMenuItems() handles them itself.
    if (outlet == kMenuPalyPauseOutlet)
        return &interface.menuPalyPause;
    if (outlet == "MenuRateSong")
        return &interface.menuRateSong;
    if (outlet == "MenuAccount")
        return &interface.menuAccount;
    if (outlet == "MenuLogout")
        return &interface.menuLogout;
    if (outlet == "MenuRememberLogin")
        return &interface.menuRememberLogin;
    if (outlet == "MenuSongNotifications")
        return &interface.menuSongNotifications;
    if (outlet == "MenuUndoBan")
        return &interface.menuUndoBan;
    if (outlet == "MenuMute")
        return &interface.menuMute;
    return nullptr;
}

// One menu's entries. An entry names an action of the application's action table, whose
// title and keys it takes; a submenu has a title and entries of its own; an entry with an
// outlet and no action is a line of text that the controller fills.
bool makeMenuItems(const nlohmann::json& items, tk::Menu& menu, Interface& interface,
                   std::string* error) {
    if (!items.is_array())
        return fail(error, "a menu has no item list");
    for (const nlohmann::json& entry : items) {
        if (!entry.is_object())
            return fail(error, "a menu entry is not an object");
        // The kinds of entry are tested in a fixed order: separator, submenu, then plain entry. An
        // entry with "separator" set to true has its other keys ignored, and one with "items" has
        // its "action" ignored.
        if (entry.value("separator", false)) {
            menu.addItem(tk::MenuItem::separatorItem());
            continue;
        }
        const std::string outlet = entry.value("outlet", std::string());
        if (entry.contains("items")) {
            auto item = std::make_shared<tk::MenuItem>(entry.value("title", std::string()), "");
            auto submenu = std::make_shared<tk::Menu>(item->title());
            if (item->title().empty())
                return fail(error, "a submenu has no title");
            // Recursion builds the submenu completely before it is attached. Outlets found at any
            // depth end up in the same Interface.
            if (!makeMenuItems(entry["items"], *submenu, interface, error))
                return false;
            if (outlet == "ChannelMenu") {
                // The plain pointers stay good when the shared pointers are moved below, because
                // moving a shared pointer does not move the object it points to.
                interface.channelMenu = submenu.get();
                interface.channelMenuItem = item.get();
            } else if (outlet == "VolumeMenu") {
                // Here only the entry is kept, as its title shows the volume, while for the recent
                // songs only the submenu is kept, to be filled.
                interface.volumeMenuItem = item.get();
            } else if (outlet == "RecentMenu") {
                interface.recentMenu = submenu.get();
            } else if (outlet == "SleepMenu") {
                interface.sleepMenu = submenu.get();
                interface.sleepMenuItem = item.get();
            } else if (!outlet.empty())
                return fail(error, "unknown outlet \"" + outlet + "\"");
            item->setSubmenu(std::move(submenu));
            menu.addItem(std::move(item));
            continue;
        }
        const std::string name = entry.value("action", std::string());
        std::shared_ptr<tk::MenuItem> item;
        if (name.empty()) {
            if (outlet.empty())
                return fail(error, "a menu entry has neither an action nor an outlet");
            item = std::make_shared<tk::MenuItem>("", "");
            // With no action to send, the line starts out disabled and serves as text.
            item->setEnabled(false);
        } else {
            // Titles and shortcuts come from the action table rather than the file, so the file
            // can't give an action a title of its own. A name missing from the table fails the
            // whole interface.
            const AppAction* known = findAppAction(name);
            if (!known)
                return fail(error, "unknown action \"" + name + "\"");
            item = std::make_shared<tk::MenuItem>(std::string(known->title), name);
            if (!item->setShortcuts(splitShortcuts(known->shortcuts)))
                return fail(error, "unknown shortcut for \"" + name + "\"");
        }
        if (!outlet.empty()) {
            // Should two entries name the same outlet, the later one takes the slot.
            tk::MenuItem** slot = outletSlot(interface, outlet);
            if (!slot)
                return fail(error, "unknown outlet \"" + outlet + "\"");
            *slot = item.get();
        }
        menu.addItem(std::move(item));
    }
    return true;
}

bool makeMenu(const nlohmann::json& description, Interface& interface, std::string* error) {
    if (!description.is_object() || !description.contains("items") ||
        !description["items"].is_array())
        return fail(error, "the main menu has no item list");
    auto menu = std::make_shared<tk::Menu>(description.value("title", std::string()));
    if (!makeMenuItems(description["items"], *menu, interface, error))
        return false;
    // This is the one outlet the interface can't do without, and it must also carry the play/pause
    // action. The other menu outlets may stay null, and no error is raised for them.
    if (!interface.menuPalyPause || interface.menuPalyPause->action() != action::PlayPause)
        return fail(error, "no menu entry is connected as MenuPalyPause");
    interface.mainMenu = std::move(menu);
    return true;
}

bool makeWindow(const nlohmann::json& description, Interface& interface, std::string* error) {
    if (!description.is_object())
        return fail(error, "no main window");
    // A missing "contentSize" becomes a JSON null, which fails the array test like a value of the
    // wrong kind. [400, 260] passes, while [400] and ["400", 260] do not.
    const nlohmann::json size = description.value("contentSize", nlohmann::json());
    if (!size.is_array() || size.size() != 2 || !size[0].is_number() || !size[1].is_number())
        return fail(error, "the main window has no content size");
    const double width = size[0].get<double>();
    const double height = size[1].get<double>();
    // The size becomes a widget's size in whole pixels, so it must fit what Qt allows.
    if (!(width > 0 && width <= QWIDGETSIZE_MAX && height > 0 && height <= QWIDGETSIZE_MAX))
        return fail(error, "the main window's content size is out of range");
    // The size is stored in the Interface as well as given to the window, and the window's
    // rectangle is made from the stored copy.
    interface.contentSize = {width, height};
    interface.resizable = description.value("resizable", false);
    interface.visibleAtLaunch = description.value("visibleAtLaunch", true);
    interface.window = std::make_shared<tk::Window>(
        tk::Rect{0, 0, interface.contentSize.width, interface.contentSize.height});
    interface.window->setTitle(description.value("title", std::string()));
    interface.window->setResizable(interface.resizable);
    return true;
}

}  // namespace

std::optional<Interface> makeInterface(const std::string& text, std::string* error) {
    // The last argument turns parse exceptions off, so malformed text comes back as a discarded
    // value and is reported like any other non-object.
    const nlohmann::json file = nlohmann::json::parse(text, nullptr, false);
    if (file.is_discarded() || !file.is_object()) {
        fail(error, "the interface file is not a JSON object");
        return std::nullopt;
    }
    Interface interface;
    // A value of the wrong kind (a number where a title belongs) makes the reading throw.
    try {
        interface.delegateClass = file.value("delegate", std::string());
        // The class name is only compared, not used to create anything: the controller is passed
        // to connectInterface() by the caller.
        if (interface.delegateClass != kControllerClass) {
            fail(error, "the interface file names no AppDelegate as the application's delegate");
            return std::nullopt;
        }
        interface.terminatesAfterLastWindowClosed =
            file.value("terminatesAfterLastWindowClosed", true);
        // Missing sections are passed on as JSON nulls, which both functions refuse with a reason
        // of their own. The window goes first, and if it fails the menu is not tried, so its
        // reason is the one that stays in `error`.
        if (!makeWindow(file.value("window", nlohmann::json()), interface, error) ||
            !makeMenu(file.value("mainMenu", nlohmann::json()), interface, error))
            return std::nullopt;
    } catch (const nlohmann::json::exception& e) {
        fail(error, std::string("a value of the wrong kind: ") + e.what());
        return std::nullopt;
    }
    return interface;
}

std::optional<std::string> resourceText(const std::string& name) {
    QFile file(QStringLiteral(":/resources/") + QString::fromStdString(name));
    // A resource that can't be opened gives nullopt, which a caller can tell apart from an empty
    // one, given as an empty string.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // Building the string from pointer and length keeps zero bytes inside the resource, where a
    // plain C string would stop at the first.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The controller receives its window and menu entries before it is made the delegate, and the
// window is shown last, when everything behind it is connected.
void connectInterface(Interface& interface, tk::Application& app, AppDelegate& controller) {
    app.setMainMenu(interface.mainMenu);
    app.setTerminatesAfterLastWindowClosed(interface.terminatesAfterLastWindowClosed);
    controller.setWindow(interface.window.get());
    controller.setMenuPalyPause(interface.menuPalyPause);
    // Designated initializers have to follow the order in which MenuEntries declares its members.
    // A member left out here would silently be null, and the controller would treat that entry as
    // absent.
    controller.setMenuEntries({.menuRateSong = interface.menuRateSong,
                               .menuAccount = interface.menuAccount,
                               .menuLogout = interface.menuLogout,
                               .channelMenu = interface.channelMenu,
                               .menuRememberLogin = interface.menuRememberLogin,
                               .menuSongNotifications = interface.menuSongNotifications,
                               .menuUndoBan = interface.menuUndoBan,
                               .channelMenuItem = interface.channelMenuItem,
                               .volumeMenuItem = interface.volumeMenuItem,
                               .menuMute = interface.menuMute,
                               .recentMenu = interface.recentMenu,
                               .sleepMenu = interface.sleepMenu,
                               .sleepMenuItem = interface.sleepMenuItem});
    app.setDelegate(&controller);
    if (interface.visibleAtLaunch)
        interface.window->makeKeyAndOrderFront(nullptr);
}

}  // namespace lumo
