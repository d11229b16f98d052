#include "app/WindowArtwork.hpp"

#include <utility>

#include "ui/Artwork.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/Color.hpp"

namespace lumo {

namespace {

constexpr const char* kDefaultBackgroundImage = "bgimage.png";

}  // namespace

void WindowArtwork::UpdateAppBackground(const tk::ImagePtr& picture) {
    showBackground(composeAppBackground(picture));
}

void WindowArtwork::ShowDefaultBackground() {
    // The picture is not kept: only the canvas composed from it is.
    if (!defaultBackground_)
        defaultBackground_ = composeAppBackground(tk::Image::imageNamed(kDefaultBackgroundImage));
    showBackground(defaultBackground_);
}

void WindowArtwork::showBackground(tk::ImagePtr canvas) {
    tk::Window* window = outlets_.window;
    if (!window)
        return;
    // The same canvas again changes nothing on screen; the window is not painted anew.
    if (window->backgroundColor().patternImage() == canvas)
        return;
    window->setBackgroundColor(tk::Color::colorWithPatternImage(std::move(canvas)));
}

void WindowArtwork::UpdateAppIcon(const tk::ImagePtr& picture) {
    tk::Application::sharedApplication()->setApplicationIconImage(composeAppIcon(picture));
}

WindowArtwork::Composed WindowArtwork::compose(const tk::ImagePtr& picture) {
    return {picture ? composeAppBackground(picture) : nullptr, composeAppIcon(picture)};
}

void WindowArtwork::show(Composed composed) {
    if (composed.background)
        showBackground(std::move(composed.background));
    tk::Application::sharedApplication()->setApplicationIconImage(std::move(composed.icon));
}

}  // namespace lumo
