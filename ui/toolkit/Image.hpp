#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QImage>

#include "ui/toolkit/Color.hpp"
#include "ui/toolkit/Geometry.hpp"

class QPainter;

namespace lumo::tk {

class GraphicsContext;

enum CompositingOperation : int {
    CompositingOperationClear = 0,
    CompositingOperationCopy = 1,
    CompositingOperationSourceOver = 2,
};

// A bitmap with a drawing size in points. Images are shared by pointer (absent is null);
// every call of imageNamed hands out an Image of its own, so one caller's setSize does
// not change another's.
class Image {
  public:
    Image() = default;
    explicit Image(QImage bitmap);
    ~Image();

    // The named image from the compiled-in resources (":/resources/<name>", registered by
    // lumo::initResources); "name@2x.png" is preferred on a screen with a ratio above 1.
    static ImagePtr imageNamed(const std::string& name);
    // A blank, transparent image of that drawing size.
    static ImagePtr initWithSize(Size size);
    // Decodes bytes with a bounded allocation; null when they are not an image.
    static ImagePtr imageWithData(const std::string& bytes);

    Size size() const { return size_; }
    void setSize(Size size) { size_ = size; }
    bool isValid() const { return !bitmap_.isNull() || backgroundColor_.has_value(); }

    // Drawing between lockFocus and unlockFocus goes into the image, in its own y-up
    // coordinates of drawing size.
    void lockFocus();
    void unlockFocus();

    // Draws the part `fromRect` (in the image's own y-up coordinates; the zero rectangle
    // means the whole image) scaled into `rect` of the current graphics context.
    void drawInRect(const Rect& rect, const Rect& fromRect, int operation, double fraction);
    void drawInRect(const Rect& rect);

    // A blank image that has a background colour shows that colour (a pattern colour
    // tiles from the image's bottom-left corner) beneath whatever is drawn into it.
    void setBackgroundColor(const Color& color);
    std::optional<Color> backgroundColor() const { return backgroundColor_; }

    // The image as a bitmap of its drawing size times `scale`, background included.
    QImage renderedBitmap(double scale = 1.0) const;
    // The stored bitmap, without any background colour.
    const QImage& bitmap() const { return bitmap_; }

    struct NamedImage;  // the pixels of a named image, shared while any image of it lives

  private:
    void ensureBitmap(double scale);

    QImage bitmap_;
    std::shared_ptr<const NamedImage> named_;
    Size size_;
    std::optional<Color> backgroundColor_;
    std::unique_ptr<QPainter> focusPainter_;
    std::unique_ptr<GraphicsContext> focusContext_;
};

}  // namespace lumo::tk
