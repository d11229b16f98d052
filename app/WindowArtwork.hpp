#pragma once

#include "app/ControllerOutlets.hpp"
#include "ui/toolkit/Image.hpp"

namespace lumo {

// The window's background and the application's icon, composed from a song's cover.
class WindowArtwork {
  public:
    explicit WindowArtwork(const ControllerOutlets& outlets) : outlets_(outlets) {}

    // The window's background: the pattern of a canvas composed from the picture (which
    // may be absent).
    void UpdateAppBackground(const tk::ImagePtr& picture);
    // The window's background composed from the default picture.
    void ShowDefaultBackground();
    // The application's icon: a round canvas composed from the picture (may be absent).
    void UpdateAppIcon(const tk::ImagePtr& picture);

    // A cover's background and icon composed ahead, so that a song change only shows them.
    struct Composed {
        tk::ImagePtr background;  // none without a cover: the default one stays
        tk::ImagePtr icon;
    };
    static Composed compose(const tk::ImagePtr& picture);
    void show(Composed composed);

  private:
    void showBackground(tk::ImagePtr canvas);

    const ControllerOutlets& outlets_;
    // The default background, composed once: every song change shows it until the song's
    // cover has come.
    tk::ImagePtr defaultBackground_;
};

}  // namespace lumo
