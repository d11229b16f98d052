/*
 * Checks what the toolkit's widgets tell screen readers through Qt's accessibility interfaces, and
 * how an image button looks when idle, hovered, pressed, focused or disabled. The first tests set
 * a label, tooltip or role on a view, then read it back from the QWidget beneath, since that is
 * the side assistive tools query. The look tests share a fixture that sends events straight to the
 * button and samples pixels of its snapshot. The sample points rest on the glyph's geometry, so
 * the image, the button's size and the points must change together.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "ui/toolkit/Button.hpp"
#include "ui/toolkit/Image.hpp"
#include "ui/toolkit/ImageView.hpp"
#include "ui/toolkit/SecureTextField.hpp"
#include "ui/toolkit/TextField.hpp"
#include "ui/toolkit/View.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo::tk {
namespace {

// Qt makes the interface on the first request, then caches and owns it, so callers neither delete
// it nor get a new one each time. It can be null.
QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// A missing interface yields its own text, so it can't pass for the empty name that several checks
// expect.
std::string accessibleName(QObject* object) {
    QAccessibleInterface* iface = accessible(object);
    return iface ? iface->text(QAccessible::Name).toStdString() : "<no interface>";
}

// The widget a screen reader meets: an editable field's editor, where the keyboard goes.
QWidget* readerWidget(const View& view) {
    QWidget* w = view.widget();
    return w->focusProxy() ? w->focusProxy() : w;
}

TextFieldPtr makeLabel(const Rect& frame, const std::string& text) {
    auto label = std::make_shared<TextField>(frame);
    label->setBezeled(false);
    label->setDrawsBackground(false);
    label->setEditable(false);
    label->setSelectable(false);
    // Tail truncation is what makes a long title differ from the text drawn in a narrow frame.
    label->cell()->setLineBreakMode(LineBreakByTruncatingTail);
    label->setStringValue(text);
    return label;
}

TEST(Accessibility, ViewsCarryTheirNameAndTooltipToScreenReaders) {
    auto imageButton = std::make_shared<Button>(Rect{310, 36, 22, 22});
    imageButton->setBordered(false);
    // Set before the first name check, so that check also shows that an image by itself gives the
    // button no name.
    imageButton->setImage(Image::imageNamed("playNextButton.png"));
    auto field = std::make_shared<TextField>(Rect{20, 100, 170, 32});
    field->setPlaceholderString("豆瓣账号");
    auto secure = std::make_shared<SecureTextField>(Rect{20, 70, 170, 32});
    secure->setPlaceholderString("密码");
    auto image = std::make_shared<ImageView>(Rect{0, 0, 76, 76});
    auto plain = std::make_shared<View>(Rect{0, 0, 400, 250});

    const struct {
        const char* kind;
        ViewPtr view;
        const char* name;
        QAccessible::Role role;
    } cases[] = {
        {"image button", imageButton, "下一首", QAccessible::Button},
        {"text field", field, "豆瓣账号", QAccessible::EditableText},
        {"secure field", secure, "密码", QAccessible::EditableText},
        {"image view", image, "暂停", QAccessible::Graphic},
        {"plain view", plain, "封面", QAccessible::Client},
    };
    Window window(Rect{0, 0, 400, 260});
    for (const auto& c : cases) {
        window.contentView()->addSubview(c.view);
        // For a field with a focus proxy this is the inner editor, so the name is read there,
        // while the tooltip is read from the view's outer widget.
        QWidget* reader = readerWidget(*c.view);
        // A placeholder is no name: it is gone once the user types.
        EXPECT_EQ(accessibleName(reader), "") << c.kind;
        // Qt treats a null and an empty QString as equal, so either one passes here.
        EXPECT_EQ(c.view->widget()->toolTip(), QString()) << c.kind;

        c.view->setAccessibilityLabel(c.name);
        c.view->setToolTip(c.name);
        EXPECT_EQ(c.view->accessibilityLabel(), c.name) << c.kind;
        EXPECT_EQ(c.view->toolTip(), c.name) << c.kind;
        EXPECT_EQ(accessibleName(reader), c.name) << c.kind;
        // The next line dereferences the interface, so a null one has to end the test here and not
        // merely be recorded.
        ASSERT_NE(accessible(reader), nullptr) << c.kind;
        EXPECT_EQ(accessible(reader)->role(), c.role) << c.kind;
        EXPECT_EQ(c.view->widget()->toolTip(), QString::fromStdString(c.name)) << c.kind;

        // Clearing the label must bring back the empty name; a field must not fall back on its
        // placeholder, which is still set.
        c.view->setAccessibilityLabel("");
        c.view->setToolTip("");
        EXPECT_EQ(accessibleName(reader), "") << c.kind;
        EXPECT_EQ(c.view->widget()->toolTip(), QString()) << c.kind;
    }
}

TEST(Accessibility, LabelsReadTheirWholeTextAsStaticText) {
    const std::string title = "一首名字很长很长很长很长很长很长很长很长很长很长的歌";
    TextFieldPtr label = makeLabel({10, 32, 100, 26}, title);
    Window window(Rect{0, 0, 400, 260});
    window.contentView()->addSubview(label);
    ASSERT_NE(label->displayedString(), title);  // the label cuts it on the screen

    QAccessibleInterface* iface = accessible(label->widget());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::StaticText);
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), title);
    // The same interface pointer is asked again, so the name has to follow the label's current
    // text and not a copy taken when the interface was made.
    label->setStringValue("00:42");
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), "00:42");
    // An explicit label wins over the text, which is still "00:42".
    label->setAccessibilityLabel("已播放");
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), "已播放");
}

// A custom view that says it is a button, as a clickable cover does.
class PressableView : public View {
  public:
    using View::View;
    bool accessibilityPerformPress() override {
        ++presses;
        return true;
    }
    int presses = 0;
};

TEST(Accessibility, AViewOfTheButtonRoleIsPressedByAScreenReader) {
    auto view = std::make_shared<PressableView>(Rect{0, 32, 400, 250});
    Window window(Rect{0, 0, 400, 260});
    window.contentView()->addSubview(view);
    // Asked before the role is set: Qt keeps the interface it first made.
    QAccessibleInterface* iface = accessible(view->widget());
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Client);
    EXPECT_FALSE(iface->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    // The press is sent although it isn't offered: without the button role it must not reach the
    // view, so the count stays at 0.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(view->presses, 0);

    view->setAccessibilityRole(AccessibilityRole::Button);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_TRUE(iface->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    // The count must be exactly 1, which also catches a press delivered twice.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(view->presses, 1);
}

TEST(Accessibility, WindowsAreNamedAndASheetIsADialog) {
    auto main = std::make_shared<Window>(Rect{0, 0, 400, 260});
    main->setTitle("夜空中最亮的星 — 逃跑计划");
    EXPECT_EQ(accessibleName(main->widget()), "夜空中最亮的星 — 逃跑计划");
    // The title is the name only until a label is set; from then on the label is read instead.
    main->setAccessibilityLabel("lumo");
    EXPECT_EQ(main->accessibilityLabel(), "lumo");
    EXPECT_EQ(accessibleName(main->widget()), "lumo");
    EXPECT_EQ(accessible(main->widget())->role(), QAccessible::Window);

    auto sheet = std::make_shared<Window>(Rect{0, 0, 210, 245});
    sheet->setAccessibilityLabel("登录");
    main->makeKeyAndOrderFront();
    main->beginSheet(sheet);
    EXPECT_EQ(accessibleName(sheet->widget()), "登录");
    EXPECT_EQ(accessible(sheet->widget())->role(), QAccessible::Dialog);
    // The dialog role belongs to being a sheet, not to the window itself: once closed, the same
    // object reads as a plain window again. The shared pointer keeps it alive for that last query.
    sheet->close();
    EXPECT_EQ(accessible(sheet->widget())->role(), QAccessible::Window);
}

// ---- The hover and pressed looks of image buttons ----------------------------------------

// A white square in the middle of a transparent 22 x 22 image, as the buttons' glyphs are.
ImagePtr glyphImage() {
    // The square fills pixels 7 to 14 both ways, so (11, 11) falls on paint and (4, 11) on
    // transparency.
    QImage image(22, 22, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(7, 7, 8, 8), Qt::white);
    // Painting ends before the image is copied, so the copy holds the finished pixels.
    painter.end();
    return std::make_shared<Image>(image);
}

class ImageButtonLook : public ::testing::Test {
  protected:
    void SetUp() override {
        button = std::make_shared<Button>(Rect{255, 36, 22, 22});
        button->setBordered(false);
        // Both the hover disc and the pressed look depend on this mask; the last test swaps it for
        // NoCellMask and neither appears.
        button->cell()->setHighlightsBy(ContentsCellMask);
        button->setImage(glyphImage());
        window.contentView()->addSubview(button);
        window.makeKeyAndOrderFront();
    }

    // Runs even when a failed ASSERT cuts a test short, so focus is given up in that case too.
    void TearDown() override { button->widget()->clearFocus(); }

    // sendEvent delivers at once and takes no ownership, so the event can live on the stack and
    // its effect can be checked on the next line.
    void enter() {
        QEnterEvent event(QPointF(11, 11), QPointF(11, 11), QPointF(11, 11));
        QApplication::sendEvent(button->widget(), &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(button->widget(), &event);
    }
    void mouse(QEvent::Type type) {
        const QPointF at(11, 11);
        QWidget* w = button->widget();
        // The buttons argument is the state after the event: left is held after a press, and
        // nothing after a release.
        QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }

    // Beside the glyph, inside the disc; and the glyph's middle.
    QColor beside() const { return button->snapshot().pixelColor(4, 11); }
    // Every call renders a fresh snapshot, so a colour to be compared across a state change must
    // be stored first.
    QColor glyph() const { return button->snapshot().pixelColor(11, 11); }
    // The corner lies outside the disc.
    QColor corner() const { return button->snapshot().pixelColor(0, 0); }

    Window window{Rect{0, 0, 400, 260}};
    ButtonPtr button;
};

TEST_F(ImageButtonLook, TheIdleButtonIsItsImageAlone) {
    EXPECT_FALSE(button->isHovered());
    EXPECT_EQ(beside().alpha(), 0);
    EXPECT_EQ(glyph(), QColor(Qt::white));
}

TEST_F(ImageButtonLook, HoverLaysASoftDiscBehindTheImage) {
    enter();
    EXPECT_TRUE(button->isHovered());
    const QColor disc = beside();
    // Out of 255, the two bounds accept an alpha of 21 to 119, roughly 8 to 47 percent.
    EXPECT_GT(disc.alpha(), 20);
    EXPECT_LT(disc.alpha(), 120);  // soft: the cover still shows through
    // pixelColor gives colour without alpha multiplied in, so a faint white disc still reads 255.
    EXPECT_EQ(disc.red(), 255);
    EXPECT_EQ(corner().alpha(), 0);
    EXPECT_EQ(glyph(), QColor(Qt::white));

    leave();
    EXPECT_FALSE(button->isHovered());
    EXPECT_EQ(beside().alpha(), 0);
}

TEST_F(ImageButtonLook, PressingDarkensTheImageOnlyWhereItHasPaint) {
    enter();
    const QColor discBefore = beside();
    mouse(QEvent::MouseButtonPress);
    ASSERT_TRUE(button->isPressed());
    const QColor pressed = glyph();
    // Full alpha with a lower red means the glyph got darker, not more transparent; equal red and
    // blue below rule out a tint between those two.
    EXPECT_EQ(pressed.alpha(), 255);
    EXPECT_LT(pressed.red(), 200);
    EXPECT_EQ(pressed.red(), pressed.blue());
    EXPECT_EQ(beside(), discBefore);

    // No leave is sent, so the glyph must turn white again while the pointer is still over the
    // button.
    mouse(QEvent::MouseButtonRelease);
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(glyph(), QColor(Qt::white));
}

// The keyboard's ring is not the hover's disc: a white line inside a dark one, with nothing
// laid behind the image, so that the two can be told apart (and seen together).
TEST_F(ImageButtonLook, AButtonWithTheKeyboardShowsARingUnlikeTheHoverDisc) {
    // A widget has focus only in the active window, so without this wait the hasFocus check could
    // fail for reasons outside the button.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    button->widget()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->widget()->hasFocus());
    // A key on the button shows that the keyboard is in use.
    QTest::keyClick(button->widget(), Qt::Key_Shift);
    auto at = [&](int x) { return button->snapshot().pixelColor(x, 11); };
    const QColor outline = at(0), ring = at(2);
    EXPECT_GT(outline.alpha(), 60);
    EXPECT_LT(outline.red(), 120);
    EXPECT_GT(ring.alpha(), 150);
    // Compared with the outline, not a fixed value: an outline red of 119, the highest allowed,
    // needs a ring red of at least 200.
    EXPECT_GT(ring.red(), outline.red() + 80);
    EXPECT_EQ(beside().alpha(), 0) << "no disc without the pointer";
    EXPECT_EQ(corner().alpha(), 0);

    enter();
    EXPECT_GT(beside().alpha(), 20) << "the pointer's disc shows with the ring";
    leave();
    // An exact match shows that the disc came and went without altering the ring.
    EXPECT_EQ(at(2), ring);
    // The pointer has already left, so anything still painted at x = 2 could only be a leftover
    // ring.
    button->widget()->clearFocus();
    EXPECT_EQ(at(2).alpha(), 0);
}

TEST_F(ImageButtonLook, ADisabledButtonIsDimmedShowsNoHoverAndSaysItIsUnavailable) {
    button->setEnabled(false);
    enter();
    EXPECT_EQ(beside().alpha(), 0);
    const QColor dimmed = glyph();
    // Unlike a press, which keeps alpha at 255, disabling fades the glyph, here to an alpha
    // between 41 and 159.
    EXPECT_GT(dimmed.alpha(), 40);
    EXPECT_LT(dimmed.alpha(), 160);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(button->widget())->state().disabled);
    leave();

    button->setEnabled(true);
    EXPECT_EQ(glyph(), QColor(Qt::white));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(button->widget())->state().disabled);
}

TEST_F(ImageButtonLook, ButtonsThatDoNotHighlightShowNoHover) {
    button->cell()->setHighlightsBy(NoCellMask);
    enter();
    // Hover is still tracked without a highlight mask; only its drawing is dropped.
    EXPECT_TRUE(button->isHovered());
    EXPECT_EQ(beside().alpha(), 0);
    mouse(QEvent::MouseButtonPress);
    EXPECT_EQ(glyph(), QColor(Qt::white));
    mouse(QEvent::MouseButtonRelease);
}

}  // namespace
}  // namespace lumo::tk
