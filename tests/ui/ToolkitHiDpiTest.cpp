// Runs with the screen at twice the pixel density.
#include <gtest/gtest.h>
#include <QGuiApplication>

#include "ui/toolkit/BezierPath.hpp"
#include "ui/toolkit/Color.hpp"
#include "ui/toolkit/Image.hpp"
#include "ui/toolkit/View.hpp"

namespace lumo::tk {
namespace {

// Before main, and so before the QApplication exists.
[[maybe_unused]] const bool doubleDensity = qputenv("QT_SCALE_FACTOR", "2");

TEST(HiDpi, NamedImagesPreferTheirDoubleDensityFiles) {
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    ImagePtr image = Image::imageNamed("rateSongButton.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->bitmap().width(), 2 * image->size().width);
    EXPECT_EQ(image->bitmap().height(), 2 * image->size().height);
}

TEST(HiDpi, ImagesAndViewsDrawAtTheScreensDensity) {
    ImagePtr canvas = Image::initWithSize({10, 10});
    canvas->lockFocus();
    Color::colorWithCalibratedRed(0, 0, 1, 1).set();
    BezierPath::bezierPathWithRect({0, 0, 10, 5}).fill();
    canvas->unlockFocus();
    EXPECT_EQ(canvas->size(), (Size{10, 10}));
    const QImage& bitmap = canvas->bitmap();
    ASSERT_EQ(bitmap.size(), QSize(20, 20));
    EXPECT_EQ(bitmap.pixelColor(10, 19), QColor(Qt::blue));  // the lower half, y up
    EXPECT_EQ(bitmap.pixelColor(10, 9).alpha(), 0);

    View view(Rect{0, 0, 10, 10});
    EXPECT_EQ(view.snapshot(2.0).size(), QSize(20, 20));
}

}  // namespace
}  // namespace lumo::tk
