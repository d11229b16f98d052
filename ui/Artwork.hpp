#pragma once

#include "ui/toolkit/Image.hpp"

namespace lumo {

// The largest centred square of a picture of that size, as the source rectangle the
// artwork takes from it. A square picture is taken whole; an odd difference of sides
// gives a half-point offset, which is kept.
tk::Rect squareCrop(tk::Size size);

// The background canvas, 400 x 413: the picture's square crop fills the upper 400 x 400,
// the band lies across y 110 to 242, and the mask layer, a 400 x 260 blank image that
// shows the mask pattern, is stretched over (0, 0, 400, 600) last. An absent picture or an
// absent layer image draws nothing in its place.
tk::ImagePtr composeAppBackground(const tk::ImagePtr& picture, const tk::ImagePtr& band,
                                  const tk::ImagePtr& maskPattern);
// The same with the band "imageCover.png" and the pattern "mask.png", loaded anew.
tk::ImagePtr composeAppBackground(const tk::ImagePtr& picture);

// The icon, 400 x 400: the picture's square crop and then the overlay, both inside the
// circle that touches all four edges, drawn with high-quality interpolation.
tk::ImagePtr composeAppIcon(const tk::ImagePtr& picture, const tk::ImagePtr& overlay);
// The same with the overlay "music.png", loaded anew.
tk::ImagePtr composeAppIcon(const tk::ImagePtr& picture);

}  // namespace lumo
