#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "resources/Resources.hpp"
#include "tests/support/CaseName.hpp"
#include "ui/Artwork.hpp"

namespace lumo {
namespace {

// Reads a pixel of a rendered image at a point given in its y-up coordinates.
QColor pixelAt(const QImage& bitmap, int x, int yUp) {
    return bitmap.pixelColor(x, bitmap.height() - 1 - yUp);
}

bool near(const QColor& actual, const QColor& expected, int tolerance = 6) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance &&
           std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

const QColor kBottomLeft(220, 30, 30), kBottomRight(30, 200, 40), kTopLeft(40, 60, 220),
    kTopRight(240, 220, 30), kOutside(230, 0, 230);

// A picture of W x H that shows four quadrants of distinct colours inside `crop` (y-up)
// and magenta outside it, so that whatever the artwork takes from outside the crop, or
// wherever it puts the crop's centre, shows in the composed pixels.
tk::ImagePtr quadrantPicture(int w, int h, tk::Rect crop) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(kOutside);
    QPainter p(&image);
    const double top = h - crop.y - crop.height;  // the crop's top row in Qt's coordinates
    const double halfW = crop.width / 2, halfH = crop.height / 2;
    p.fillRect(QRectF(crop.x, top, halfW, halfH), kTopLeft);
    p.fillRect(QRectF(crop.x + halfW, top, halfW, halfH), kTopRight);
    p.fillRect(QRectF(crop.x, top + halfH, halfW, halfH), kBottomLeft);
    p.fillRect(QRectF(crop.x + halfW, top + halfH, halfW, halfH), kBottomRight);
    p.end();
    return std::make_shared<tk::Image>(image);
}

tk::ImagePtr solidImage(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return std::make_shared<tk::Image>(image);
}

// Checks that the 400 x 400 square at (0, y0) shows the four quadrants with their
// boundaries at its centre, right up to its edges.
void expectQuadrants(const QImage& bitmap, int y0) {
    const struct {
        int x, y;
        QColor colour;
    } samples[] = {
        {3, 3, kBottomLeft},   {396, 3, kBottomRight},   {3, 396, kTopLeft},
        {396, 396, kTopRight}, {196, 196, kBottomLeft},  {204, 196, kBottomRight},
        {196, 204, kTopLeft},  {204, 204, kTopRight},    {3, 196, kBottomLeft},
        {3, 204, kTopLeft},    {396, 196, kBottomRight}, {396, 204, kTopRight},
        {196, 3, kBottomLeft}, {204, 3, kBottomRight},   {196, 396, kTopLeft},
        {204, 396, kTopRight},
    };
    for (const auto& s : samples) {
        const QColor actual = pixelAt(bitmap, s.x, y0 + s.y);
        EXPECT_TRUE(near(actual, s.colour))
            << "at (" << s.x << ", " << s.y << "): " << actual.name().toStdString() << " not "
            << s.colour.name().toStdString();
    }
}

struct CropCase {
    int width, height;
    tk::Rect crop;
};

void PrintTo(const CropCase& c, std::ostream* os) {
    *os << c.width << " x " << c.height;
}

class SquareCropTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(SquareCropTest, BackgroundShowsExactlyTheCropAboveTheBottomStrip) {
    const CropCase& c = GetParam();
    const auto canvas =
        composeAppBackground(quadrantPicture(c.width, c.height, c.crop), nullptr, nullptr);
    ASSERT_EQ(canvas->size(), (tk::Size{400, 413}));
    const QImage bitmap = canvas->renderedBitmap();
    expectQuadrants(bitmap, 13);
    // Nothing but the mask reaches the strip below the picture.
    EXPECT_EQ(pixelAt(bitmap, 200, 6).alpha(), 0);
}

TEST_P(SquareCropTest, IconShowsExactlyTheCropInsideTheCircle) {
    const CropCase& c = GetParam();
    const auto icon = composeAppIcon(quadrantPicture(c.width, c.height, c.crop), nullptr);
    ASSERT_EQ(icon->size(), (tk::Size{400, 400}));
    const QImage bitmap = icon->renderedBitmap();
    // Only the samples inside the circle: the corners are clipped away.
    const struct {
        int x, y;
        QColor colour;
    } samples[] = {
        {196, 196, kBottomLeft},  {204, 196, kBottomRight}, {196, 204, kTopLeft},
        {204, 204, kTopRight},    {3, 196, kBottomLeft},    {3, 204, kTopLeft},
        {396, 196, kBottomRight}, {396, 204, kTopRight},    {196, 3, kBottomLeft},
        {204, 3, kBottomRight},   {196, 396, kTopLeft},     {204, 396, kTopRight},
    };
    for (const auto& s : samples) {
        EXPECT_TRUE(near(pixelAt(bitmap, s.x, s.y), s.colour)) << "at " << s.x << ", " << s.y;
    }
    for (auto [x, y] : {std::pair{2, 2}, {397, 2}, {2, 397}, {397, 397}, {40, 40}}) {
        EXPECT_EQ(pixelAt(bitmap, x, y).alpha(), 0) << "corner " << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, SquareCropTest,
                         ::testing::Values(CropCase{300, 500, {0, 100, 300, 300}},
                                           CropCase{640, 480, {80, 0, 480, 480}},
                                           CropCase{500, 500, {0, 0, 500, 500}}),
                         [](const auto& info) {
                             return test::caseName(std::to_string(info.param.width) + "x" +
                                                   std::to_string(info.param.height));
                         });

TEST(SquareCrop, TakesTheLargestCentredSquareWithoutRounding) {
    const CropCase cases[] = {
        {300, 500, {0, 100, 300, 300}}, {640, 480, {80, 0, 480, 480}},
        {500, 500, {0, 0, 500, 500}},   {301, 300, {0.5, 0, 300, 300}},
        {300, 301, {0, 0.5, 300, 300}}, {0, 0, {0, 0, 0, 0}},
    };
    for (const CropCase& c : cases) {
        EXPECT_EQ(squareCrop({double(c.width), double(c.height)}), c.crop)
            << c.width << " x " << c.height;
    }
}

// A half-point offset is kept: of the outermost columns of a 301 x 300 picture only half
// of each lies in the crop, so both edges of the canvas blend them with the inner colour.
// A crop rounded to (0, 0) or (1, 0) would show one edge pure.
TEST(ArtworkHalfPointCrop, BlendsHalfColumnsAtBothEdges) {
    QImage image(301, 300, QImage::Format_ARGB32);
    image.fill(QColor(0, 255, 0));
    for (int y = 0; y < 300; ++y) {
        image.setPixelColor(0, y, QColor(255, 0, 0));
        image.setPixelColor(300, y, QColor(0, 0, 255));
    }
    const QImage bitmap = composeAppBackground(std::make_shared<tk::Image>(image), nullptr, nullptr)
                              ->renderedBitmap();
    const QColor left = pixelAt(bitmap, 0, 200);
    const QColor right = pixelAt(bitmap, 399, 200);
    EXPECT_GT(left.red(), 60);
    EXPECT_GT(left.green(), 60);
    EXPECT_GT(right.blue(), 60);
    EXPECT_GT(right.green(), 60);
    // Inside, only the green columns.
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 200), QColor(0, 255, 0)));
}

// A mask tile whose upper half is white and lower half clear: the layer is stretched from
// 260 to 600 points, so the white begins at canvas height 130 * 600 / 260 = 300.
tk::ImagePtr halfWhiteMaskTile() {
    QImage tile(400, 260, QImage::Format_ARGB32);
    tile.fill(Qt::transparent);
    QPainter(&tile).fillRect(0, 0, 400, 130, Qt::white);
    return std::make_shared<tk::Image>(tile);
}

TEST(ArtworkBackground, LaysBandThenMaskOverThePicture) {
    const auto canvas =
        composeAppBackground(solidImage(64, 64, QColor(200, 0, 0)),
                             solidImage(10, 10, QColor(0, 0, 200)), halfWhiteMaskTile());
    const QImage bitmap = canvas->renderedBitmap();
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 60), QColor(200, 0, 0)));       // picture only
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 112), QColor(0, 0, 200)));      // band's lower edge
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 239), QColor(0, 0, 200)));      // band's upper edge
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 246), QColor(200, 0, 0)));      // above the band
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 294), QColor(200, 0, 0)));      // below the mask's white
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 306), QColor(255, 255, 255)));  // mask, drawn last
    EXPECT_TRUE(near(pixelAt(bitmap, 5, 411), QColor(255, 255, 255)));
}

TEST(ArtworkBackground, MaskPatternDarkensTheWholeCanvasWhenSolid) {
    const auto canvas = composeAppBackground(solidImage(64, 64, QColor(200, 0, 0)),
                                             solidImage(10, 10, QColor(0, 0, 200)),
                                             solidImage(7, 5, QColor(0, 0, 0, 128)));
    const QImage bitmap = canvas->renderedBitmap();
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 6), QColor(0, 0, 0, 128), 3));  // mask only
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 50), QColor(100, 0, 0), 3));    // picture
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 170), QColor(0, 0, 100), 3));   // band
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 410), QColor(100, 0, 0), 3));   // top edge
}

TEST(ArtworkBackground, AbsentPictureLeavesBandAndMaskOnly) {
    const auto canvas = composeAppBackground(nullptr, solidImage(10, 10, QColor(0, 0, 200)),
                                             solidImage(7, 5, QColor(0, 0, 0, 128)));
    const QImage bitmap = canvas->renderedBitmap();
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 50), QColor(0, 0, 0, 128), 3));
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 170), QColor(0, 0, 100), 3));
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 300), QColor(0, 0, 0, 128), 3));
}

TEST(ArtworkBackground, LoadsTheNamedBandAndMask) {
    const auto band = tk::Image::imageNamed("imageCover.png");
    const auto mask = tk::Image::imageNamed("mask.png");
    ASSERT_TRUE(band && mask);
    const auto picture = quadrantPicture(300, 500, {0, 100, 300, 300});
    const QImage expected = composeAppBackground(picture, band, mask)->renderedBitmap();
    EXPECT_EQ(composeAppBackground(picture)->renderedBitmap(), expected);
    EXPECT_NE(composeAppBackground(picture, nullptr, nullptr)->renderedBitmap(), expected);
}

TEST(ArtworkIcon, OverlayLiesOverThePictureInsideTheCircle) {
    const auto icon = composeAppIcon(solidImage(80, 80, QColor(200, 0, 0)),
                                     solidImage(10, 10, QColor(0, 0, 0, 128)));
    const QImage bitmap = icon->renderedBitmap();
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 200), QColor(100, 0, 0), 3));
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 2), QColor(100, 0, 0), 3));
    EXPECT_EQ(pixelAt(bitmap, 1, 1).alpha(), 0);
    EXPECT_EQ(pixelAt(bitmap, 398, 398).alpha(), 0);
}

TEST(ArtworkIcon, AbsentPictureLeavesOnlyTheOverlayInTheCircle) {
    const auto icon = composeAppIcon(nullptr, solidImage(10, 10, QColor(0, 160, 0)));
    const QImage bitmap = icon->renderedBitmap();
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 200), QColor(0, 160, 0)));
    EXPECT_TRUE(near(pixelAt(bitmap, 200, 396), QColor(0, 160, 0)));
    EXPECT_EQ(pixelAt(bitmap, 1, 398).alpha(), 0);
    EXPECT_EQ(pixelAt(bitmap, 40, 40).alpha(), 0);
}

TEST(ArtworkIcon, LoadsTheNamedOverlay) {
    const auto overlay = tk::Image::imageNamed("music.png");
    ASSERT_TRUE(overlay);
    const auto picture = solidImage(80, 80, QColor(200, 0, 0));
    EXPECT_EQ(composeAppIcon(picture)->renderedBitmap(),
              composeAppIcon(picture, overlay)->renderedBitmap());
    EXPECT_NE(composeAppIcon(picture)->renderedBitmap(),
              composeAppIcon(picture, nullptr)->renderedBitmap());
}

// WCAG relative luminance of an opaque colour.
double relativeLuminance(const QColor& c) {
    auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double contrastOfWhiteOn(const QColor& background) {
    return 1.05 / (relativeLuminance(background) + 0.05);
}

// The white labels stay readable on the lightest cover there is: behind every label the
// composed background is dark enough for 4.5:1. The window shows the canvas from its bottom
// edge up and paints black under it, so a pixel counts as laid over black.
TEST(ArtworkBackground, WhiteLabelsKeepTheirContrastOnAWhiteCover) {
    const QImage bitmap = composeAppBackground(solidImage(500, 500, Qt::white))->renderedBitmap();
    ASSERT_EQ(bitmap.height(), 413);
    const struct {
        const char* label;
        int x, y, width, height;  // the label's frame in the window, y-up
    } labels[] = {
        {"artist", 10, 62, 230, 18},
        {"title", 10, 32, 230, 26},
        {"elapsed time", 12, 8, 50, 18},
        {"total time", 362, 8, 50, 18},
    };
    for (const auto& label : labels) {
        QColor lightest(0, 0, 0);
        for (int y = label.y; y < label.y + label.height; ++y) {
            for (int x = label.x; x < std::min(label.x + label.width, 400); ++x) {
                const QColor c = pixelAt(bitmap, x, y);
                const QColor overBlack(c.red() * c.alpha() / 255, c.green() * c.alpha() / 255,
                                       c.blue() * c.alpha() / 255);
                if (relativeLuminance(overBlack) > relativeLuminance(lightest))
                    lightest = overBlack;
            }
        }
        EXPECT_GE(contrastOfWhiteOn(lightest), 4.5)
            << label.label << ": lightest pixel " << lightest.name().toStdString();
    }
    // The darkening fades out above the labels, where the cover shows.
    EXPECT_LT(contrastOfWhiteOn(pixelAt(bitmap, 200, 230)), 2.0);
}

// The images the interface names are compiled in, at the sizes the layout is drawn for and
// at twice that for HiDPI screens.
TEST(Resources, EveryNamedImageIsCompiledInAtBothScales) {
    initResources();
    const struct {
        const char* name;
        int width, height;
    } images[] = {
        {"pausebutton", 76, 76},
        {"playNextButton", 22, 22},
        {"neverPlayTheSongButton", 22, 22},
        {"rateSongButton", 22, 22},
        {"unratesongbutton", 22, 22},
        {"imageCover", 400, 132},
        {"mask", 400, 260},
        {"music", 400, 400},
        {"bgimage", 400, 400},
        {"DoubanLogo", 170, 83},
        {"erroricon", 12, 12},
    };
    for (const auto& image : images) {
        const QString stem = QStringLiteral(":/resources/") + QString::fromLatin1(image.name);
        const QImage one(stem + QStringLiteral(".png"));
        const QImage two(stem + QStringLiteral("@2x.png"));
        EXPECT_EQ(one.size(), QSize(image.width, image.height)) << image.name;
        EXPECT_EQ(two.size(), QSize(2 * image.width, 2 * image.height)) << image.name;
        EXPECT_TRUE(one.hasAlphaChannel() || QString(image.name) == "bgimage") << image.name;
    }
}

TEST(Resources, TheApplicationIconIsCompiledIn) {
    initResources();
    const QImage icon(QStringLiteral(":/resources/lumo.png"));
    EXPECT_EQ(icon.size(), QSize(256, 256));
    EXPECT_TRUE(icon.hasAlphaChannel());
}

}  // namespace
}  // namespace lumo
