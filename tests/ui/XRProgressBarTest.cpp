#include "ui/XRProgressBar.hpp"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QImage>

namespace lumo {
namespace {

enum class Paint { White, Track, Blend, Clear };

struct Probe {
    int column;
    Paint expected;
};

struct BarCase {
    const char* name;
    double width;
    int64_t lenght;
    int64_t current;
    std::vector<Probe> probes;
};

// The middle rows of a 6-point bar lie inside both 5-point strokes.
constexpr int kRow = 3;

Paint classify(QRgb pixel) {
    if (qAlpha(pixel) < 20) {
        return Paint::Clear;
    }
    if (qRed(pixel) > 235 && qGreen(pixel) > 235 && qBlue(pixel) > 235) {
        return Paint::White;
    }
    if (qRed(pixel) < 40 && qAlpha(pixel) > 235) {
        return Paint::Track;
    }
    return Paint::Blend;
}

const char* name(Paint p) {
    switch (p) {
        case Paint::White:
            return "white";
        case Paint::Track:
            return "track";
        case Paint::Blend:
            return "blend";
        default:
            return "clear";
    }
}

QImage render(XRProgressBar& bar) {
    return bar.snapshot();
}

// The progress line with its 2.5-point round cap reaches E + 2.5: column E + 1 is wholly
// white, column E + 3 is wholly past it. A fractional E would blend column E + 3.
const BarCase kCases[] = {
    {"half of 200",
     318,
     200,
     100,
     {{1, Paint::Clear}, {158, Paint::White}, {160, Paint::White}, {162, Paint::Track}}},
    {"truncated share 1 of 7", 318, 7, 1, {{50, Paint::White}, {52, Paint::Track}}},
    {"full share", 318, 200, 200, {{313, Paint::White}, {315, Paint::Clear}}},
    {"lenght 0 paints a dot",
     318,
     0,
     55,
     {{4, Paint::White}, {6, Paint::White}, {7, Paint::White}, {9, Paint::Track}}},
    {"nothing played", 318, 100, 0, {{7, Paint::White}, {9, Paint::Track}, {300, Paint::Track}}},
    {"twice the length stops at the track's end",
     318,
     100,
     200,
     {{200, Paint::White}, {313, Paint::White}, {315, Paint::Clear}}},
    {"negative share stays at the left", 318, 100, -10, {{5, Paint::White}, {10, Paint::Track}}},
    {"truncated span on a fractional width",
     318.5,
     100,
     100,
     {{313, Paint::White}, {314, Paint::Blend}, {315, Paint::Clear}}},
};

TEST(XRProgressBar, DrawsTheElapsedShareOnItsPixels) {
    for (const BarCase& c : kCases) {
        SCOPED_TRACE(c.name);
        XRProgressBar bar({0, 0, c.width, 6});
        bar.setLenght(c.lenght);
        bar.setCurrent(c.current);
        const QImage image = render(bar);
        ASSERT_EQ(image.height(), 6);
        for (const Probe& p : c.probes) {
            EXPECT_STREQ(name(classify(image.pixel(p.column, kRow))), name(p.expected))
                << "column " << p.column;
        }
        // The strokes span y 0.5 to 5.5: the outer rows are half covered, alike.
        EXPECT_EQ(qAlpha(image.pixel(100, 0)), qAlpha(image.pixel(100, 5)));
        EXPECT_LT(qAlpha(image.pixel(100, 0)), 200);
    }
}

TEST(XRProgressBar, StartsAtZeroOfAHundred) {
    XRProgressBar bar({42, 16, 318, 6});
    EXPECT_EQ(bar.lenght(), 100);
    EXPECT_EQ(bar.current(), 0);
    EXPECT_EQ(bar.observerCount("current"), 1u);
}

class CountingBar : public XRProgressBar {
  public:
    using XRProgressBar::XRProgressBar;
    void drawRect(const tk::Rect& r) override {
        ++draws;
        XRProgressBar::drawRect(r);
    }
    int draws = 0;
};

TEST(XRProgressBar, RedrawsOnEverySetOfCurrentOnly) {
    CountingBar bar({0, 0, 318, 6});
    bar.widget()->show();
    QApplication::processEvents();
    bar.draws = 0;

    bar.setCurrent(5);
    QApplication::processEvents();
    EXPECT_EQ(bar.draws, 1);

    bar.setCurrent(5);  // unchanged, still a redraw
    QApplication::processEvents();
    EXPECT_EQ(bar.draws, 2);

    bar.setLenght(50);
    QApplication::processEvents();
    EXPECT_EQ(bar.draws, 2);

    // Several sets before the next paint give one drawing.
    bar.setCurrent(6);
    bar.setCurrent(7);
    bar.setCurrent(8);
    QApplication::processEvents();
    EXPECT_EQ(bar.draws, 3);
}

// Screen readers read the position when they ask; each second's new value is not pushed to
// them, or they would say it over everything else for as long as the radio plays.
TEST(XRProgressBar, TellsScreenReadersNothingOfItsOwnAsItMoves) {
    static int valueChanges = 0;
    static const QObject* watched = nullptr;
    XRProgressBar bar({0, 0, 318, 6});
    bar.setAccessibilityLabel("播放进度");
    bar.widget()->show();
    QApplication::processEvents();
    watched = bar.widget();
    QAccessible::setActive(true);
    QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
        if (event->object() == watched && (event->type() == QAccessible::ValueChanged ||
                                           event->type() == QAccessible::NameChanged))
            ++valueChanges;
    });
    bar.setLenght(180);
    for (int second = 1; second <= 20; ++second)
        bar.setCurrent(second);
    QApplication::processEvents();
    QAccessible::installUpdateHandler(nullptr);
    watched = nullptr;
    EXPECT_EQ(valueChanges, 0);
    // Asked, it tells where it stands.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(bar.widget());
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(reader->valueInterface(), nullptr);
    EXPECT_DOUBLE_EQ(reader->valueInterface()->currentValue().toDouble(), 20);
}

TEST(XRProgressBar, DrawingReadsTheLengthSetBeforeCurrent) {
    XRProgressBar bar({0, 0, 318, 6});
    bar.setLenght(200);
    bar.setCurrent(100);
    // A new song: the length changes first, then current; the drawing shows both.
    bar.setLenght(7);
    bar.setCurrent(1);
    const QImage image = render(bar);
    EXPECT_EQ(classify(image.pixel(50, kRow)), Paint::White);
    EXPECT_EQ(classify(image.pixel(52, kRow)), Paint::Track);
}

TEST(XRProgressBar, TheLineStaysInsideItsTrack) {
    EXPECT_EQ(XRProgressBar::progressEnd(318, 200, 100), 312.0);
    EXPECT_EQ(XRProgressBar::progressEnd(318, -10, 100), 6.0);
    EXPECT_EQ(XRProgressBar::progressEnd(318, 10, -100), 6.0);
    EXPECT_EQ(XRProgressBar::progressEnd(318.9, 1000, 1), 312.0);
    EXPECT_EQ(XRProgressBar::progressEnd(8, 5, 10), 6.0);  // narrower than its caps
}

// Whatever the two values, the line ends inside its track: at its end for a share of the
// whole or more, at its start for none or a negative one, and between for a share between.
TEST(XRProgressBar, ExtremeValuesStayInsideTheTrack) {
    const struct {
        int64_t current, lenght;
        double end;
    } cases[] = {
        {INT64_MAX, 3, 312.0},
        {INT64_MAX, INT64_MAX, 312.0},
        {INT64_MIN, -1, 312.0},
        {INT64_MIN, INT64_MIN, 312.0},
        {INT64_MIN, 1, 6.0},
        {INT64_MAX, -1, 6.0},
        {INT64_MIN, INT64_MAX, 6.0},
        {1, INT64_MAX, 6.0},
        {INT64_MAX / 2, INT64_MAX, 158.0},
        {0, INT64_MIN, 6.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " of " << c.lenght);
        EXPECT_EQ(XRProgressBar::progressEnd(318, c.current, c.lenght), c.end);
        // Drawn, the white line stays inside the bar (the sanitizer build reports a fault).
        XRProgressBar bar({0, 0, 318, 6});
        bar.setLenght(c.lenght);
        bar.setCurrent(c.current);
        const QImage image = render(bar);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(classify(image.pixel(1, kRow)), Paint::Clear);
        EXPECT_EQ(classify(image.pixel(313, kRow)), c.end == 312.0 ? Paint::White : Paint::Track);
        EXPECT_EQ(classify(image.pixel(316, kRow)), Paint::Clear);
    }
}

}  // namespace
}  // namespace lumo
