/*
 * Paints a song's cover in memory, back to front, and saves it as a JPEG. Index and channel choose
 * the colours, while the recipe's seed drives one number sequence that places the glows, the rings
 * and the slanted lines. Each draw moves that sequence on, so adding or dropping one changes the
 * shapes drawn after it. Title and artist come last, on top of the rest.
 */
#include "tools/demo-service/CoverArt.hpp"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

namespace lumo::demo {

bool writeCover(const DemoSong& song, int index, int width, int height, const std::string& path) {
    // The new image's pixels are uninitialised; the background fill below covers them all.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Steps round the colour circle: index 7 in channel 1 gives 329 + 71 = 400, wrapped to hue 40.
    const int hue = (index * 47 + int(song.channel) * 71) % 360;
    const QColor from = QColor::fromHsv(hue, 170, 225);
    const QColor to = QColor::fromHsv((hue + 55) % 360, 200, 95);
    QLinearGradient background(0, 0, width, height);
    background.setColorAt(0, from);
    background.setColorAt(1, to);
    p.fillRect(image.rect(), background);

    // Shapes are placed from the song's seed so that every cover is its own.
    uint32_t state = song.recipe.seed | 1u;
    // A xorshift step, giving 0 to n - 1. A zero state would stay zero for ever, hence the lowest
    // bit set in the seed. n must be above zero, so height has to be at least 2.
    auto next = [&state](int n) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return int(state % uint32_t(n));
    };
    // Sizes are written for a shorter side of 500: a 500 x 400 cover has unit 0.8, and its title
    // is 41 pixels high.
    const double unit = std::min(width, height) / 500.0;
    for (int k = 0; k < 4; ++k) {
        const double r = (60 + next(140)) * unit;
        const QPointF c(next(width), next(height * 2 / 3));
        QRadialGradient glow(c, r);
        QColor tint = QColor::fromHsv((hue + 180 + next(60)) % 360, 120, 255, 150);
        glow.setColorAt(0, tint);
        // Fades to the same hue at zero alpha, so the glow has no visible rim.
        tint.setAlpha(0);
        glow.setColorAt(1, tint);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, r, r);
    }
    // Without this the rings would be filled with the last glow.
    p.setBrush(Qt::NoBrush);
    const QPointF ringCentre(width * (0.25 + next(50) / 100.0), height * 0.38);
    for (int k = 0; k < 3; ++k) {
        p.setPen(QPen(QColor(255, 255, 255, 90 - k * 25), (6 - k * 2) * unit));
        const double r = (70 + k * 34) * unit;
        p.drawEllipse(ringCentre, r, r);
    }
    p.setPen(QPen(QColor(255, 255, 255, 50), 2 * unit));
    const int lines = 5 + next(4);
    for (int k = 0; k < lines; ++k) {
        const double y = height * 0.62 + k * 9 * unit;
        p.drawLine(QPointF(width * 0.08, y), QPointF(width * 0.92, y - 40 * unit));
    }

    // The title and the artist, with a soft shadow so they read on any background.
    QFont titleFont("WenQuanYi Micro Hei");
    titleFont.setPixelSize(int(52 * unit));
    titleFont.setBold(true);
    QFont artistFont("WenQuanYi Micro Hei");
    artistFont.setPixelSize(int(26 * unit));
    // At the top, as on a sleeve: the client's window shows the lower part of a cover
    // under its own title and artist lines, and text there would stand twice.
    const QRectF titleBox(0, 34 * unit, width, 64 * unit);
    const QRectF artistBox(0, 100 * unit, width, 36 * unit);
    const QString title = QString::fromStdString(song.title);
    const QString artist = QString::fromStdString(song.artist);
    // The shadow pass runs first, 3 units down and right, so the light text lands on top.
    for (int shadow = 1; shadow >= 0; --shadow) {
        const QPointF offset(shadow * 3 * unit, shadow * 3 * unit);
        p.setPen(shadow ? QColor(0, 0, 0, 110) : QColor(255, 255, 255));
        p.setFont(titleFont);
        p.drawText(titleBox.translated(offset), Qt::AlignCenter, title);
        p.setPen(shadow ? QColor(0, 0, 0, 90) : QColor(255, 255, 255, 210));
        p.setFont(artistFont);
        p.drawText(artistBox.translated(offset), Qt::AlignCenter, artist);
    }
    // Finishes painting before the image is saved; the painter's destructor would run only after
    // the save.
    p.end();
    return image.save(QString::fromStdString(path), "JPG", 90);
}

}  // namespace lumo::demo
