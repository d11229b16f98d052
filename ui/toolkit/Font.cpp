#include "ui/toolkit/Font.hpp"

#include <cmath>

#include <QFont>

namespace lumo::tk {

void Font::installSubstitutions() {
    static const bool installed = [] {
        // Pinned to one family so that Chinese renders as glyphs and the same on every
        // machine that has the bootstrap's fonts.
        QFont::insertSubstitution(QStringLiteral("Heiti SC"),
                                  QStringLiteral("WenQuanYi Micro Hei"));
        return true;
    }();
    (void)installed;
}

Font::Font() {
    installSubstitutions();
    font_.setPixelSize(13);
}

Font Font::fontWithName(const std::string& name, double size) {
    installSubstitutions();
    Font f;
    f.font_ = QFont(QString::fromStdString(name));
    f.size_ = size;
    // A point of the interface is one logical pixel, whatever the screen's DPI says.
    f.font_.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    return f;
}

Font Font::systemFontOfSize(double size) {
    Font f;
    f.size_ = size;
    f.font_.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    return f;
}

}  // namespace lumo::tk
