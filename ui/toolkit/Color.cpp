#include "ui/toolkit/Color.hpp"

#include <algorithm>

#include <QPainter>

#include "ui/toolkit/GraphicsContext.hpp"
#include "ui/toolkit/Image.hpp"

namespace lumo::tk {

namespace {
double unit(double v) {
    return std::clamp(v, 0.0, 1.0);
}
}  // namespace

Color Color::colorWithCalibratedRed(double red, double green, double blue, double alpha) {
    Color c;
    c.red_ = unit(red);
    c.green_ = unit(green);
    c.blue_ = unit(blue);
    c.alpha_ = unit(alpha);
    return c;
}

Color Color::colorWithPatternImage(ImagePtr image) {
    Color c;
    c.alpha_ = 1.0;
    c.pattern_ = std::move(image);
    return c;
}

void Color::set() const {
    if (auto* context = GraphicsContext::currentContext()) {
        context->setCurrentBrush(brushForFlippedPainter());
    }
}

QColor Color::qcolor() const {
    return QColor::fromRgbF(static_cast<float>(red_), static_cast<float>(green_),
                            static_cast<float>(blue_), static_cast<float>(alpha_));
}

QBrush Color::brushForFlippedPainter() const {
    if (!pattern_) {
        return QBrush(qcolor());
    }
    const Size size = pattern_->size();
    QImage tile = pattern_->renderedBitmap(1.0);
    if (tile.isNull() || size.width <= 0 || size.height <= 0) {
        return QBrush(Qt::transparent);
    }
    tile.setDevicePixelRatio(1.0);
    // The painter is flipped, so the tile is flipped back and scaled from pixels to points;
    // its bottom row then lies on y = 0 and tiles repeat upwards from there.
    QBrush brush(tile);
    const double sx = size.width / tile.width();
    const double sy = size.height / tile.height();
    brush.setTransform(QTransform(sx, 0, 0, -sy, 0, size.height));
    return brush;
}

}  // namespace lumo::tk
