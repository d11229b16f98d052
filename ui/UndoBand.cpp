/*
 * Builds a translucent black strip with a text on the left and a button on the right, and shows or
 * hides it as a whole. The constructor makes the parts once; show replaces only the text, and
 * nothing here takes the band away again until hide is called.
 */
#include "ui/UndoBand.hpp"

#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/Color.hpp"
#include "ui/toolkit/Font.hpp"

namespace lumo {

namespace {

// The band, then its button at its right end; the text fills what the button leaves.
constexpr double kButtonWidth = 56;
constexpr double kButtonMargin = 4;
constexpr double kTextInset = 10;
constexpr double kFontSize = 13;
constexpr const char* kFontName = "Heiti SC";

}  // namespace

UndoBand::UndoBand(const tk::Rect& frame) : View(frame) {
    const double h = frame.height;
    // For a frame 400 wide the button starts at 400 - 56 - 4 = 340 and the text runs from 10 to
    // 340, so it is 330 wide. The frame must be wider than 70 and higher than 8 to leave room for
    // both.
    const double buttonX = frame.width - kButtonWidth - kButtonMargin;
    // The band's shade behind the text and the button alike.
    auto shade = std::make_shared<tk::TextField>(tk::Rect{0, 0, frame.width, h});
    shade->setBezeled(false);
    shade->setEditable(false);
    shade->setSelectable(false);
    shade->setDrawsBackground(true);
    shade->setBackgroundColor(tk::Color::colorWithCalibratedRed(0, 0, 0, 0.6));
    addSubview(shade);
    label_ = std::make_shared<tk::TextField>(tk::Rect{kTextInset, 0, buttonX - kTextInset, h});
    label_->setBezeled(false);
    label_->setEditable(false);
    label_->setSelectable(false);
    label_->setDrawsBackground(false);
    label_->setTextColor(tk::Color::colorWithCalibratedRed(1, 1, 1, 1));
    label_->setFont(tk::Font::fontWithName(kFontName, kFontSize));
    label_->cell()->setLineBreakMode(tk::LineBreakByTruncatingTail);
    label_->setAllowsExpansionToolTips(true);
    addSubview(label_);
    button_ = std::make_shared<tk::Button>(
        tk::Rect{buttonX, kButtonMargin, kButtonWidth, h - 2 * kButtonMargin});
    button_->setBezelStyle(tk::RoundedBezelStyle);
    addSubview(button_);
    setHidden(true);
}

void UndoBand::show(const std::string& text) {
    label_->setStringValue(text);
    setHidden(false);
}

void UndoBand::hide() {
    setHidden(true);
}

void UndoBand::setButtonTitle(const std::string& title) {
    button_->setTitle(title);
}

// The button, not the band, is passed as the sender. With an empty action nothing is sent.
void UndoBand::mouseUp(const tk::Event&) {
    if (!isHidden() && !button_->action().empty())
        tk::Application::sharedApplication()->sendAction(button_->action(), button_.get());
}

}  // namespace lumo
