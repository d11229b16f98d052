#include <array>
#include <optional>

#include "app/AppDelegate.hpp"
#include "ui/Artwork.hpp"
#include "ui/toolkit/Color.hpp"

namespace lumo {

namespace {

// The last backgrounds composed, by the picture they were composed from: every song change
// shows the default background until the song's cover comes, and that one is composed once,
// not before every song. The pictures are not kept: a decoded cover goes once composed.
struct ComposedBackground {
    std::optional<tk::Image::ContentsKey> picture;  // absent: composed without a picture
    tk::ImagePtr canvas;
};

tk::ImagePtr composedBackground(const tk::ImagePtr& picture) {
    static std::array<ComposedBackground, 2> recent;
    std::optional<tk::Image::ContentsKey> key;
    if (picture) {
        key = picture->contentsKey();
        // A picture that cannot be named is composed every time.
        if (!key)
            return composeAppBackground(picture);
    }
    for (const ComposedBackground& entry : recent) {
        if (entry.canvas && entry.picture == key)
            return entry.canvas;
    }
    tk::ImagePtr canvas = composeAppBackground(picture);
    recent[1] = std::move(recent[0]);
    recent[0] = {key, canvas};
    return canvas;
}

}  // namespace

void AppDelegate::UpdateAppBackground(const tk::ImagePtr& picture) {
    tk::ImagePtr canvas = composedBackground(picture);
    if (!window_)
        return;
    // The same canvas again changes nothing on screen; the window is not painted anew.
    if (window_->backgroundColor().patternImage() == canvas)
        return;
    window_->setBackgroundColor(tk::Color::colorWithPatternImage(std::move(canvas)));
}

void AppDelegate::UpdateAppIcon(const tk::ImagePtr& picture) {
    tk::Application::sharedApplication()->setApplicationIconImage(composeAppIcon(picture));
}

}  // namespace lumo
