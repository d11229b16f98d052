#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace lumo::tk {

// How a text is laid into a box that may be too small for it at its font: on one line at
// the largest size the font may shrink to, else over a few lines, else on those lines with
// its tail cut with an ellipsis. The largest size that fits wins within each of these.
struct TextFit {
    QFont font;         // the font as shrunk
    QStringList lines;  // top down; a text cut at its tail ends with "…"

    // `minimumScale` (0 to 1) bounds how far the font's pixel size may shrink, in whole
    // pixels; `maximumLines` how many lines the text may take when one is not enough.
    static TextFit fit(const QString& text, const QFont& font, QSizeF box, double minimumScale,
                       int maximumLines);
};

}  // namespace lumo::tk
