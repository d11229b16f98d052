#include "app/AppDelegate.hpp"
#include "ui/Artwork.hpp"
#include "ui/toolkit/Color.hpp"

namespace lumo {

void AppDelegate::UpdateAppBackground(const tk::ImagePtr& picture) {
    tk::ImagePtr canvas = composeAppBackground(picture);
    if (window_)
        window_->setBackgroundColor(tk::Color::colorWithPatternImage(std::move(canvas)));
}

void AppDelegate::UpdateAppIcon(const tk::ImagePtr& picture) {
    tk::Application::sharedApplication()->setApplicationIconImage(composeAppIcon(picture));
}

}  // namespace lumo
