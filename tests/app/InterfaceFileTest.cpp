// The interface file as the program loads it, and files that are not interface files.

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeySequence>
#include <QWidget>

#include "app/AppDelegate.hpp"
#include "app/InterfaceFile.hpp"
#include "resources/Resources.hpp"

namespace lumo {
namespace {

std::optional<Interface> loadShipped() {
    initResources();
    const std::optional<std::string> text = resourceText(kInterfaceFileName);
    if (!text)
        return std::nullopt;
    std::string error;
    std::optional<Interface> interface = makeInterface(*text, &error);
    EXPECT_TRUE(interface) << error;
    return interface;
}

TEST(InterfaceFile, ShipsTheMainWindowAndTheMenu) {
    std::optional<Interface> interface = loadShipped();
    ASSERT_TRUE(interface);
    ASSERT_TRUE(interface->window);
    EXPECT_EQ(interface->window->frame().width, 400);
    EXPECT_EQ(interface->window->frame().height, 260);
    EXPECT_EQ(interface->window->title(), "lumo");
    QWidget* widget = interface->window->widget();
    EXPECT_EQ(widget->minimumSize(), widget->maximumSize());

    ASSERT_TRUE(interface->mainMenu);
    for (const char* action : {"PlayPause:", "playNextAction:", "MenuLoginAction:", "terminate:"})
        EXPECT_NE(interface->mainMenu->itemWithAction(action), nullptr) << action;
    ASSERT_NE(interface->menuPalyPause, nullptr);
    EXPECT_EQ(interface->menuPalyPause->action(), "PlayPause:");
    EXPECT_EQ(interface->menuPalyPause->title(), "暂停");
    EXPECT_EQ(interface->menuPalyPause->qaction()->shortcut(), QKeySequence(Qt::Key_Space));
    EXPECT_EQ(interface->mainMenu->itemWithAction("terminate:")->qaction()->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST(InterfaceFile, ConnectsTheControllerAsTheApplicationsDelegate) {
    std::optional<Interface> interface = loadShipped();
    ASSERT_TRUE(interface);
    AppDelegate controller;
    tk::Application& app = *tk::Application::sharedApplication();
    app.setTerminatesAfterLastWindowClosed(false);
    connectInterface(*interface, app, controller);
    // Without a dock to bring it back from, closing the main window ends the program.
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    EXPECT_EQ(app.delegate(), &controller);
    EXPECT_EQ(app.mainMenu(), interface->mainMenu);
    EXPECT_EQ(controller.window(), interface->window.get());
    EXPECT_EQ(controller.MenuPalyPause(), interface->menuPalyPause);
    EXPECT_TRUE(interface->window->isVisible());
    app.setDelegate(nullptr);
    app.setMainMenu(nullptr);
}

TEST(InterfaceFile, RefusesFilesThatAreNotInterfaceFiles) {
    const std::string window = R"("window":{"contentSize":[400,260]})";
    const std::string item = R"({"title":"暂停","action":"PlayPause:","outlet":"MenuPalyPause"})";
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"not JSON", "{"},
        {"not an object", "[]"},
        {"no delegate", "{" + window + R"(,"mainMenu":{"items":[)" + item + "]}}"},
        {"another delegate",
         "{" + window + R"(,"delegate":"Other","mainMenu":{"items":[)" + item + "]}}"},
        {"no window", R"({"delegate":"AppDelegate","mainMenu":{"items":[)" + item + "]}}"},
        {"no size",
         R"({"delegate":"AppDelegate","window":{},"mainMenu":{"items":[)" + item + "]}}"},
        {"a size beyond any int",
         R"({"delegate":"AppDelegate","window":{"contentSize":[3e21,1]},"mainMenu":{"items":[)" +
             item + "]}}"},
        {"a size beyond Qt's widgets",
         R"({"delegate":"AppDelegate","window":{"contentSize":[400,16777216]},"mainMenu":{"items":[)" +
             item + "]}}"},
        {"a negative size",
         R"({"delegate":"AppDelegate","window":{"contentSize":[-400,260]},"mainMenu":{"items":[)" +
             item + "]}}"},
        {"no menu", "{" + window + R"(,"delegate":"AppDelegate"})"},
        {"no play/pause entry",
         "{" + window +
             R"(,"delegate":"AppDelegate","mainMenu":{"items":[{"title":"a","action":"b:"}]}})"},
        {"unknown outlet",
         "{" + window +
             R"(,"delegate":"AppDelegate","mainMenu":{"items":[{"title":"a","action":"b:","outlet":"x"}]}})"},
        {"bad shortcut",
         "{" + window +
             R"(,"delegate":"AppDelegate","mainMenu":{"items":[{"title":"暂停","action":"PlayPause:","outlet":"MenuPalyPause","shortcut":"Ctrl+Nope+"}]}})"},
        {"a title that is not text",
         "{" + window +
             R"(,"delegate":"AppDelegate","mainMenu":{"items":[{"title":5,"action":"PlayPause:","outlet":"MenuPalyPause"}]}})"},
        {"a flag that is not a boolean",
         R"({"window":{"contentSize":[400,260],"resizable":"no"},"delegate":"AppDelegate","mainMenu":{"items":[)" +
             item + "]}}"},
        {"a delegate that is not text",
         "{" + window + R"(,"delegate":7,"mainMenu":{"items":[)" + item + "]}}"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(makeInterface(c.text, &error)) << c.why;
        EXPECT_FALSE(error.empty()) << c.why;
    }
}

TEST(InterfaceFile, ASizeOutOfRangeIsRefusedWithItsReason) {
    const std::string item = R"({"title":"暂停","action":"PlayPause:","outlet":"MenuPalyPause"})";
    for (const char* size : {"[3e21,1]", "[1,-3e21]", "[18446744073709551615,1]", "[1,2147483648]"}) {
        std::string error;
        EXPECT_FALSE(makeInterface(R"({"delegate":"AppDelegate","window":{"contentSize":)" +
                                       std::string(size) + R"(},"mainMenu":{"items":[)" + item +
                                       "]}}",
                                   &error))
            << size;
        EXPECT_NE(error.find("out of range"), std::string::npos) << size << ": " << error;
    }
}

}  // namespace
}  // namespace lumo
