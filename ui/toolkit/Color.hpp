#pragma once

#include <memory>

#include <QBrush>
#include <QColor>

namespace lumo::tk {

class Image;
using ImagePtr = std::shared_ptr<Image>;

// A calibrated RGBA colour (plain sRGB here), or a pattern colour that tiles an image over
// whatever it fills. Pattern tiles start at the bottom-left corner of the surface drawn on.
class Color {
  public:
    Color() = default;

    static Color colorWithCalibratedRed(double red, double green, double blue, double alpha);
    static Color colorWithPatternImage(ImagePtr image);
    static Color clearColor() { return colorWithCalibratedRed(0, 0, 0, 0); }
    static Color blackColor() { return colorWithCalibratedRed(0, 0, 0, 1); }
    static Color whiteColor() { return colorWithCalibratedRed(1, 1, 1, 1); }

    // Makes this the colour of later strokes and fills in the current graphics context.
    void set() const;

    double redComponent() const { return red_; }
    double greenComponent() const { return green_; }
    double blueComponent() const { return blue_; }
    double alphaComponent() const { return alpha_; }
    bool isPattern() const { return pattern_ != nullptr; }
    const ImagePtr& patternImage() const { return pattern_; }

    QColor qcolor() const;
    // A brush for a surface whose y-up origin is at (0, 0) of a painter flipped to y-up;
    // pattern tiles are drawn upright and anchored at that origin.
    QBrush brushForFlippedPainter() const;

  private:
    double red_ = 0, green_ = 0, blue_ = 0, alpha_ = 0;
    ImagePtr pattern_;
};

}  // namespace lumo::tk
