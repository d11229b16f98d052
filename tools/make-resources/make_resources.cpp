// Draws the named images of the client into a folder, each at 1x and at 2x ("name@2x.png"),
// and the application's icon at the desktop's sizes ("icons/hicolor/NxN/apps/lumo.png").
//
//   make-resources <output folder>
//
// Everything is drawn with QPainter from shapes and the WenQuanYi Micro Hei font, so the
// artwork is our own and can be remade at any time.

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

using DrawFn = std::function<void(QPainter&)>;

QImage blank(QSizeF size, qreal scale) {
    QImage image(qRound(size.width() * scale), qRound(size.height() * scale),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Draws `draw` in logical coordinates onto an image `scale` times the logical size.
QImage render(QSizeF size, qreal scale, const DrawFn& draw) {
    QImage image = blank(size, scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    draw(p);
    p.end();
    return image;
}

// A separable blur of the alpha channel, three box passes (close to a Gaussian), giving a
// black shadow of the shape.
QImage shadowOf(const QImage& shape, int radius) {
    const int w = shape.width();
    const int h = shape.height();
    std::vector<float> a(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[static_cast<size_t>(y) * w + x] = qAlpha(row[x]) / 255.0f;
    }
    std::vector<float> tmp(a.size());
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> float& {
                return horizontal ? a[static_cast<size_t>(o) * w + i]
                                  : a[static_cast<size_t>(i) * w + o];
            };
            for (int i = 0; i < inner; ++i) {
                float sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const int j = i + k;
                    if (j >= 0 && j < inner)
                        sum += at(j);
                }
                tmp[static_cast<size_t>(i)] = sum / (2 * radius + 1);
            }
            for (int i = 0; i < inner; ++i)
                at(i) = tmp[static_cast<size_t>(i)];
        }
    };
    tmp.resize(static_cast<size_t>(std::max(w, h)));
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int alpha = std::clamp(qRound(a[static_cast<size_t>(y) * w + x] * 255), 0, 255);
            row[x] = qRgba(0, 0, 0, alpha);
        }
    }
    return out;
}

// A glyph with a soft dark shadow under it, so that it reads over light and dark covers.
QImage renderWithShadow(QSizeF size, qreal scale, qreal shadowOpacity, const DrawFn& draw) {
    const QImage glyph = render(size, scale, draw);
    const QImage shadow = shadowOf(glyph, std::max(1, qRound(scale * 1.0)));
    QImage out = blank(size, scale);
    QPainter p(&out);
    p.setOpacity(shadowOpacity);
    p.drawImage(QPointF(0, qRound(scale * 0.8)), shadow);
    p.drawImage(QPointF(0, 0), shadow);
    p.setOpacity(1.0);
    p.drawImage(QPointF(0, 0), glyph);
    p.end();
    return out;
}

// Adds a faint deterministic noise to the colour channels so that long dark gradients show
// no bands.
void dither(QImage& image, int amplitude, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-amplitude, amplitude);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(row[x]);
            if (a == 0)
                continue;
            const int n = noise(random);
            if (qRed(row[x]) == 0 && qGreen(row[x]) == 0 && qBlue(row[x]) == 0) {
                // A translucent black layer: its density is what bands.
                row[x] = qRgba(0, 0, 0, std::clamp(a + n, 1, 255));
                continue;
            }
            auto c = [&](int v) { return std::clamp(v + n * a / 255, 0, a); };
            row[x] = qRgba(c(qRed(row[x])), c(qGreen(row[x])), c(qBlue(row[x])), a);
        }
    }
}

// A heart in the 22 x 22 button box.
QPainterPath heartPath() {
    auto pt = [](qreal u, qreal v) { return QPointF(2.6 + u * 16.8, 11.0 + (v - 0.47) * 17.6); };
    QPainterPath path(pt(0.5, 0.86));
    path.cubicTo(pt(0.36, 0.76), pt(0.06, 0.56), pt(0.06, 0.33));
    path.cubicTo(pt(0.06, 0.17), pt(0.18, 0.08), pt(0.31, 0.08));
    path.cubicTo(pt(0.40, 0.08), pt(0.47, 0.14), pt(0.5, 0.22));
    path.cubicTo(pt(0.53, 0.14), pt(0.60, 0.08), pt(0.69, 0.08));
    path.cubicTo(pt(0.82, 0.08), pt(0.94, 0.17), pt(0.94, 0.33));
    path.cubicTo(pt(0.94, 0.56), pt(0.64, 0.76), pt(0.5, 0.86));
    path.closeSubpath();
    return path;
}

const QColor kWhite(255, 255, 255);
const QColor kGreen(38, 166, 91);
const QColor kGreenDark(24, 128, 68);

// Shown while the radio is paused, so it shows what a click does: play.
void drawPauseButton(QPainter& p) {
    const QPointF c(38, 38);
    QRadialGradient disc(c, 36);
    disc.setColorAt(0.0, QColor(0, 0, 0, 92));
    disc.setColorAt(0.85, QColor(0, 0, 0, 112));
    disc.setColorAt(1.0, QColor(0, 0, 0, 130));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(c, 35, 35);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 225), 2.0));
    p.drawEllipse(c, 34.5, 34.5);
    // The triangle's centroid sits right of the disc's centre by a little, which is where
    // the eye puts the middle of a play symbol.
    QPainterPath triangle;
    triangle.moveTo(30.5, 24.0);
    triangle.lineTo(53.0, 38.0);
    triangle.lineTo(30.5, 52.0);
    triangle.closeSubpath();
    p.setPen(QPen(kWhite, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kWhite);
    p.drawPath(triangle);
}

void drawPlayNext(QPainter& p) {
    QPainterPath tri;
    tri.moveTo(5.0, 5.5);
    tri.lineTo(14.6, 11.0);
    tri.lineTo(5.0, 16.5);
    tri.closeSubpath();
    p.setPen(QPen(kWhite, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kWhite);
    p.drawPath(tri);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(15.4, 4.8, 2.6, 12.4), 1.2, 1.2);
}

void drawNeverPlay(QPainter& p) {
    p.setPen(QPen(kWhite, 1.9, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(11, 11), 7.4, 7.4);
    p.drawLine(QPointF(5.9, 16.1), QPointF(16.1, 5.9));
}

void drawRateSong(QPainter& p) {
    p.setPen(QPen(kWhite, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(heartPath());
}

void drawUnrateSong(QPainter& p) {
    const QPainterPath heart = heartPath();
    QLinearGradient fill(0, 3, 0, 19);
    fill.setColorAt(0.0, QColor(255, 104, 120));
    fill.setColorAt(1.0, QColor(226, 44, 72));
    p.setPen(QPen(QColor(255, 236, 238, 235), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(heart);
}

// A dark band whose density rises and falls smoothly, so that it deepens the middle of the
// window without an edge of its own.
void drawImageCover(QPainter& p) {
    QLinearGradient band(0, 0, 0, 132);
    for (int i = 0; i <= 20; ++i) {
        const qreal t = i / 20.0;
        const qreal bell = std::exp(-std::pow((t - 0.5) / 0.3, 2.0));
        band.setColorAt(t, QColor(0, 0, 0, qRound(255 * 0.16 * (bell - std::exp(-2.78)))));
    }
    p.fillRect(QRectF(0, 0, 400, 132), band);
}

// The mask layer is 400 x 260 and is stretched over 600 points of the canvas, so a row r of
// this tile lands at window height (260 - r) * 600 / 260. The tile darkens the window's
// lower part, where the white labels and buttons lie, and fades out above them. Up to the
// top of the artist line (window height 80) it keeps at least 58 % black, so that white
// text stays above 4.5:1 against even a white cover. Below the
// picture, in the canvas's bottom 13 points, it is opaque, so that the window's footer is
// black whatever lies beneath the background.
void drawMask(QPainter& p) {
    auto density = [](qreal windowY) {
        const struct {
            qreal y, a;
        } stops[] = {{0, 1.0},    {11, 1.0},   {17, 0.82}, {30, 0.66}, {86, 0.585},
                     {120, 0.34}, {165, 0.12}, {210, 0.0}, {600, 0.0}};
        for (size_t i = 1; i < std::size(stops); ++i) {
            if (windowY <= stops[i].y) {
                const qreal t = (windowY - stops[i - 1].y) / (stops[i].y - stops[i - 1].y);
                const qreal s = t * t * (3 - 2 * t);
                return stops[i - 1].a + (stops[i].a - stops[i - 1].a) * s;
            }
        }
        return 0.0;
    };
    // Each row replaces what lies under it, so that the thin rows do not add up.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (int r = 0; r < 260 * 4; ++r) {
        const qreal row = r / 4.0;
        const qreal windowY = (260.0 - row - 0.125) * 600.0 / 260.0;
        p.fillRect(QRectF(0, row, 400, 0.25), QColor(0, 0, 0, qRound(255 * density(windowY))));
    }
}

// A beamed pair of notes, about 60 wide and 60 high, centred on the origin.
void drawNotes(QPainter& p) {
    p.save();
    p.translate(-4.5, 2);
    const qreal headW = 13, headH = 9.5;
    for (const QPointF head : {QPointF(-12, 17), QPointF(20, 10)}) {
        p.save();
        p.translate(head);
        p.rotate(-20);
        p.drawEllipse(QPointF(0, 0), headW, headH);
        p.restore();
    }
    p.drawRect(QRectF(-3.5, -24, 5.5, 41));
    p.drawRect(QRectF(28.5, -31, 5.5, 41));
    QPainterPath beam;
    beam.moveTo(-3.5, -24);
    beam.lineTo(34, -31);
    beam.lineTo(34, -20);
    beam.lineTo(-3.5, -13);
    beam.closeSubpath();
    p.drawPath(beam);
    p.restore();
}

void drawMusic(QPainter& p) {
    const QPointF c(200, 200);
    QRadialGradient rim(c, 200);
    rim.setColorAt(0.0, QColor(0, 0, 0, 0));
    rim.setColorAt(0.72, QColor(0, 0, 0, 0));
    rim.setColorAt(0.97, QColor(0, 0, 0, 70));
    rim.setColorAt(1.0, QColor(0, 0, 0, 110));
    p.setPen(Qt::NoPen);
    p.setBrush(rim);
    p.drawEllipse(c, 200, 200);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 230), 9.0));
    p.drawEllipse(c, 192, 192);

    // A small white badge with a beamed pair of notes near the bottom edge, drawn at
    // three quarters of its design size.
    p.translate(200, 340);
    p.scale(0.72, 0.72);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawEllipse(QPointF(0, 3), 47, 47);
    p.setBrush(QColor(255, 255, 255, 245));
    p.drawEllipse(QPointF(0, 0), 45, 45);
    p.setBrush(kGreenDark);
    p.translate(4.5, -2);
    drawNotes(p);
}

void drawBackground(QPainter& p) {
    QLinearGradient base(0, 0, 400, 400);
    base.setColorAt(0.0, QColor(28, 30, 78));
    base.setColorAt(0.5, QColor(52, 36, 104));
    base.setColorAt(1.0, QColor(14, 62, 92));
    p.fillRect(QRectF(0, 0, 400, 400), base);
    auto glow = [&](QPointF at, qreal radius, QColor colour) {
        QRadialGradient g(at, radius);
        QColor half = colour;
        half.setAlphaF(colour.alphaF() * 0.45);
        QColor clear = colour;
        clear.setAlpha(0);
        g.setColorAt(0.0, colour);
        g.setColorAt(0.5, half);
        g.setColorAt(1.0, clear);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(at, radius, radius);
    };
    p.setCompositionMode(QPainter::CompositionMode_Screen);
    glow(QPointF(310, 150), 230, QColor(236, 84, 120, 170));
    glow(QPointF(80, 250), 210, QColor(92, 80, 230, 150));
    glow(QPointF(300, 360), 190, QColor(32, 178, 190, 150));
    glow(QPointF(130, 70), 150, QColor(250, 168, 92, 110));
}

void drawDoubanLogo(QPainter& p) {
    // The mark: a green disc sending out two arcs, a radio on the air.
    const QPointF c(24, 38);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(c, 17, 17);
    p.setBrush(kWhite);
    p.drawEllipse(c + QPointF(-4, 0), 3.6, 3.6);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kWhite, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(c.x() - 4 - 8, c.y() - 8, 16, 16), -50 * 16, 100 * 16);
    p.drawArc(QRectF(c.x() - 4 - 14, c.y() - 14, 28, 28), -45 * 16, 90 * 16);

    QFont word("WenQuanYi Micro Hei");
    word.setPixelSize(31);
    QPainterPath name;
    name.addText(QPointF(49, 47), word, QStringLiteral("豆瓣"));
    QFont latin("DejaVu Sans");
    latin.setPixelSize(29);
    latin.setWeight(QFont::Bold);
    latin.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    QPainterPath fm;
    fm.addText(QPointF(113, 46.5), latin, QStringLiteral("FM"));
    p.setPen(QPen(kGreenDark, 0.9));
    p.setBrush(kGreenDark);
    p.drawPath(name);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawPath(fm);

    QFont small("DejaVu Sans");
    small.setPixelSize(9.5);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 2.4);
    QPainterPath tag;
    tag.addText(QPointF(51, 64), small, QStringLiteral("LUMO RADIO"));
    p.setBrush(QColor(96, 110, 102));
    p.drawPath(tag);
}

void drawErrorIcon(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(222, 52, 58));
    p.drawEllipse(QPointF(6, 6), 5.8, 5.8);
    p.setBrush(kWhite);
    p.drawRoundedRect(QRectF(5.15, 2.4, 1.7, 4.9), 0.85, 0.85);
    p.drawEllipse(QPointF(6, 9.1), 0.95, 0.95);
}

// The application's icon for the desktop, drawn in a 256 x 256 design: the built-in
// background in a circle with a white rim, and a white pair of notes.
void drawAppIcon(QPainter& p) {
    const QPointF c(128, 128);
    QPainterPath disc;
    disc.addEllipse(c, 122, 122);
    p.save();
    p.setClipPath(disc);
    p.scale(256.0 / 400, 256.0 / 400);
    drawBackground(p);
    p.restore();
    QRadialGradient rim(c, 122);
    rim.setColorAt(0.0, QColor(0, 0, 0, 0));
    rim.setColorAt(0.75, QColor(0, 0, 0, 0));
    rim.setColorAt(1.0, QColor(0, 0, 0, 90));
    p.setPen(Qt::NoPen);
    p.setBrush(rim);
    p.drawEllipse(c, 122, 122);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 235), 6.0));
    p.drawEllipse(c, 119, 119);

    p.translate(c);
    p.scale(2.1, 2.1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.save();
    p.translate(0, 2);
    drawNotes(p);
    p.restore();
    p.setBrush(kWhite);
    drawNotes(p);
}

// The same mark for 16 to 32 pixels, in a 32 x 32 design: a flat disc, no rim, no shadow,
// and notes big enough that their stems stay a pixel wide at 16.
void drawSmallAppIcon(QPainter& p) {
    const QPointF c(16, 16);
    QLinearGradient fill(0, 1, 0, 31);
    fill.setColorAt(0.0, QColor(96, 62, 170));
    fill.setColorAt(1.0, QColor(44, 40, 112));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(c, 15.5, 15.5);
    p.translate(c);
    p.scale(0.34, 0.34);
    p.setBrush(kWhite);
    drawNotes(p);
}

struct Artwork {
    const char* name;
    QSizeF size;
    DrawFn draw;
    qreal shadow;  // opacity of a soft shadow under the glyph; 0 for none
    int dither;    // noise amplitude against gradient bands; 0 for none
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "make-resources: cannot create %s\n", argv[1]);
        return 1;
    }

    const Artwork artworks[] = {
        {"pausebutton", {76, 76}, drawPauseButton, 0.35, 0},
        {"playNextButton", {22, 22}, drawPlayNext, 0.55, 0},
        {"neverPlayTheSongButton", {22, 22}, drawNeverPlay, 0.55, 0},
        {"rateSongButton", {22, 22}, drawRateSong, 0.55, 0},
        {"unratesongbutton", {22, 22}, drawUnrateSong, 0.45, 0},
        {"imageCover", {400, 132}, drawImageCover, 0, 0},
        {"mask", {400, 260}, drawMask, 0, 0},
        {"music", {400, 400}, drawMusic, 0, 0},
        {"bgimage", {400, 400}, drawBackground, 0, 1},
        {"DoubanLogo", {170, 83}, drawDoubanLogo, 0, 0},
        {"erroricon", {12, 12}, drawErrorIcon, 0, 0},
    };
    int failures = 0;
    for (const Artwork& art : artworks) {
        for (int scale : {1, 2}) {
            QImage image = art.shadow > 0 ? renderWithShadow(art.size, scale, art.shadow, art.draw)
                                          : render(art.size, scale, art.draw);
            if (art.dither > 0)
                dither(image, art.dither, 7u * scale);
            const QString file = QString::fromLatin1(art.name) +
                                 (scale == 2 ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
            if (!image.save(out.filePath(file), "PNG")) {
                std::fprintf(stderr, "make-resources: cannot write %s\n", qPrintable(file));
                ++failures;
            }
        }
    }

    // The desktop's icon theme takes one file per size; the small sizes get the plain mark.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const bool small = size <= 32;
        const qreal design = small ? 32 : 256;
        const QImage image = render({qreal(size), qreal(size)}, 1, [&](QPainter& p) {
            p.scale(size / design, size / design);
            small ? drawSmallAppIcon(p) : drawAppIcon(p);
        });
        const QString folder = QStringLiteral("icons/hicolor/%1x%1/apps").arg(size);
        if (!QDir().mkpath(out.filePath(folder)) ||
            !image.save(out.filePath(folder + QStringLiteral("/lumo.png")), "PNG")) {
            std::fprintf(stderr, "make-resources: cannot write %s\n", qPrintable(folder));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
