/*
 * Tests the login sheet that CLumoLoginWindow::init() builds: its views and their frames, its
 * error line, typing into its fields, its keyboard handling and its accessible names. No sheet is
 * shared between tests. The error line's two views are reached by position through errorIcon and
 * errorText, the other controls mostly through the sheet's accessors. Typing goes as key events to
 * the QLineEdit inside a field's widget and is read back from the field. The last two tests lay
 * the sheet over a main window with beginSheet, and the keyboard one also installs Actions as the
 * application's delegate to record what the keys set off.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QTest>

#include "ui/CLumoLoginWindow.hpp"
#include "ui/toolkit/Application.hpp"

namespace lumo {
namespace {

// The error line's views, which the sheet keeps to itself: the sixth and seventh view of
// its content.
tk::ImageView* errorIcon(const CLumoLoginWindow& sheet) {
    // The cast yields null if a view of another type stands at this position, so a changed order
    // shows up as a null pointer here.
    return dynamic_cast<tk::ImageView*>(sheet.contentView()->subviews().at(5).get());
}
tk::TextField* errorText(const CLumoLoginWindow& sheet) {
    return dynamic_cast<tk::TextField*>(sheet.contentView()->subviews().at(6).get());
}

// The order checked here is also what errorIcon and errorText rely on: they pick their views by
// index, so a view inserted before them shifts both.
TEST(CLumoLoginWindow, NewSheetHasItsEightViewsInOrder) {
    const auto sheet = CLumoLoginWindow::init();
    const auto& views = sheet->contentView()->subviews();
    // An assertion rather than an expectation, because the lines below index up to views[7].
    ASSERT_EQ(views.size(), 8u);
    EXPECT_EQ(views[7], sheet->PurposeHolder());
    EXPECT_TRUE(sheet->PurposeHolder()->isHidden());
    sheet->ShowPurpose("登录后即可喜欢这首歌");
    EXPECT_FALSE(sheet->PurposeHolder()->isHidden());
    EXPECT_EQ(sheet->PurposeHolder()->stringValue(), "登录后即可喜欢这首歌");
    // An empty purpose hides the line again, so the same call both shows and clears it.
    sheet->ShowPurpose("");
    EXPECT_TRUE(sheet->PurposeHolder()->isHidden());
    EXPECT_EQ(views[0], sheet->YesButton());
    EXPECT_EQ(views[1], sheet->CancelButton());
    EXPECT_EQ(views[2], sheet->UserNameTbx());
    EXPECT_EQ(views[3], sheet->PasswordTbx());

    // Frames are matched to views by index. The cancel button spans x 14 to 104 and the login
    // button starts at 105, so the two don't overlap. The purpose line, y 131 to 148, lies over
    // the lower part of the logo, which spans y 130 to 213.
    const struct {
        tk::Rect frame;
    } frames[] = {{{105, 10, 90, 24}}, {{14, 10, 90, 24}},   {{20, 100, 170, 32}},
                  {{20, 70, 170, 32}}, {{20, 130, 170, 83}}, {{20, 50, 12, 12}},
                  {{37, 41, 150, 24}}, {{10, 131, 190, 17}}};
    for (size_t i = 0; i < views.size(); ++i) {
        EXPECT_EQ(views[i]->frame(), frames[i].frame) << "view " << i;
    }

    EXPECT_EQ(sheet->YesButton()->title(), "登录");
    EXPECT_EQ(sheet->YesButton()->bezelStyle(), 1);
    EXPECT_TRUE(sheet->YesButton()->isHighlighted());
    EXPECT_EQ(sheet->CancelButton()->title(), "取消");
    EXPECT_EQ(sheet->CancelButton()->bezelStyle(), 1);
    EXPECT_FALSE(sheet->CancelButton()->isHighlighted());

    // The cast gives both entries the same pointer type, which the braced list needs for its
    // element type to be deduced.
    for (const tk::TextField* field :
         {sheet->UserNameTbx().get(), static_cast<tk::TextField*>(sheet->PasswordTbx().get())}) {
        EXPECT_EQ(field->bezelStyle(), 1);
        EXPECT_DOUBLE_EQ(field->font().pointSize(), 12);
        EXPECT_TRUE(field->isEditable());
        EXPECT_EQ(field->stringValue(), "");
    }
    EXPECT_EQ(sheet->UserNameTbx()->placeholderString(), "豆瓣账号");
    EXPECT_EQ(sheet->PasswordTbx()->placeholderString(), "密码");

    const auto* logo = dynamic_cast<tk::ImageView*>(views[4].get());
    ASSERT_NE(logo, nullptr);
    EXPECT_NE(logo->image(), nullptr);
    ASSERT_NE(errorIcon(*sheet), nullptr);
    EXPECT_NE(errorIcon(*sheet)->image(), nullptr);

    const tk::TextField* text = errorText(*sheet);
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->isBezeled());
    EXPECT_FALSE(text->drawsBackground());
    EXPECT_FALSE(text->isEditable());
    EXPECT_FALSE(text->isSelectable());
    EXPECT_EQ(text->lineBreakMode(), 4);

    EXPECT_DOUBLE_EQ(sheet->alphaValue(), 0.98);
}

TEST(CLumoLoginWindow, NewSheetShowsNoErrorLine) {
    const auto sheet = CLumoLoginWindow::init();
    EXPECT_TRUE(errorIcon(*sheet)->isHidden());
    EXPECT_TRUE(errorText(*sheet)->isHidden());
    EXPECT_EQ(errorText(*sheet)->stringValue(), "");
}

// The second message replaces the first instead of being added to it. It is short enough to be
// displayed unchanged, without a line break or a cut.
TEST(CLumoLoginWindow, ErrorLineKeepsTheLastTextVisible) {
    const auto sheet = CLumoLoginWindow::init();
    sheet->ShowErrorMessage("第一次");
    sheet->ShowErrorMessage("用户名或者密码错误。");
    EXPECT_FALSE(errorIcon(*sheet)->isHidden());
    EXPECT_FALSE(errorText(*sheet)->isHidden());
    EXPECT_EQ(errorText(*sheet)->stringValue(), "用户名或者密码错误。");
    EXPECT_EQ(errorText(*sheet)->displayedString(), "用户名或者密码错误。");
}

// Every message the client shows fits the error line whole, smaller or on two lines;
// only a text too long for that is cut, at its tail.
TEST(CLumoLoginWindow, TheErrorLineFitsItsMessageWhole) {
    const struct {
        std::string text;
        bool whole;
    } cases[] = {
        {"用户名或者密码错误。", true},
        {"无法连接电台服务，请稍后再试。", true},
        {"用户名或者密码错误，请检查豆瓣账号与密码后再试一次。", true},
        {"Wrong e-mail or password.", true},
        {"用户名或者密码错误，请检查豆瓣账号与密码后再试一次；无法连接电台服务，请稍后再试。",
         false},
    };
    for (const auto& c : cases) {
        const auto sheet = CLumoLoginWindow::init();
        sheet->ShowErrorMessage(c.text);
        const tk::TextField& line = *errorText(*sheet);
        EXPECT_EQ(line.stringValue(), c.text);
        // The text may be drawn smaller than the field's nominal font, so the measuring font takes
        // the pixel size actually displayed.
        QFont font = line.font().qfont();
        font.setPixelSize(line.displayedPixelSize());
        const QFontMetricsF metrics(font);
        // Line breaks made by the fitting appear as newlines in displayedString(), while
        // stringValue() keeps the message as it was given.
        const QStringList lines = QString::fromStdString(line.displayedString()).split('\n');
        EXPECT_LE(lines.size(), 2) << c.text;
        // With the frame 24 high, two lines fit only if their line spacing is at most 12.
        EXPECT_LE(lines.size() * metrics.lineSpacing(), line.frame().height) << c.text;
        for (const QString& shown : lines)
            EXPECT_LE(metrics.horizontalAdvance(shown), line.frame().width) << c.text;
        // Not shrunk past reading.
        EXPECT_GE(line.displayedPixelSize(), 9) << c.text;

        QString joined = lines.join(QString());
        // Spaces are removed from both sides before comparing, since a break between words may
        // take the place of a space: "Wrong e-mail or password." is compared as
        // "Wronge-mailorpassword.".
        const std::string original = QString::fromStdString(c.text).remove(' ').toStdString();
        if (c.whole) {
            EXPECT_EQ(joined.remove(' ').toStdString(), original);
        } else {
            ASSERT_TRUE(joined.endsWith(QStringLiteral("…"))) << joined.toStdString();
            // The ellipsis is a single character, so chopping one leaves just the kept head of the
            // message.
            joined.chop(1);
            // Searching backwards from position 0 can match only at the start, so a result of 0
            // means the shown text is a prefix of the message.
            EXPECT_EQ(original.rfind(joined.remove(' ').toStdString(), 0), 0u)
                << "the head of the text stays";
        }
    }
}

TEST(CLumoLoginWindow, PasswordIsMaskedButReadsAsTyped) {
    const auto sheet = CLumoLoginWindow::init();
    sheet->setFrame({0, 0, 210, 245}, true);
    // findChild looks only at descendants, so the fallback below covers a field whose widget is
    // itself the line edit.
    auto* password = sheet->PasswordTbx()->widget()->findChild<QLineEdit*>();
    if (!password)
        password = qobject_cast<QLineEdit*>(sheet->PasswordTbx()->widget());
    ASSERT_NE(password, nullptr);
    QTest::keyClicks(password, "s3cret pass");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet->PasswordTbx()->stringValue(), "s3cret pass");
    EXPECT_NE(password->displayText().toStdString(), "s3cret pass");

    auto* account = sheet->UserNameTbx()->widget()->findChild<QLineEdit*>();
    if (!account)
        account = qobject_cast<QLineEdit*>(sheet->UserNameTbx()->widget());
    ASSERT_NE(account, nullptr);
    QTest::keyClicks(account, "demo@example.com");
    EXPECT_EQ(account->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(sheet->UserNameTbx()->stringValue(), "demo@example.com");
}

// Gives null when the field's widget has no line edit below it; callers check before typing.
QLineEdit* editorOf(const tk::TextField& field) {
    return field.widget()->findChild<QLineEdit*>();
}

TEST(CLumoLoginWindow, TheErrorLineHidesWhenTheUserTypesAgain) {
    const auto sheet = CLumoLoginWindow::init();
    // Both passes use the same sheet. The first ends with the error line hidden, so each pass
    // shows the message anew before typing into its own field.
    for (QLineEdit* typed : {editorOf(*sheet->UserNameTbx()), editorOf(*sheet->PasswordTbx())}) {
        ASSERT_NE(typed, nullptr);
        sheet->ShowErrorMessage("用户名或者密码错误。");
        // Only the user's typing counts, not the controller filling a field.
        sheet->UserNameTbx()->setStringValue("demo@lumo.fm");
        EXPECT_FALSE(errorText(*sheet)->isHidden());
        QTest::keyClick(typed, Qt::Key_X);
        EXPECT_TRUE(errorIcon(*sheet)->isHidden());
        EXPECT_TRUE(errorText(*sheet)->isHidden());
    }
}

// Records the name of each action it is handed, in order of arrival, and reports success for all
// of them.
class Actions : public tk::ApplicationDelegate {
  public:
    bool tryToPerform(const std::string& action, const void*) override {
        performed.push_back(action);
        return true;
    }
    std::vector<std::string> performed;
};

// The sheet over a main window, wired as the controller wires it.
TEST(CLumoLoginWindow, WorksFromTheKeyboard) {
    Actions actions;
    tk::Application::sharedApplication()->setDelegate(&actions);
    auto main = std::make_shared<tk::Window>(tk::Rect{100, 100, 400, 260});
    main->makeKeyAndOrderFront();
    // Key presses below go to the application's focus widget, which exists only while one of its
    // windows is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main->widget()));
    const auto sheet = CLumoLoginWindow::init();
    sheet->setFrame({0, 0, 210, 245}, true);
    sheet->CancelButton()->setAction("CloseSheetAction:");
    sheet->YesButton()->setAction("LoginAction:");
    main->beginSheet(sheet);

    EXPECT_EQ(sheet->firstResponder(), sheet->UserNameTbx().get());
    QTest::keyClicks(QApplication::focusWidget(), "demo@lumo.fm");
    EXPECT_EQ(sheet->UserNameTbx()->stringValue(), "demo@lumo.fm");
    // The Tab cycle starting after the account field, where the focus begins. Its last entry is
    // the account field again, which proves that the cycle closes.
    const std::vector<tk::View*> order = {sheet->PasswordTbx().get(), sheet->CancelButton().get(),
                                          sheet->YesButton().get(), sheet->UserNameTbx().get()};
    for (tk::View* expected : order) {
        // The focus widget is looked up anew for each key, because every Tab moves it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(sheet->firstResponder(), expected);
    }
    // Four Tabs have brought the focus back to the account field, so Return and Escape are pressed
    // from a text field, not from a focused button. Return must set off the login button's action
    // and Escape the cancel button's.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(actions.performed, (std::vector<std::string>{"LoginAction:", "CloseSheetAction:"}));
    sheet->close();
    // The delegate is a local object of this test, so the application's pointer to it is cleared
    // before it goes out of scope.
    tk::Application::sharedApplication()->setDelegate(nullptr);
}

// Screen readers know the sheet and its fields by name, also once the user has typed and the
// placeholders are gone.
TEST(CLumoLoginWindow, IsNamedForScreenReaders) {
    auto main = std::make_shared<tk::Window>(tk::Rect{100, 100, 400, 260});
    main->makeKeyAndOrderFront();
    const auto sheet = CLumoLoginWindow::init();
    sheet->setFrame({0, 0, 210, 245}, true);
    main->beginSheet(sheet);

    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(sheet->widget());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text(QAccessible::Name).toStdString(), "登录");
    EXPECT_EQ(window->role(), QAccessible::Dialog);

    // The expected names are the same texts as the fields' placeholders.
    const struct {
        tk::TextField* field;
        const char* name;
    } fields[] = {{sheet->UserNameTbx().get(), "豆瓣账号"}, {sheet->PasswordTbx().get(), "密码"}};
    for (const auto& f : fields) {
        auto* editor = f.field->widget()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr) << f.name;
        QTest::keyClicks(editor, "x");
        // The line edit is queried rather than the field's outer widget, since it is the one that
        // takes the typing.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(editor);
        ASSERT_NE(iface, nullptr) << f.name;
        EXPECT_EQ(iface->role(), QAccessible::EditableText) << f.name;
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), f.name);
    }
    sheet->close();
}

}  // namespace
}  // namespace lumo
