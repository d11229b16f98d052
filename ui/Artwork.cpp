/*
 * Builds two composite images from one cover picture: the window's background canvas and the round
 * application icon. Each is drawn from the back layer to the front between lockFocus() and
 * unlockFocus() on a new image, after squareCrop() has chosen the part of the picture to use. The
 * shorter overloads load the fixed layers by name and hand them to the longer ones.
 */
#include "ui/Artwork.hpp"

#include "ui/toolkit/BezierPath.hpp"
#include "ui/toolkit/Color.hpp"
#include "ui/toolkit/GraphicsContext.hpp"

namespace lumo {

namespace {

// Artwork geometry, in the order it is drawn.
constexpr tk::Size kCanvasSize{400, 413};
constexpr tk::Rect kPictureRect{0, 13, 400, 400};
constexpr tk::Rect kBandRect{0, 110, 400, 132};
constexpr tk::Size kMaskLayerSize{400, 260};
// Stretches the layer by 600 / 260, about 2.31, in height. The canvas is only 413 high, so about
// the lowest 179 of the layer's 260 points show.
constexpr tk::Rect kMaskRect{0, 0, 400, 600};
constexpr tk::Size kIconSize{400, 400};
constexpr tk::Rect kIconRect{0, 0, 400, 400};
// Half of the 400-point side, which turns the rounded rectangle into a circle.
constexpr double kIconRadius = 200;
constexpr const char* kBandImage = "imageCover.png";
constexpr const char* kMaskImage = "mask.png";
constexpr const char* kIconOverlayImage = "music.png";

}  // namespace

tk::Rect squareCrop(tk::Size size) {
    const double w = size.width;
    const double h = size.height;
    // A 300 x 500 picture gives {0, 100, 300, 300}, leaving out 100 points at each end.
    if (h > w)
        return {0, (h - w) * 0.5, w, w};
    if (w > h)
        return {(w - h) * 0.5, 0, h, h};
    return {0, 0, w, h};
}

tk::ImagePtr composeAppBackground(const tk::ImagePtr& picture, const tk::ImagePtr& band,
                                  const tk::ImagePtr& maskPattern) {
    const tk::Rect crop = picture ? squareCrop(picture->size()) : tk::Rect{};
    tk::ImagePtr canvas = tk::Image::initWithSize(kCanvasSize);
    const tk::Size bandSize = band ? band->size() : tk::Size{};
    tk::ImagePtr maskLayer = tk::Image::initWithSize(kMaskLayerSize);
    if (maskPattern)
        maskLayer->setBackgroundColor(tk::Color::colorWithPatternImage(maskPattern));

    canvas->lockFocus();
    if (picture)
        picture->drawInRect(kPictureRect, crop, tk::CompositingOperationSourceOver, 1.0);
    if (band) {
        band->drawInRect(kBandRect, {0, 0, bandSize.width, bandSize.height},
                         tk::CompositingOperationSourceOver, 1.0);
    }
    // Comes last so that it lies over both picture and band. It also covers the bottom 13 points,
    // which the picture does not reach.
    maskLayer->drawInRect(kMaskRect);
    canvas->unlockFocus();
    return canvas;
}

tk::ImagePtr composeAppBackground(const tk::ImagePtr& picture) {
    return composeAppBackground(picture, tk::Image::imageNamed(kBandImage),
                                tk::Image::imageNamed(kMaskImage));
}

tk::ImagePtr composeAppIcon(const tk::ImagePtr& picture, const tk::ImagePtr& overlay) {
    const tk::Rect crop = picture ? squareCrop(picture->size()) : tk::Rect{};
    tk::ImagePtr canvas = tk::Image::initWithSize(kIconSize);

    canvas->lockFocus();
    tk::GraphicsContext::currentContext()->setImageInterpolation(tk::ImageInterpolationHigh);
    tk::BezierPath circle =
        tk::BezierPath::bezierPathWithRoundedRect(kIconRect, kIconRadius, kIconRadius);
    circle.setWindingRule(tk::EvenOddWindingRule);
    // Has to precede both draws, since a clip affects only what is drawn after it.
    circle.addClip();
    if (picture)
        picture->drawInRect(kIconRect, crop, tk::CompositingOperationSourceOver, 1.0);
    if (overlay)
        overlay->drawInRect(kIconRect, tk::ZeroRect, tk::CompositingOperationSourceOver, 1.0);
    canvas->unlockFocus();
    return canvas;
}

tk::ImagePtr composeAppIcon(const tk::ImagePtr& picture) {
    return composeAppIcon(picture, tk::Image::imageNamed(kIconOverlayImage));
}

}  // namespace lumo
