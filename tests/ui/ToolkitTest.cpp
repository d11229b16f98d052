/*
 * Checks the toolkit against the Qt widgets and bitmaps underneath it: where views and windows
 * land, what they draw, how images load, how text is cut or masked, and how actions reach a
 * delegate. Toolkit frames measure y upwards from the bottom edge, while Qt geometry and bitmap
 * pixels measure it downwards from the top, so many expected values are a height minus a frame's y
 * and its own height. Drawing is tested by rendering into an image and sampling pixels away from
 * the edges. The shared Application outlives the tests, so a test that gives it a delegate of its
 * own takes it off again before that delegate goes out of scope.
 */
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QBuffer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include "tests/support/RunUntil.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/BezierPath.hpp"
#include "ui/toolkit/Button.hpp"
#include "ui/toolkit/Color.hpp"
#include "ui/toolkit/Font.hpp"
#include "ui/toolkit/GraphicsContext.hpp"
#include "ui/toolkit/Image.hpp"
#include "ui/toolkit/ImageView.hpp"
#include "ui/toolkit/Menu.hpp"
#include "ui/toolkit/Screen.hpp"
#include "ui/toolkit/SecureTextField.hpp"
#include "ui/toolkit/TextField.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo::tk {
namespace {

// Qt's view of a frame: relative to the parent widget, with y counted down from the parent's top.
QRect geometry(const ViewPtr& v) {
    return v->widget()->geometry();
}

// A text cut short shows whole in a tooltip when the pointer rests on it, also while its
// window is not the active one, as it mostly is not under a window manager.
TEST(TextFieldToolTip, ACutTextShowsWholeAlsoInAWindowThatIsNotActive) {
    const std::string whole = "一首名字很长很长很长的歌曲，长到窗口放不下它的全部";
    Window covered({0, 0, 400, 260});
    // At 230 wide the label is too narrow for the text, so there is something cut for the tooltip
    // to show.
    auto label = std::make_shared<TextField>(Rect{10, 32, 230, 26});
    label->setBezeled(false);
    label->setEditable(false);
    label->setSelectable(false);
    label->cell()->setLineBreakMode(LineBreakByTruncatingTail);
    label->setAllowsExpansionToolTips(true);
    label->setStringValue(whole);
    covered.contentView()->addSubview(label);
    covered.makeKeyAndOrderFront();
    // Starts at x 420, clear of the first window's 400, so the label stays uncovered while this
    // window takes the activation.
    Window active({420, 0, 200, 100});
    active.makeKeyAndOrderFront();
    active.widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(active.widget()));
    // Checked before the pointer moves: if the label's window were still active, the test would
    // pass without touching the case it is for.
    ASSERT_FALSE(covered.widget()->isActiveWindow());

    QWidget* target = label->widget();
    const QPoint at = target->rect().center();
    // The pointer comes to rest there, as Qt's own wait for a tooltip takes it.
    QTest::mouseMove(target, at - QPoint(4, 0));
    // A second position, 4 pixels on, so that a real move ends on the label's centre and the wait
    // for the tooltip starts from there.
    QTest::mouseMove(target, at);
    // The tooltip comes up only after Qt's own delay, so the event loop is run until it does, for
    // at most five seconds.
    ASSERT_TRUE(test::runUntil([] { return QToolTip::isVisible(); }, std::chrono::seconds(5)));
    EXPECT_EQ(QToolTip::text().toStdString(), whole);
    // The tooltip belongs to the whole program, so one left up would still be visible to whatever
    // runs next.
    QToolTip::hideText();
}

// A title bar that centres a title too long for it shows its middle: the bar is given the
// title cut at its end instead, so that its start shows; the window keeps the whole title.
TEST(WindowTitle, ATitleTooLongForItsBarIsCutAtItsEnd) {
    const QFont font = Window::titleBarFont();
    // The same font cuts the title and measures the result, so the widths compared below are in
    // the same pixels.
    const QFontMetrics metrics(font);
    const struct {
        const char* name;
        QString title;
        bool fits;
    } cases[] = {
        {"short", QStringLiteral("晨光里的小城 — 林语晴"), true},
        {"long",
         QStringLiteral("一首名字很长很长很长的歌曲，长到窗口的标题栏放不下它的全部 — "
                        "一位名字也不短的歌手与他的乐队"),
         false},
        {"empty", QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In a bar 400 wide the centre is at 200 and the buttons begin at 312, which leaves 112
        // either side of the centre: a centred title may be about 224 wide, well short of the bar
        // itself.
        const QString shown = Window::titleForBar(c.title, font, 400);
        if (c.fits) {
            // A title that fits comes back unchanged, with no ellipsis added; the empty one counts
            // as fitting.
            EXPECT_EQ(shown, c.title);
            continue;
        }
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        // With the ellipsis taken off, the rest has to be a prefix of the title, which rules out a
        // cut at the start or in the middle.
        EXPECT_TRUE(c.title.startsWith(shown.left(shown.size() - 1)));
        // The count includes the ellipsis, so at least seven characters of the title itself are
        // left.
        EXPECT_GE(shown.size(), 8) << "its start shows";
        // Centred on the bar, it ends clear of the buttons at its right, 88 px wide.
        EXPECT_LE(200 + metrics.horizontalAdvance(shown) / 2, 400 - 88);
    }
    Window window({0, 0, 400, 260});
    window.setTitle("一首名字很长很长很长的歌曲，长到窗口的标题栏放不下它的全部");
    // Only what the bar is given is cut; reading the title back from the window yields every
    // character.
    EXPECT_EQ(window.title(), "一首名字很长很长很长的歌曲，长到窗口的标题栏放不下它的全部");
}

TEST(Frames, ConvertToQtAndKeepTheirDistanceFromTheBottomEdge) {
    auto parent = std::make_shared<View>(Rect{0, 0, 200, 100});
    auto child = std::make_shared<View>(Rect{10, 20, 30, 40});
    auto grandchild = std::make_shared<View>(Rect{5, 0, 10, 10});
    // Reaches past the parent's top and right edges: frames are not clamped to the parent, so a
    // negative Qt y is expected.
    auto overhang = std::make_shared<View>(Rect{190, 90, 50, 50});
    parent->addSubview(child);
    child->addSubview(grandchild);
    parent->addSubview(overhang);

    // Qt's y is the parent's height less the frame's y and height: 100 - 20 - 40 = 40 for the
    // child, 40 - 0 - 10 = 30 for the grandchild, 100 - 90 - 50 = -40 for the overhang.
    EXPECT_EQ(geometry(child), QRect(10, 40, 30, 40));
    EXPECT_EQ(geometry(grandchild), QRect(5, 30, 10, 10));
    EXPECT_EQ(geometry(overhang), QRect(190, -40, 50, 50));

    // Growing the parent by 50 leaves its children's frames as they were but moves their widgets
    // 50 further down, from 40 to 90 and from -40 to 10, so each keeps its distance from the
    // bottom.
    parent->setFrame({0, 0, 200, 150});
    EXPECT_EQ(child->frame(), (Rect{10, 20, 30, 40}));
    EXPECT_EQ(geometry(child), QRect(10, 90, 30, 40));
    EXPECT_EQ(geometry(overhang), QRect(190, 10, 50, 50));

    child->setFrame({10, 20, 30, 80});  // taller: its own child stays at its bottom
    EXPECT_EQ(geometry(child), QRect(10, 50, 30, 80));
    // The grandchild's frame was not touched, yet its widget moves to 80 - 0 - 10 = 70, because
    // the child's new height has to reach its own subviews too.
    EXPECT_EQ(geometry(grandchild), QRect(5, 70, 10, 10));

    // A null target converts up through every parent: (1, 2) plus the grandchild's (5, 0) is (6,
    // 2), and plus the child's (10, 20) is (16, 22). Naming the child stops after the first step.
    EXPECT_EQ(grandchild->convertPoint({1, 2}, nullptr), (Point{16, 22}));
    EXPECT_EQ(grandchild->convertPoint({1, 2}, child.get()), (Point{6, 2}));
    EXPECT_EQ(child->convertPoint({3, 4}, child.get()), (Point{3, 4}));
}

TEST(Frames, WindowFramesAreScreenCoordinatesFromTheBottom) {
    const double screenHeight = mainScreenHeight();
    ASSERT_GT(screenHeight, 0);
    Window window(Rect{50, 70, 400, 260});
    // The bottom edge sits 70 above the screen's bottom, so the widget's top is the screen height
    // less 70 and less the window's own 260.
    EXPECT_EQ(window.widget()->geometry(), QRect(50, int(screenHeight) - 70 - 260, 400, 260));
    EXPECT_EQ(window.frame(), (Rect{50, 70, 400, 260}));
    // The content view starts at (0, 0) whatever the window's place on the screen.
    EXPECT_EQ(window.contentView()->frame(), (Rect{0, 0, 400, 260}));

    auto label = std::make_shared<View>(Rect{10, 8, 50, 18});
    window.contentView()->addSubview(label);
    EXPECT_EQ(label->window(), &window);
    // An origin off the screen's left and bottom must come back as given, not moved into view. The
    // resize also re-places the label, at 300 - 8 - 18 = 274 from the top.
    window.setFrame({-200, -80, 400, 300}, true);
    EXPECT_EQ(window.frame(), (Rect{-200, -80, 400, 300}));
    EXPECT_EQ(geometry(label), QRect(10, 300 - 8 - 18, 50, 18));
}

TEST(Frames, AWindowResizedByTheUserKeepsItsViewsAtTheBottom) {
    Window window(Rect{0, 0, 400, 260});
    auto time = std::make_shared<View>(Rect{12, 8, 50, 18});
    window.contentView()->addSubview(time);
    window.makeKeyAndOrderFront();
    // The Qt widget is resized directly, as a window manager would do it, so the toolkit learns of
    // the new size only through Qt's resize event and not through setFrame.
    window.widget()->resize(400, 300);
    // Gives Qt the chance to deliver the resize and any layout that waits on the event loop before
    // the frames are read.
    QApplication::processEvents();
    EXPECT_EQ(window.contentView()->frame(), (Rect{0, 0, 400, 300}));
    EXPECT_EQ(geometry(time), QRect(12, 300 - 8 - 18, 50, 18));
    window.close();
}

// Fills its own rectangle, or only its bottom strip, in one colour.
class Swatch : public View {
  public:
    // A strip height of zero, the default, means the whole rectangle is filled.
    Swatch(const Rect& frame, QColor color, double stripHeight = 0)
        : View(frame), color_(color), strip_(stripHeight) {}
    void drawRect(const Rect&) override {
        // Alpha is fixed at 1 here, so any transparency in a snapshot comes from the view's own
        // alpha value or from places left unpainted.
        Color::colorWithCalibratedRed(color_.redF(), color_.greenF(), color_.blueF(), 1).set();
        const Rect b = bounds();
        // Starts from y 0, which is the bottom edge: a strip of 10 in a view 40 high covers bitmap
        // rows 30 to 39.
        BezierPath::bezierPathWithRect({0, 0, b.width, strip_ > 0 ? strip_ : b.height}).fill();
    }

  private:
    QColor color_;
    double strip_;
};

TEST(Drawing, DrawRectIsYUpAndLaterSubviewsLieOver) {
    auto root = std::make_shared<View>(Rect{0, 0, 40, 40});
    root->addSubview(std::make_shared<Swatch>(Rect{0, 0, 40, 40}, Qt::red, 10));
    root->addSubview(std::make_shared<Swatch>(Rect{20, 0, 20, 40}, Qt::blue));
    // Occupies y 30 to 40, which is bitmap rows 0 to 9, across both other swatches; added last, it
    // lies over them once shown.
    auto hidden = std::make_shared<Swatch>(Rect{0, 30, 40, 10}, Qt::green);
    root->addSubview(hidden);
    hidden->setHidden(true);

    QImage image = root->snapshot();
    EXPECT_EQ(image.pixelColor(5, 35), QColor(Qt::red));  // the strip lies at the bottom
    EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0);         // top left: nothing
    EXPECT_EQ(image.pixelColor(30, 35), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(30, 5), QColor(Qt::blue));

    hidden->setHidden(false);
    image = root->snapshot();
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::green));

    // Index 1 is the blue swatch, since subviews keep the order they were added in. At half alpha
    // over the red strip, red and blue each come to about 127.5, and the tolerance of 3 takes in
    // rounding.
    root->subviews()[1]->setAlphaValue(0.5);
    image = root->snapshot();
    EXPECT_NEAR(image.pixelColor(30, 35).red(), 128, 3);
    EXPECT_NEAR(image.pixelColor(30, 35).blue(), 127, 3);
}

// 4 x 4 points: the upper half red, the lower half blue.
ImagePtr twoBands() {
    // QImage rows run from the top, so filling rows 0 and 1 makes the upper half red. Two
    // different halves show at once if a picture is drawn upside down.
    QImage bitmap(4, 4, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::blue);
    QPainter p(&bitmap);
    p.fillRect(0, 0, 4, 2, Qt::red);
    return std::make_shared<Image>(bitmap);
}

TEST(Images, DrawUprightIntoAnImageFromAnyPart) {
    ImagePtr source = twoBands();
    EXPECT_EQ(source->size(), (Size{4, 4}));
    ImagePtr canvas = Image::initWithSize({20, 30});
    // Drawing needs a current graphics context, and one exists only between lockFocus and
    // unlockFocus, as the two context checks show.
    canvas->lockFocus();
    ASSERT_NE(GraphicsContext::currentContext(), nullptr);
    // The zero source rectangle stands for the whole picture. The target's y of 10 to 30 is bitmap
    // rows 0 to 19, so red falls on rows 0 to 9 and blue on 10 to 19.
    source->drawInRect({0, 10, 20, 20}, ZeroRect, CompositingOperationSourceOver, 1.0);
    // Only the lower (blue) half of the source, stretched into the bottom strip.
    source->drawInRect({0, 0, 20, 10}, {0, 0, 4, 2}, CompositingOperationSourceOver, 1.0);
    canvas->unlockFocus();
    EXPECT_EQ(GraphicsContext::currentContext(), nullptr);

    const QImage out = canvas->renderedBitmap(1.0);
    ASSERT_EQ(out.size(), QSize(20, 30));
    EXPECT_EQ(out.pixelColor(10, 2), QColor(Qt::red));    // top of the picture
    EXPECT_EQ(out.pixelColor(10, 17), QColor(Qt::blue));  // its lower half
    EXPECT_EQ(out.pixelColor(10, 22), QColor(Qt::blue));  // the strip, from blue only
    EXPECT_EQ(out.pixelColor(10, 28), QColor(Qt::blue));
}

TEST(Images, EvenOddRoundedClipMakesACircle) {
    ImagePtr canvas = Image::initWithSize({40, 40});
    canvas->lockFocus();
    GraphicsContext::currentContext()->setImageInterpolation(ImageInterpolationHigh);
    // A corner radius of half the side turns the square into a circle of radius 20 about (20, 20).
    // Pixel (1, 1) lies about 26 from that centre and stays clear; (20, 5) lies about 15 from it
    // and is painted.
    BezierPath circle = BezierPath::bezierPathWithRoundedRect({0, 0, 40, 40}, 20, 20);
    circle.setWindingRule(EvenOddWindingRule);
    // The clip has to be set before the picture is drawn, as it limits only later drawing.
    circle.addClip();
    twoBands()->drawInRect({0, 0, 40, 40}, ZeroRect, CompositingOperationSourceOver, 1.0);
    canvas->unlockFocus();
    const QImage out = canvas->renderedBitmap(1.0);
    EXPECT_EQ(out.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(out.pixelColor(38, 38).alpha(), 0);
    EXPECT_EQ(out.pixelColor(20, 5), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(20, 35), QColor(Qt::blue));
}

TEST(Images, NamedImagesAreEachCallersOwn) {
    ImagePtr a = Image::imageNamed("rateSongButton.png");
    ImagePtr b = Image::imageNamed("rateSongButton.png");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    const Size loaded = b->size();
    EXPECT_GT(loaded.width, 0);
    // Resizing one image must reach neither another already loaded under the same name nor one
    // asked for later.
    a->setSize({22, 22});
    EXPECT_EQ(b->size(), loaded);
    EXPECT_EQ(Image::imageNamed("rateSongButton.png")->size(), loaded);
    // An unknown name gives null, so callers have to check before using the result.
    EXPECT_EQ(Image::imageNamed("no-such-image.png"), nullptr);
}

// The pixels of a name are decoded once while an image of it is in use, and not kept for
// the run once the last image of it has gone.
TEST(Images, NamedPixelsAreSharedWhileInUseAndDroppedAfter) {
    ImagePtr a = Image::imageNamed("music.png");
    ImagePtr b = Image::imageNamed("music.png");
    ASSERT_TRUE(a && b && !a->bitmap().isNull());
    // The key tells whether two QImages share the same pixel data. It is kept as a number because
    // a QImage copy would itself hold on to those pixels.
    const qint64 decoded = a->bitmap().cacheKey();
    EXPECT_EQ(b->bitmap().cacheKey(), decoded);
    EXPECT_EQ(a->size(), b->size());
    a.reset();
    EXPECT_EQ(Image::imageNamed("music.png")->bitmap().cacheKey(), decoded);  // b holds them
    // The last holder goes here, the temporary image of the line above having ended with its
    // statement, so the next request has to decode afresh and gets a new key.
    b.reset();
    ImagePtr again = Image::imageNamed("music.png");
    ASSERT_TRUE(again);
    EXPECT_NE(again->bitmap().cacheKey(), decoded);
    EXPECT_EQ(again->size(), (Size{400, 400}));
}

// A bitwise CRC-32, lowest bit first. It is inverted on entry and on exit, so a result passed back
// in as crc carries on over further bytes as if they had followed directly.
uint32_t crc32(const unsigned char* data, std::size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            // The subtraction gives all ones when the lowest bit is set and zero when it is not,
            // so the constant is mixed in only for a set bit, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Appends the highest byte first, the order PNG uses for its integers: 30000 is 0x7530 and becomes
// the bytes 00 00 75 30.
void put32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        s.push_back(static_cast<char>((v >> shift) & 0xff));
    }
}

// A PNG whose header claims 30000 x 30000 pixels: decoding it would need 3.4 GB.
std::string hugePngHeader() {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr = "IHDR";
    put32(ihdr, 30000);
    put32(ihdr, 30000);
    // The length is given because the bytes include zeros, at the first of which a plain C string
    // would end.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    // The chunk's data length: two sizes of 4 bytes and the 5 bytes after them. The four letters
    // of its type are not counted.
    put32(png, 13);
    png += ihdr;
    // A PNG chunk's checksum covers its type and data but not its length, which is why ihdr is put
    // together apart from the rest.
    put32(png, crc32(reinterpret_cast<const unsigned char*>(ihdr.data()), ihdr.size()));
    return png;
}

TEST(Images, UntrustedBytesDecodeOnlyWithinBounds) {
    QImage small(3, 2, QImage::Format_ARGB32);
    // The picture is encoded here by Qt, so the decoder is tried on real files without any being
    // kept on disk.
    small.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    ImagePtr decoded = Image::imageWithData(bytes.toStdString());
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->size(), (Size{3, 2}));
    // Formats known by their first bytes, and one the reader has to find out.
    for (const char* format : {"JPEG", "BMP"}) {
        QByteArray encoded;
        QBuffer out(&encoded);
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(small.save(&out, format)) << format;
        ImagePtr image = Image::imageWithData(encoded.toStdString());
        ASSERT_NE(image, nullptr) << format;
        // Only the size is compared, since JPEG does not promise to keep exact colours.
        EXPECT_EQ(image->size(), (Size{3, 2})) << format;
    }

    // Bytes in no image format, no bytes at all and a header claiming far too many pixels each
    // give null rather than an empty image.
    EXPECT_EQ(Image::imageWithData("not an image"), nullptr);
    EXPECT_EQ(Image::imageWithData(""), nullptr);
    EXPECT_EQ(Image::imageWithData(hugePngHeader()), nullptr);
}

TEST(Images, PatternBackgroundTilesFromTheWindowsBottomEdge) {
    // A 10 x 10 tile: its bottom row green, the rest red.
    QImage tile(10, 10, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::red);
    // The painter is a temporary that ends with this statement, so the tile is finished before it
    // is copied into an image.
    QPainter(&tile).fillRect(0, 9, 10, 1, Qt::green);
    // A height of 25 is no multiple of the tile's 10, so the two possible anchors differ: from the
    // bottom the green rows are 24, 14 and 4, from the top they would be 9 and 19.
    Window window(Rect{0, 0, 30, 25});
    window.setBackgroundColor(Color::colorWithPatternImage(std::make_shared<Image>(tile)));
    const QImage out = window.widget()->grab().toImage();
    ASSERT_EQ(out.height(), 25);
    EXPECT_EQ(out.pixelColor(5, 24), QColor(Qt::green));  // the window's bottom row
    EXPECT_EQ(out.pixelColor(5, 14), QColor(Qt::green));
    EXPECT_EQ(out.pixelColor(5, 4), QColor(Qt::green));
    EXPECT_EQ(out.pixelColor(5, 20), QColor(Qt::red));

    // A blank image whose only content is a pattern background shows the pattern.
    ImagePtr layer = Image::initWithSize({10, 20});
    layer->setBackgroundColor(Color::colorWithPatternImage(std::make_shared<Image>(tile)));
    const QImage flat = layer->renderedBitmap(1.0);
    EXPECT_EQ(flat.pixelColor(3, 19), QColor(Qt::green));
    EXPECT_EQ(flat.pixelColor(3, 9), QColor(Qt::green));
    EXPECT_EQ(flat.pixelColor(3, 12), QColor(Qt::red));
}

class RecordingDelegate : public ApplicationDelegate {
  public:
    // Every action is written down, even the one refused; the answer is what sendAction hands back
    // to its caller.
    bool tryToPerform(const std::string& action, const void* sender) override {
        actions.push_back(action);
        senders.push_back(sender);
        return action != "unknownAction:";
    }
    std::vector<std::string> actions;
    std::vector<const void*> senders;
};

TEST(Actions, ButtonsAndMenuItemsReachTheDelegate) {
    RecordingDelegate delegate;
    Application* app = Application::sharedApplication();
    app->setDelegate(&delegate);

    auto window = std::make_shared<Window>(Rect{0, 0, 400, 260});
    auto button = std::make_shared<Button>(Rect{255, 36, 22, 22});
    button->setBordered(false);
    button->cell()->setHighlightsBy(ContentsCellMask);
    button->setImage(Image::imageNamed("rateSongButton.png"));
    button->setAction("rateSongAction:");
    window->contentView()->addSubview(button);
    window->makeKeyAndOrderFront();

    QWidget* w = button->widget();
    const QPointF at(11, 11);
    // A press names the left button both as the cause and as held down; the release further on
    // names it as the cause only, since by then no button is held.
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // Looked at between the two events, as the pressed state lasts only while the mouse button is
    // down.
    EXPECT_TRUE(button->isPressed());
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    ASSERT_EQ(delegate.actions, (std::vector<std::string>{"rateSongAction:"}));
    // The sender is the button's own address, so a delegate can tell which control an action came
    // from.
    EXPECT_EQ(delegate.senders[0], button.get());

    auto item = std::make_shared<MenuItem>("暂停", "PlayPause:", "p");
    auto menu = std::make_shared<Menu>("lumo");
    menu->addItem(item);
    EXPECT_EQ(menu->itemWithAction("PlayPause:"), item.get());
    // Goes through the Qt action, the way a click in the menu or its shortcut arrives.
    item->qaction()->trigger();
    EXPECT_EQ(delegate.actions.back(), "PlayPause:");
    EXPECT_FALSE(app->sendAction("unknownAction:", nullptr));

    app->setDelegate(nullptr);
    // With no delegate set, an action that was taken before is reported as not performed.
    EXPECT_FALSE(app->sendAction("rateSongAction:", nullptr));
}

TEST(Actions, ReopenTellsTheDelegateWhetherAWindowIsVisible) {
    struct Reopen : ApplicationDelegate {
        // Gives back the opposite of what it is told, so the results of reopen() show that the
        // delegate's answer is passed on and not the visibility itself.
        bool applicationShouldHandleReopen(Application*, bool visible) override {
            seen.push_back(visible);
            return !visible;
        }
        std::vector<bool> seen;
    } delegate;
    Application* app = Application::sharedApplication();
    app->setDelegate(&delegate);
    auto window = std::make_shared<Window>(Rect{0, 0, 100, 100});
    window->makeKeyAndOrderFront();
    EXPECT_FALSE(app->reopen());
    window->close();
    EXPECT_TRUE(app->reopen());
    EXPECT_EQ(delegate.seen, (std::vector<bool>{true, false}));
    app->setDelegate(nullptr);
}

TEST(Windows, TheApplicationIconReachesEveryWindow) {
    auto window = std::make_shared<Window>(Rect{0, 0, 100, 100});
    ImagePtr icon = Image::initWithSize({400, 400});
    icon->lockFocus();
    Color::colorWithCalibratedRed(1, 0, 0, 1).set();
    BezierPath::bezierPathWithRect({0, 0, 400, 400}).fill();
    icon->unlockFocus();
    // Set after the window was made, so an icon has to reach windows that already exist as well as
    // later ones.
    Application::sharedApplication()->setApplicationIconImage(icon);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_FALSE(window->widget()->windowIcon().isNull());
    const QImage shown = window->widget()->windowIcon().pixmap(32, 32).toImage();
    EXPECT_EQ(shown.pixelColor(16, 16), QColor(Qt::red));
}

// Counts pixels with strong red, which finds white text; transparent pixels read as zero and do
// not count.
int inkPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += qRed(image.pixel(x, y)) > 128 ? 1 : 0;
        }
    }
    return n;
}

TEST(Text, ChineseLabelsRenderAsGlyphs) {
    Font font = Font::fontWithName("Heiti SC", 40);
    // The family asked for is replaced by one for Chinese text, which has to be installed where
    // the test runs.
    EXPECT_EQ(QFontInfo(font.qfont()).family(), QStringLiteral("WenQuanYi Micro Hei"));
    const QString text = QStringLiteral("红心兆赫");
    const QFontMetrics metrics(font.qfont());
    for (QChar c : text) {
        EXPECT_TRUE(metrics.inFont(c));
    }

    auto label = std::make_shared<TextField>(Rect{0, 0, 400, 40});
    label->setBezeled(false);
    // Without a background the empty label has no bright pixels, so whatever is counted later
    // comes from the glyphs.
    label->setDrawsBackground(false);
    label->setEditable(false);
    label->setSelectable(false);
    label->setFont(font);
    label->setTextColor(Color::whiteColor());
    label->setAlignment(CenterTextAlignment);
    const int empty = inkPixels(label->snapshot());
    label->setStringValue(text.toStdString());
    const int written = inkPixels(label->snapshot());
    EXPECT_EQ(empty, 0);
    // Four CJK glyphs at 40 points cover far more than a row of boxes' outlines would.
    EXPECT_GT(written, 800);
}

TEST(Text, LabelsCutALongTextAtTheTail) {
    auto label = std::make_shared<TextField>(Rect{37, 41, 150, 24});
    label->setEditable(false);
    label->setSelectable(false);
    label->cell()->setLineBreakMode(LineBreakByTruncatingTail);
    label->setStringValue("用户名或者密码错误。用户名或者密码错误。用户名或者密码错误。");
    const std::string shown = label->displayedString();
    // Sizes are in UTF-8 bytes, where the ellipsis takes three; strlen in the next check gives
    // that count, so the comparison starts on a character boundary.
    EXPECT_LT(shown.size(), label->stringValue().size());
    EXPECT_EQ(shown.substr(shown.size() - std::strlen("…")), "…");
    label->setStringValue("短");
    EXPECT_EQ(label->displayedString(), "短");
}

// A label keeps no line editor to lay out its texts; made editable again, the field takes
// typing with the text it had.
TEST(Text, ALabelKeepsNoEditorUntilItIsMadeEditable) {
    auto field = std::make_shared<TextField>(Rect{20, 70, 170, 32});
    ASSERT_NE(field->widget()->findChild<QLineEdit*>(), nullptr);
    field->setEditable(false);
    // The field must be neither editable nor selectable before its editor goes, since selecting
    // text needs one too.
    field->setSelectable(false);
    field->setStringValue("00:07");
    EXPECT_EQ(field->widget()->findChild<QLineEdit*>(), nullptr);
    EXPECT_EQ(field->displayedString(), "00:07");
    EXPECT_EQ(field->accessibilityValue(), "00:07");

    field->setEditable(true);
    auto* editor = field->widget()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("00:07"));
    // End puts the cursor after the text carried over, so the 8 is appended and the result does
    // not depend on where a new editor starts its cursor.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(editor, &key);
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("8"));
    QApplication::sendEvent(editor, &typed);
    EXPECT_EQ(field->stringValue(), "00:078");
}

TEST(Text, SecureFieldsMaskWhatIsTyped) {
    auto field = std::make_shared<SecureTextField>(Rect{20, 70, 170, 32});
    field->setPlaceholderString("密码");
    auto* editor = field->widget()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->echoMode(), QLineEdit::Password);
    EXPECT_EQ(editor->placeholderText(), QStringLiteral("密码"));
    // One key event for each character, carrying only its text, so the characters pass through the
    // editor as typing does.
    for (QChar c : QStringLiteral("s3cret")) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(editor, &key);
    }
    EXPECT_EQ(field->stringValue(), "s3cret");
    // The real text is kept for the program while the editor's displayed text differs from it.
    EXPECT_NE(editor->displayText(), QStringLiteral("s3cret"));
}

TEST(Images, ImageViewsScaleDownProportionallyAndCentre) {
    auto view = std::make_shared<ImageView>(Rect{20, 130, 170, 83});
    ImagePtr wide = Image::initWithSize({340, 83});
    view->setImage(wide);
    // 340 wide has to halve to fit 170, which takes the height from 83 to 41.5 and leaves 20.75
    // above and below.
    EXPECT_EQ(view->imageRect(), (Rect{0, (83 - 41.5) / 2, 170, 41.5}));
    ImagePtr small = Image::initWithSize({76, 76});
    view->setImage(small);
    // A picture smaller than the view is centred but not enlarged: (170 - 76) / 2 = 47 and (83 -
    // 76) / 2 = 3.5.
    EXPECT_EQ(view->imageRect(), (Rect{47, 3.5, 76, 76}));
}

}  // namespace
}  // namespace lumo::tk

namespace lumo::tk {
namespace {

TEST(Applications, RunLaunchesTheDelegateAndReportsTheEnd) {
    struct Lifecycle : ApplicationDelegate {
        void applicationDidFinishLaunching() override {
            events.push_back("launch");
            // Ending the program from inside the launch callback lets run() return; the order
            // recorded shows that the delegate hears of the end after the launch.
            Application::sharedApplication()->terminate();
        }
        void applicationWillTerminate() override { events.push_back("terminate"); }
        std::vector<std::string> events;
    } delegate;
    Application* app = Application::sharedApplication();
    app->setDelegate(&delegate);
    EXPECT_EQ(app->run(), 0);
    app->setDelegate(nullptr);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"launch", "terminate"}));
}

}  // namespace
}  // namespace lumo::tk
