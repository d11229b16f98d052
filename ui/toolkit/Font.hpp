#pragma once

#include <string>

#include <QFont>

namespace lumo::tk {

// A font by family name and size in points. "Heiti SC" stands for the installed CJK font
// ("WenQuanYi Micro Hei"), so that Chinese text renders as glyphs.
class Font {
  public:
    Font();
    static Font fontWithName(const std::string& name, double size);
    static Font systemFontOfSize(double size);

    double pointSize() const { return size_; }
    const QFont& qfont() const { return font_; }

    // Registers the family substitutions; called by the toolkit before any font is made.
    static void installSubstitutions();

  private:
    QFont font_;
    double size_ = 13;
};

}  // namespace lumo::tk
