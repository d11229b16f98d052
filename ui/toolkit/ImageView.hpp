#pragma once

#include <memory>

#include "ui/toolkit/Image.hpp"
#include "ui/toolkit/View.hpp"

namespace lumo::tk {

// Shows an image centred, scaled down proportionally when it is larger than the view and
// never scaled up. Mouse events travel on to its superview.
class ImageView : public View {
  public:
    explicit ImageView(const Rect& frame = {});

    void setImage(ImagePtr image);
    ImagePtr image() const { return image_; }

    void drawRect(const Rect& dirtyRect) override;

    // Where the image lands in the view's coordinates.
    Rect imageRect() const;

  private:
    ImagePtr image_;
};

using ImageViewPtr = std::shared_ptr<ImageView>;

}  // namespace lumo::tk
