/*
 * Picks a font size and a split into lines for a text in a box by three attempts, each reached
 * only when the one before finds no fit: one line at falling sizes, wrapped lines at falling
 * sizes, then the smallest size with the last line elided. The helpers cut, slice and count lines
 * for the later two attempts, and nothing is kept between calls.
 */
#include "ui/toolkit/TextFit.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontMetricsF>
#include <QTextLayout>

namespace lumo::tk {

namespace {

QFont ofPixelSize(const QFont& font, int pixels) {
    QFont f = font;
    f.setPixelSize(pixels);
    return f;
}

// The text wrapped into lines of the width, as Unicode's line-breaking rules allow (between
// any two Chinese characters, between words elsewhere, inside a word too long for a line).
// Each line's start in the text.
std::vector<qsizetype> wrap(const QString& text, const QFont& font, double width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<qsizetype> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
}

// A line runs to the next start, the last one to the text's end. Trimming drops the space left at
// a break.
QStringList linesAt(const QString& text, const std::vector<qsizetype>& starts, std::size_t count) {
    QStringList lines;
    for (std::size_t i = 0; i < std::min(count, starts.size()); ++i) {
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        lines.append(text.mid(starts[i], end - starts[i]).trimmed());
    }
    return lines;
}

// The small addend lets a quotient of 2.9999999 count as 3 lines, not 2.
int linesThatFit(const QFont& font, double height) {
    const double spacing = QFontMetricsF(font).lineSpacing();
    return spacing > 0 ? static_cast<int>(std::floor(height / spacing + 1e-6)) : 0;
}

}  // namespace

TextFit TextFit::fit(const QString& text, const QFont& font, QSizeF box, double minimumScale,
                     int maximumLines) {
    // A font set in points reports a pixel size of -1, so its rounded point size is used as the
    // pixel count instead.
    const int largest =
        std::max(1, font.pixelSize() > 0 ? font.pixelSize() : int(std::lround(font.pointSizeF())));
    // Rounding up keeps the size within the scale: 13 pixels at 0.75 give 9.75, so 10. A scale of
    // 0 still leaves 1 pixel.
    const int smallest =
        std::clamp(int(std::ceil(largest * std::clamp(minimumScale, 0.0, 1.0))), 1, largest);
    const double width = box.width();

    // Only the width decides here; the box's height counts from the wrapped attempt on.
    for (int size = largest; size >= smallest; --size) {
        const QFont f = ofPixelSize(font, size);
        if (QFontMetricsF(f).horizontalAdvance(text) <= width)
            return {f, {text}};
    }
    for (int size = largest; size >= smallest && maximumLines > 1; --size) {
        const QFont f = ofPixelSize(font, size);
        const std::vector<qsizetype> starts = wrap(text, f, width);
        if (int(starts.size()) <= std::min(maximumLines, linesThatFit(f, box.height())))
            return {f, linesAt(text, starts, starts.size())};
    }
    // Too long even for the smallest size: the lines that fit, the last one cut at its tail.
    const QFont f = ofPixelSize(font, smallest);
    const auto room = static_cast<std::size_t>(
        std::max(1, std::min(maximumLines, linesThatFit(f, box.height()))));
    const std::vector<qsizetype> starts = wrap(text, f, width);
    QStringList lines = linesAt(text, starts, room - 1);
    // The last line takes the whole rest of the text, not just its wrapped piece, so that
    // elidedText sees the overflow. With room for 3, it begins at starts[2].
    const qsizetype rest = room - 1 < starts.size() ? starts[room - 1] : text.size();
    lines.append(QFontMetricsF(f).elidedText(text.mid(rest), Qt::ElideRight, width));
    return {f, lines};
}

}  // namespace lumo::tk
