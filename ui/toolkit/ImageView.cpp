/*
 * Draws an image centred in a view. The target rectangle is worked out from the current bounds at
 * each draw, so no stored layout has to follow a resize.
 */
#include "ui/toolkit/ImageView.hpp"

#include <algorithm>

#include <QMouseEvent>

namespace lumo::tk {

ImageView::ImageView(const Rect& frame) : View(frame) {
    setAccessibilityRole(AccessibilityRole::Image);
}

void ImageView::setImage(ImagePtr image) {
    image_ = std::move(image);
    setNeedsDisplay(true);
}

Rect ImageView::imageRect() const {
    if (!image_) {
        return {};
    }
    const Rect b = bounds();
    const Size s = image_->size();
    if (s.width <= 0 || s.height <= 0) {
        return {};
    }
    double scale = 1.0;
    if (s.width > b.width || s.height > b.height) {
        // The smaller ratio fits both sides: 400 by 200 in a 100 by 100 view gives min(0.25, 0.5)
        // = 0.25, hence 100 by 50 at (0, 25).
        scale = std::min(b.width / s.width, b.height / s.height);
    }
    const double w = s.width * scale;
    const double h = s.height * scale;
    return {(b.width - w) / 2, (b.height - h) / 2, w, h};
}

void ImageView::drawRect(const Rect&) {
    if (image_) {
        image_->drawInRect(imageRect());
    }
}

}  // namespace lumo::tk
