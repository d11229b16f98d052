#include "app/AppDelegate.hpp"
#include "ui/Artwork.hpp"
#include "ui/toolkit/Color.hpp"

namespace lumo {

namespace {

constexpr const char* kDefaultBackgroundImage = "bgimage.png";

}  // namespace

void AppDelegate::UpdateAppBackground(const tk::ImagePtr& picture) {
    showBackground(composeAppBackground(picture));
}

void AppDelegate::ShowDefaultBackground() {
    // The picture is not kept: only the canvas composed from it is.
    if (!defaultBackground_)
        defaultBackground_ = composeAppBackground(tk::Image::imageNamed(kDefaultBackgroundImage));
    showBackground(defaultBackground_);
}

void AppDelegate::showBackground(tk::ImagePtr canvas) {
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
