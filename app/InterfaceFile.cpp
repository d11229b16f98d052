#include "app/InterfaceFile.hpp"

#include <cctype>

#include <QFile>
#include <QKeySequence>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "app/AppDelegate.hpp"

namespace lumo {

namespace {

constexpr const char* kMenuPalyPauseOutlet = "MenuPalyPause";
constexpr const char* kControllerClass = "AppDelegate";

bool fail(std::string* error, std::string reason) {
    if (error)
        *error = std::move(reason);
    return false;
}

// A shortcut in Qt's portable text ("Space", "Ctrl+Q"). A Ctrl chord of one key goes
// through the toolkit's key equivalent; anything else is set on the entry's action as is.
bool applyShortcut(tk::MenuItem& item, const std::string& shortcut, std::string* error) {
    const QKeySequence sequence = QKeySequence::fromString(QString::fromStdString(shortcut));
    if (sequence.isEmpty() || sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown)
        return fail(error, "unknown shortcut \"" + shortcut + "\"");
    const std::string ctrl = "Ctrl+";
    if (shortcut.rfind(ctrl, 0) == 0 && shortcut.size() == ctrl.size() + 1) {
        item.setKeyEquivalent(std::string(1, static_cast<char>(std::tolower(shortcut.back()))));
    } else {
        item.qaction()->setShortcut(sequence);
    }
    return true;
}

bool makeMenu(const nlohmann::json& description, Interface& interface, std::string* error) {
    if (!description.is_object() || !description.contains("items") ||
        !description["items"].is_array())
        return fail(error, "the main menu has no item list");
    auto menu = std::make_shared<tk::Menu>(description.value("title", std::string()));
    for (const nlohmann::json& entry : description["items"]) {
        if (!entry.is_object())
            return fail(error, "a menu entry is not an object");
        if (entry.value("separator", false)) {
            menu->addItem(tk::MenuItem::separatorItem());
            continue;
        }
        const std::string title = entry.value("title", std::string());
        const std::string action = entry.value("action", std::string());
        if (title.empty() || action.empty())
            return fail(error, "a menu entry lacks a title or an action");
        auto item = std::make_shared<tk::MenuItem>(title, action);
        if (entry.contains("shortcut") &&
            !applyShortcut(*item, entry.value("shortcut", std::string()), error))
            return false;
        const std::string outlet = entry.value("outlet", std::string());
        if (outlet == kMenuPalyPauseOutlet) {
            interface.menuPalyPause = item.get();
        } else if (!outlet.empty()) {
            return fail(error, "unknown outlet \"" + outlet + "\"");
        }
        menu->addItem(std::move(item));
    }
    if (!interface.menuPalyPause)
        return fail(error, "no menu entry is connected as MenuPalyPause");
    interface.mainMenu = std::move(menu);
    return true;
}

bool makeWindow(const nlohmann::json& description, Interface& interface, std::string* error) {
    if (!description.is_object())
        return fail(error, "no main window");
    const nlohmann::json size = description.value("contentSize", nlohmann::json());
    if (!size.is_array() || size.size() != 2 || !size[0].is_number() || !size[1].is_number())
        return fail(error, "the main window has no content size");
    const double width = size[0].get<double>();
    const double height = size[1].get<double>();
    // The size becomes a widget's size in whole pixels, so it must fit what Qt allows.
    if (!(width > 0 && width <= QWIDGETSIZE_MAX && height > 0 && height <= QWIDGETSIZE_MAX))
        return fail(error, "the main window's content size is out of range");
    interface.contentSize = {width, height};
    interface.resizable = description.value("resizable", false);
    interface.visibleAtLaunch = description.value("visibleAtLaunch", true);
    interface.window = std::make_shared<tk::Window>(
        tk::Rect{0, 0, interface.contentSize.width, interface.contentSize.height});
    interface.window->setTitle(description.value("title", std::string()));
    if (!interface.resizable) {
        // The toolkit has no style mask; a fixed size stands for a window without a resize
        // handle. The controller later moves the window but keeps this size.
        interface.window->widget()->setFixedSize(static_cast<int>(interface.contentSize.width),
                                                 static_cast<int>(interface.contentSize.height));
    }
    return true;
}

}  // namespace

std::optional<Interface> makeInterface(const std::string& text, std::string* error) {
    const nlohmann::json file = nlohmann::json::parse(text, nullptr, false);
    if (file.is_discarded() || !file.is_object()) {
        fail(error, "the interface file is not a JSON object");
        return std::nullopt;
    }
    Interface interface;
    // A value of the wrong kind (a number where a title belongs) makes the reading throw.
    try {
        interface.delegateClass = file.value("delegate", std::string());
        if (interface.delegateClass != kControllerClass) {
            fail(error, "the interface file names no AppDelegate as the application's delegate");
            return std::nullopt;
        }
        interface.terminatesAfterLastWindowClosed =
            file.value("terminatesAfterLastWindowClosed", true);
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
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void connectInterface(Interface& interface, tk::Application& app, AppDelegate& controller) {
    app.setMainMenu(interface.mainMenu);
    app.setTerminatesAfterLastWindowClosed(interface.terminatesAfterLastWindowClosed);
    controller.setWindow(interface.window.get());
    controller.setMenuPalyPause(interface.menuPalyPause);
    app.setDelegate(&controller);
    if (interface.visibleAtLaunch)
        interface.window->makeKeyAndOrderFront(nullptr);
}

}  // namespace lumo
