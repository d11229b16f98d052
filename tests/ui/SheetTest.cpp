// Sheets: a panel of their window that keeps the input to itself, and the keyboard in
// windows: first responder, Tab order, key equivalents.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "tests/support/RunUntil.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/Button.hpp"
#include "ui/toolkit/Menu.hpp"
#include "ui/toolkit/SecureTextField.hpp"
#include "ui/toolkit/TextField.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo::tk {
namespace {

class Actions : public ApplicationDelegate {
  public:
    bool tryToPerform(const std::string& action, const void*) override {
        performed.push_back(action);
        return true;
    }
    std::vector<std::string> performed;
};

// Takes every click that reaches it.
class ClickCounter : public View {
  public:
    using View::View;
    void mouseDown(const Event&) override { ++downs; }
    int downs = 0;
};

// A sheet laid out as a login form: two fields over two buttons, cancel on the left.
struct Form {
    std::shared_ptr<Window> sheet = std::make_shared<Window>(Rect{0, 0, 210, 245});
    TextFieldPtr account = std::make_shared<TextField>(Rect{20, 100, 170, 32});
    SecureTextFieldPtr password = std::make_shared<SecureTextField>(Rect{20, 70, 170, 32});
    ButtonPtr yes = std::make_shared<Button>(Rect{105, 10, 90, 24});
    ButtonPtr cancel = std::make_shared<Button>(Rect{14, 10, 90, 24});
    TextFieldPtr label = std::make_shared<TextField>(Rect{37, 41, 150, 24});

    Form() {
        // Added in an order unlike the screen's, as the login sheet adds them.
        yes->setTitle("确定");
        yes->setAction("yes:");
        yes->setKeyEquivalent("\r");
        cancel->setTitle("取消");
        cancel->setAction("cancel:");
        cancel->setKeyEquivalent("\x1b");
        label->setEditable(false);
        label->setSelectable(false);
        for (const ViewPtr& v : std::vector<ViewPtr>{yes, cancel, account, password, label})
            sheet->contentView()->addSubview(v);
        sheet->setInitialFirstResponder(account.get());
    }
};

class SheetTest : public testing::Test {
  protected:
    void SetUp() override {
        Application::sharedApplication()->setDelegate(&actions);
        main->contentView()->addSubview(cover);
        // The window's own button takes the keyboard too, as the main window's do.
        main->contentView()->addSubview(next);
        main->makeKeyAndOrderFront();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main->widget()));
    }
    void TearDown() override {
        Application::sharedApplication()->setMainMenu(nullptr);
        Application::sharedApplication()->setDelegate(nullptr);
    }

    // A key typed where the keyboard is, with Qt's shortcut handling first.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            focus = QApplication::activeWindow();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
    }
    // Qt presses a push button for a screen reader as a click that it shows for a moment.
    void pressByScreenReader(Button& button) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button.widget());
        ASSERT_TRUE(iface && iface->actionInterface());
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(test::runUntil([&] { return !button.isPressed(); }, std::chrono::seconds(5)));
    }
    void click(QPoint at) {
        QTest::mouseClick(main->widget()->windowHandle(), Qt::LeftButton, {}, at);
    }

    Actions actions;
    std::shared_ptr<Window> main = std::make_shared<Window>(Rect{100, 100, 400, 260});
    std::shared_ptr<ClickCounter> cover = std::make_shared<ClickCounter>(Rect{0, 0, 400, 260});
    ButtonPtr next = std::make_shared<Button>(Rect{320, 36, 22, 22});
};

TEST_F(SheetTest, ASheetIsAPanelAlongTheTopOfItsWindowThatBlocksTheWindowsViews) {
    Form form;
    form.sheet->setAlphaValue(0.98);
    std::weak_ptr<Window> weak = form.sheet;
    Window* sheet = form.sheet.get();
    main->beginSheet(std::move(form.sheet));
    ASSERT_FALSE(weak.expired()) << "the window holds its sheet";
    EXPECT_EQ(main->attachedSheet(), sheet);
    EXPECT_EQ(sheet->sheetParent(), main.get());

    QWidget* panel = sheet->widget();
    EXPECT_FALSE(panel->isWindow()) << "no frame, title or buttons of its own";
    EXPECT_EQ(panel->parentWidget(), main->widget());
    EXPECT_EQ(panel->geometry(), QRect(95, 0, 210, 245));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_DOUBLE_EQ(sheet->alphaValue(), 0.98);

    click({20, 250});  // beside and below the panel, over the window's own view
    click({380, 30});
    EXPECT_EQ(cover->downs, 0);

    sheet->close();
    EXPECT_EQ(main->attachedSheet(), nullptr);
    EXPECT_TRUE(weak.expired());
    click({20, 250});
    EXPECT_EQ(cover->downs, 1);
}

TEST_F(SheetTest, TheKeyboardStartsInTheInitialFieldAndTabWalksTheScreensOrder) {
    Form form;
    main->beginSheet(form.sheet);
    EXPECT_EQ(form.sheet->firstResponder(), form.account.get());
    EXPECT_EQ(QApplication::focusWidget(), form.account->widget()->focusProxy());

    // Top down, left to right, round again; the label takes no keyboard, the window
    // beneath none while the sheet is up.
    const std::vector<View*> forward = {form.password.get(), form.cancel.get(), form.yes.get(),
                                        form.account.get()};
    for (View* expected : forward) {
        type(Qt::Key_Tab);
        EXPECT_EQ(form.sheet->firstResponder(), expected);
    }
    type(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(form.sheet->firstResponder(), form.yes.get());
    type(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(form.sheet->firstResponder(), form.cancel.get());
    form.sheet->close();
}

TEST_F(SheetTest, TheSheetIsModalToItsWindowAndQuitAndTheDesktopStillAct) {
    auto menu = std::make_shared<Menu>("lumo");
    auto pause = std::make_shared<MenuItem>("暂停", "PlayPause:");
    pause->qaction()->setShortcut(QKeySequence(Qt::Key_Space));
    menu->addItem(pause);
    auto ban = std::make_shared<MenuItem>("不再播放", "byeSongAction:");
    ASSERT_TRUE(ban->setShortcuts({"Ctrl+B"}));
    menu->addItem(ban);
    menu->addItem(std::make_shared<MenuItem>("退出", "terminate:", "q"));
    Application::sharedApplication()->setMainMenu(menu);
    next->setAction("playNextAction:");
    // The window's own keys work before the sheet; Space is the menu's even on the button
    // with the keyboard, which Return presses.
    main->makeFirstResponder(next.get());
    type(Qt::Key_Space);
    type(Qt::Key_B, Qt::ControlModifier);
    type(Qt::Key_Return);
    ASSERT_EQ(actions.performed,
              (std::vector<std::string>{"PlayPause:", "byeSongAction:", "playNextAction:"}));
    main->makeFirstResponder(nullptr);
    actions.performed.clear();

    Form form;
    main->beginSheet(form.sheet);
    type(Qt::Key_Space);  // typed into the account field
    EXPECT_EQ(form.account->stringValue(), " ");
    type(Qt::Key_Return);
    type(Qt::Key_Enter, Qt::KeypadModifier);
    type(Qt::Key_Escape);
    form.sheet->makeFirstResponder(form.cancel.get());
    type(Qt::Key_Space);   // presses no button
    type(Qt::Key_Return);  // Return presses the focused one
    type(Qt::Key_B, Qt::ControlModifier);
    // With the keyboard nowhere, the window's keys stay refused and the sheet's still act.
    form.sheet->makeFirstResponder(nullptr);
    type(Qt::Key_Space);
    type(Qt::Key_Escape);
    // A screen reader's press on the window's own button, and its click from code.
    pressByScreenReader(*next);
    next->performClick();
    type(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(
        actions.performed,
        (std::vector<std::string>{"yes:", "yes:", "cancel:", "cancel:", "cancel:", "terminate:"}));
    // What comes from outside the windows (the desktop's media controls) goes on.
    actions.performed.clear();
    EXPECT_TRUE(Application::sharedApplication()->sendAction("PlayPause:", nullptr));
    EXPECT_FALSE(Application::sharedApplication()->sendAction("PlayPause:", next.get()));
    EXPECT_EQ(actions.performed, (std::vector<std::string>{"PlayPause:"}));

    form.sheet->close();
    actions.performed.clear();
    main->makeFirstResponder(nullptr);
    type(Qt::Key_Space);  // the window's own keys again
    pressByScreenReader(*next);
    EXPECT_EQ(actions.performed, (std::vector<std::string>{"PlayPause:", "playNextAction:"}));
}

TEST_F(SheetTest, ShiftF10OpensTheWindowsMenuWhereverTheKeyboardIs) {
    auto menu = std::make_shared<Menu>("lumo");
    menu->addItem(std::make_shared<MenuItem>("暂停", "PlayPause:"));
    Application::sharedApplication()->setMainMenu(menu);
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        View* focus;
    };
    for (const Case& c :
         {Case{"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, nullptr},
          Case{"Shift+F10 on a button", Qt::Key_F10, Qt::ShiftModifier, next.get()}}) {
        SCOPED_TRACE(c.name);
        main->makeFirstResponder(c.focus);
        ASSERT_FALSE(menu->qmenu()->isVisible());
        type(c.key, c.modifiers);
        ASSERT_TRUE(test::runUntil([&] { return menu->qmenu()->isVisible(); }));
        EXPECT_TRUE(
            main->widget()->frameGeometry().adjusted(-2, -2, 2, 2).contains(menu->qmenu()->pos()))
            << "it opens over the window";
        menu->qmenu()->hide();
    }
    EXPECT_TRUE(actions.performed.empty());
}

// When the sheet closes, the keyboard is back where it was before, or on the window itself
// when it was nowhere, so that the window's keys work and a screen reader names a control
// that is there.
TEST_F(SheetTest, ClosingTheSheetGivesTheKeyboardBackToTheWindow) {
    for (View* before : {static_cast<View*>(next.get()), static_cast<View*>(nullptr)}) {
        SCOPED_TRACE(before ? "on the button" : "nowhere");
        main->makeFirstResponder(before);
        Form form;
        main->beginSheet(form.sheet);
        ASSERT_TRUE(test::runUntil([&] {
            return QApplication::focusWidget() == form.account->widget() ||
                   form.account->widget()->isAncestorOf(QApplication::focusWidget());
        }));
        // Meanwhile the window's own views tell assistive technologies they take nothing.
        auto insensitive = [](const View& view) {
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(view.widget());
            return reader && reader->state().disabled;
        };
        EXPECT_TRUE(insensitive(*next));
        EXPECT_TRUE(insensitive(*cover));
        EXPECT_FALSE(insensitive(*form.yes));
        EXPECT_FALSE(insensitive(*form.account));
        form.sheet->close();
        QApplication::processEvents();
        EXPECT_FALSE(insensitive(*next));
        EXPECT_FALSE(insensitive(*cover));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (before)
            EXPECT_EQ(focus, before->widget());
        else
            EXPECT_TRUE(focus == main->widget() || main->widget()->isAncestorOf(focus));
        EXPECT_FALSE(form.sheet->widget() && form.sheet->widget()->isAncestorOf(focus));
    }
}

TEST_F(SheetTest, MakeFirstResponderTakesOnlyThisWindowsViewsThatTakeTheKeyboard) {
    Form form;
    Form other;
    EXPECT_FALSE(form.sheet->makeFirstResponder(other.account.get()));
    EXPECT_FALSE(form.sheet->makeFirstResponder(form.label.get()));
    // Before the sheet is shown the choice is kept for when it is.
    EXPECT_TRUE(form.sheet->makeFirstResponder(form.password.get()));
    main->beginSheet(form.sheet);
    EXPECT_EQ(form.sheet->firstResponder(), form.password.get());
    EXPECT_TRUE(form.sheet->makeFirstResponder(form.account.get()));
    EXPECT_EQ(form.sheet->firstResponder(), form.account.get());
    EXPECT_EQ(QApplication::focusWidget(), form.account->widget()->focusProxy());
    EXPECT_TRUE(form.sheet->makeFirstResponder(nullptr));
    EXPECT_EQ(form.sheet->firstResponder(), nullptr);
    form.sheet->close();
}

TEST_F(SheetTest, ANewSheetReplacesTheOneThatIsUp) {
    Form first, second;
    std::weak_ptr<Window> weak = first.sheet;
    main->beginSheet(std::move(first.sheet));
    main->beginSheet(second.sheet);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(main->attachedSheet(), second.sheet.get());
    EXPECT_EQ(second.sheet->firstResponder(), second.account.get());
    second.sheet->close();
    click({20, 250});
    EXPECT_EQ(cover->downs, 1) << "the window takes input again";
}

}  // namespace
}  // namespace lumo::tk
