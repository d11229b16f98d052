// The interface file as the program loads it, and files that are not interface files.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QWidget>

#include "app/AppActions.hpp"
#include "app/AppDelegate.hpp"
#include "app/AppIdentity.hpp"
#include "app/InterfaceFile.hpp"
#include "resources/Resources.hpp"

namespace lumo {
namespace {

// ASSERT macros cannot be used in a function that returns a value, so a failed load is only
// recorded here with its reason. Callers must assert on the result before they dereference it.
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

// Each action has one row, found by its own name: the controller's dispatch on the action
// reaches what the name sends.
TEST(InterfaceFile, TheActionTableHoldsEachActionOnceUnderItsOwnName) {
    // Counts the actions on the assumption that the ids run from 0 without gaps and Quit is the
    // last. An action added after Quit that has a row in the table fails the range check below.
    constexpr int kActions = static_cast<int>(AppActionId::Quit) + 1;
    std::vector<int> rows(kActions, 0);
    std::set<std::string_view> names;
    for (const AppAction& entry : appActions()) {
        const int id = static_cast<int>(entry.id);
        ASSERT_GE(id, 0);
        ASSERT_LT(id, kActions);
        ++rows[id];
        // The second member of insert's result is false when the name was already there, which is
        // how a duplicate shows.
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        const AppAction* found = findAppAction(entry.name);
        ASSERT_NE(found, nullptr) << entry.name;
        EXPECT_EQ(found->id, entry.id) << entry.name;
    }
    // Exactly 1 everywhere: a 0 would be an action without a row, a 2 an action listed twice.
    EXPECT_EQ(rows, std::vector<int>(kActions, 1));
    EXPECT_EQ(findAppAction(action::Quit)->id, AppActionId::Quit);
    EXPECT_EQ(findAppAction("noSuchAction:"), nullptr);
}

TEST(InterfaceFile, ShipsTheMainWindowAndTheMenu) {
    std::optional<Interface> interface = loadShipped();
    ASSERT_TRUE(interface);
    ASSERT_TRUE(interface->window);
    EXPECT_EQ(interface->window->frame().width, 400);
    EXPECT_EQ(interface->window->frame().height, 260);
    EXPECT_EQ(interface->window->title(), "lumo");
    // The file says what the program's identity says.
    EXPECT_EQ((tk::Size{interface->window->frame().width, interface->window->frame().height}),
              identity::kWindowSize);
    EXPECT_EQ(interface->window->title(), identity::kName);
    EXPECT_FALSE(interface->window->isResizable());
    QWidget* widget = interface->window->widget();
    // Equal minimum and maximum sizes are what hold a Qt widget at one size, so this checks the
    // fixed size on the widget itself and not just the window's own flag.
    EXPECT_EQ(widget->minimumSize(), widget->maximumSize());

    ASSERT_TRUE(interface->mainMenu);
    ASSERT_NE(interface->menuPalyPause, nullptr);
    EXPECT_EQ(interface->menuPalyPause->action(), "PlayPause:");
    EXPECT_EQ(interface->menuPalyPause->title(), "暂停");
    // Every action of the table that a user chooses is in the menu, with its title and keys.
    for (const AppAction& entry : appActions()) {
        // Rows without a title are skipped, as are the two named here, which the test does not
        // look for in the menu.
        if (entry.title.empty() || entry.name == action::CloseSheet ||
            entry.name == action::ConfirmLogin)
            continue;
        const tk::MenuItem* item = interface->mainMenu->itemWithAction(std::string(entry.name));
        ASSERT_NE(item, nullptr) << entry.name;
        EXPECT_EQ(item->title(), entry.title) << entry.name;
        // The item holds its shortcuts as a list and the table as one text, so the list is joined
        // with ", " for the comparison: Right and Ctrl+Right become "Right, Ctrl+Right". An item
        // without shortcuts must match an empty text.
        std::string keys;
        for (const std::string& key : item->shortcuts())
            keys += (keys.empty() ? "" : ", ") + key;
        EXPECT_EQ(keys, entry.shortcuts) << entry.name;
    }
    EXPECT_EQ(interface->mainMenu->itemWithAction("terminate:")->shortcuts(),
              std::vector<std::string>{"Ctrl+Q"});
    EXPECT_EQ(interface->mainMenu->itemWithAction("playNextAction:")->shortcuts(),
              (std::vector<std::string>{"Right", "Ctrl+Right"}));
    ASSERT_NE(interface->channelMenu, nullptr);
    ASSERT_NE(interface->menuRateSong, nullptr);
    EXPECT_EQ(interface->menuRateSong->action(), "rateSongAction:");
    ASSERT_NE(interface->menuAccount, nullptr);
    // The account entry is disabled as loaded, before any controller is connected.
    EXPECT_FALSE(interface->menuAccount->isEnabled());
    ASSERT_NE(interface->menuLogout, nullptr);
}

TEST(InterfaceFile, ConnectsTheControllerAsTheApplicationsDelegate) {
    std::optional<Interface> interface = loadShipped();
    ASSERT_TRUE(interface);
    AppDelegate controller;
    tk::Application& app = *tk::Application::sharedApplication();
    // Set to the opposite of what is expected, so that the check below can pass only if
    // connectInterface changes it.
    app.setTerminatesAfterLastWindowClosed(false);
    connectInterface(*interface, app, controller);
    // Without a dock to bring it back from, closing the main window ends the program.
    EXPECT_TRUE(app.terminatesAfterLastWindowClosed());
    EXPECT_EQ(app.delegate(), &controller);
    EXPECT_EQ(app.mainMenu(), interface->mainMenu);
    EXPECT_EQ(controller.window(), interface->window.get());
    EXPECT_EQ(controller.MenuPalyPause(), interface->menuPalyPause);
    EXPECT_TRUE(interface->window->isVisible());
    // The application object is shared by the whole process and outlives this test, while the
    // controller and the interface are locals. Both pointers are cleared before those are
    // destroyed, so that later tests do not meet dangling ones.
    app.setDelegate(nullptr);
    app.setMainMenu(nullptr);
}

// Each text departs from a loadable file in the way its label says. Refusal means both an empty
// result and a reason in the error text.
TEST(InterfaceFile, RefusesFilesThatAreNotInterfaceFiles) {
    const std::string window = R"("window":{"contentSize":[400,260]})";
    // The valid play/pause entry. Cases about something else include it, so that its absence is
    // not what gets them refused.
    const std::string item = R"({"action":"PlayPause:","outlet":"MenuPalyPause"})";
    // Wraps a comma-separated list of entries in an otherwise complete file, with window and
    // delegate in place, leaving the entries as the only thing that can be wrong.
    auto withItems = [&](const std::string& items) {
        return "{" + window + R"(,"delegate":"AppDelegate","mainMenu":{"items":[)" + items + "]}}";
    };
    // The sizes fail at different limits: 3e21 fits no int, while 16777216 does fit but is one
    // more than 16777215, the largest size Qt allows a widget.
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
        {"no play/pause entry", withItems(R"({"action":"playNextAction:"})")},
        {"play/pause connected to another action",
         withItems(R"({"action":"playNextAction:","outlet":"MenuPalyPause"})")},
        {"unknown outlet", withItems(item + R"(,{"action":"playNextAction:","outlet":"x"})")},
        {"unknown action", withItems(item + R"(,{"action":"noSuchAction:"})")},
        {"an entry without action or outlet", withItems(item + R"(,{})")},
        {"a submenu without a title", withItems(item + R"(,{"items":[]})")},
        {"a submenu whose entries are not a list", withItems(item + R"(,{"title":"x","items":5})")},
        {"a submenu title that is not text",
         withItems(item + R"(,{"title":5,"items":[{"action":"playNextAction:"}]})")},
        {"a flag that is not a boolean",
         R"({"window":{"contentSize":[400,260],"resizable":"no"},"delegate":"AppDelegate","mainMenu":{"items":[)" +
             item + "]}}"},
        {"a delegate that is not text",
         "{" + window + R"(,"delegate":7,"mainMenu":{"items":[)" + item + "]}}"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so a reason left by the previous one cannot satisfy the
        // check.
        std::string error;
        EXPECT_FALSE(makeInterface(c.text, &error)) << c.why;
        EXPECT_FALSE(error.empty()) << c.why;
    }
}

// Goes further than the refusals above by checking the reason too, since a file refused for some
// other fault would also give an empty result.
TEST(InterfaceFile, ASizeOutOfRangeIsRefusedWithItsReason) {
    const std::string item = R"({"title":"暂停","action":"PlayPause:","outlet":"MenuPalyPause"})";
    // Values beyond int in either position and with either sign. 2147483648 is the closest, one
    // above the largest 32-bit int; 18446744073709551615 is the largest unsigned 64-bit value,
    // which would turn into -1 if it were simply cut down to 32 bits.
    for (const char* size :
         {"[3e21,1]", "[1,-3e21]", "[18446744073709551615,1]", "[1,2147483648]"}) {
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
