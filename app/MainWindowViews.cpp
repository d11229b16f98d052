/*
 * Builds the main window's fixed layout from constant frames, image names and action names, and
 * hands back the views that change later. layOutMainWindow() places the window, makes the labels
 * and buttons through makeLabel() and makeImageButton(), names the views for tooltips and screen
 * readers, and last adds them to the content view in stacking order. Frames are in points with y
 * growing upwards. Nothing is kept here between calls.
 */
#include "app/MainWindowViews.hpp"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "app/AppActions.hpp"
#include "app/AppIdentity.hpp"
#include "ui/toolkit/Color.hpp"
#include "ui/toolkit/Font.hpp"
#include "ui/toolkit/Screen.hpp"

namespace lumo {

namespace {

// The main window, then its views in the order they are added; each later view lies
// over the earlier ones.
constexpr tk::Size kWindowSize = identity::kWindowSize;
constexpr double kWindowCentreDrop = 80;  // below the screen's middle, before the height
// Until a song plays the window carries the application's name; then its title, which
// screen readers read as its name too, follows the song.
constexpr const char* kWindowTitle = identity::kName;

constexpr tk::Rect kPlayButtonFrame{164, 120, 76, 76};
constexpr const char* kPlayButtonImage = "pausebutton.png";
// Spans y 32 to 282 and so lies under the title, the artist and the buttons as well. That is why
// the focus ring starts 52 into it: at y 84 of the window, just above the artist line, which ends
// at 80.
constexpr tk::Rect kChannelSelectorFrame{0, 32, 400, 250};
// Its focus ring, in its own coordinates: over the cover above the song's texts and buttons,
// inside the window's top edge.
constexpr tk::Rect kChannelSelectorFocusRing{4, 52, 392, 172};
constexpr tk::Rect kRateButtonFrame{255, 36, 22, 22};
constexpr std::string_view kRateAction = action::RateSong;
constexpr tk::Rect kNextButtonFrame{310, 36, 22, 22};
constexpr const char* kNextButtonImage = "playNextButton.png";
constexpr std::string_view kNextAction = action::Next;
constexpr tk::Rect kBanButtonFrame{365, 36, 22, 20};
constexpr const char* kBanButtonImage = "neverPlayTheSongButton.png";
constexpr std::string_view kBanAction = action::ByeSong;
constexpr tk::Size kButtonImageSize{22, 22};

// What differs between the labels; makeLabel() sets what they share.
struct LabelStyle {
    tk::Rect frame;
    double fontSize;
    bool truncatesAtTail;
    const char* text;
};
// Artist and title both end at x 240, short of the rate button at 255, so a longer text is cut
// there.
constexpr LabelStyle kArtistLabel{{10, 62, 230, 18}, 14, true, ""};
constexpr LabelStyle kTitleLabel{{10, 32, 230, 26}, 22, true, ""};
constexpr LabelStyle kCurrentTimeLabel{{12, 8, 50, 18}, 10, false, "00:00"};
constexpr LabelStyle kTotalTimeLabel{{362, 8, 50, 18}, 10, false, "00:00"};
constexpr const char* kLabelFontName = "Heiti SC";

constexpr tk::Rect kProgressBarFrame{42, 16, 318, 6};
constexpr double kProgressBarAlpha = 0.6;
constexpr const char* kProgressBarAccessibilityLabel = "播放进度";

// Strips a text field down to a plain white label: no border, no background, no typing or
// selecting.
tk::TextFieldPtr makeLabel(const LabelStyle& style) {
    auto label = tk::View::initWithFrame<tk::TextField>(style.frame);
    label->setBezeled(false);
    label->setDrawsBackground(false);
    label->setEditable(false);
    label->setSelectable(false);
    label->setFont(tk::Font::fontWithName(kLabelFontName, style.fontSize));
    label->setTextColor(tk::Color::colorWithCalibratedRed(1, 1, 1, 1));
    // A text cut short shows whole in a tooltip; screen readers read it whole anyway.
    if (style.truncatesAtTail) {
        label->cell()->setLineBreakMode(tk::LineBreakByTruncatingTail);
        label->setAllowsExpansionToolTips(true);
    }
    label->setStringValue(style.text);
    return label;
}

// The action is kept as a name, the same one actionTitle() looks up. A null image is passed on as
// it is.
tk::ButtonPtr makeImageButton(const tk::Rect& frame, tk::ImagePtr image, std::string_view action) {
    auto button = tk::View::initWithFrame<tk::Button>(frame);
    button->setBordered(false);
    button->cell()->setHighlightsBy(tk::ContentsCellMask);
    button->setImage(std::move(image));
    button->setAction(std::string(action));
    return button;
}

}  // namespace

// Gives null when the name finds no image.
tk::ImagePtr namedImageOfSize(const char* name, tk::Size size) {
    tk::ImagePtr image = tk::Image::imageNamed(name);
    if (image)
        image->setSize(size);
    return image;
}

void nameView(tk::View& view, const std::string& title) {
    view.setToolTip(title);
    view.setAccessibilityLabel(title);
}

// A name missing from the table gives an empty title rather than an error.
std::string actionTitle(std::string_view name) {
    const AppAction* entry = findAppAction(name);
    return entry ? std::string(entry->title) : std::string();
}

std::optional<tk::Rect> toolkitMainScreenFrame() {
    if (auto screen = tk::Screen::mainScreen())
        return screen->frame();
    return std::nullopt;
}

// Only the screen's width and height count. The y origin does not depend on the window's height: a
// screen 1080 high gives 540 - 80 = 460, one 767 high 303.5, truncated to 303. Without a screen it
// is -80.
tk::Rect MainWindowFrame(const std::optional<tk::Rect>& screenFrame) {
    const tk::Rect screen = screenFrame.value_or(tk::Rect{});
    const double x = std::trunc(screen.width * 0.5 - kWindowSize.width * 0.5);
    const double y = std::trunc(screen.height * 0.5 - kWindowCentreDrop);
    return {x, y, kWindowSize.width, kWindowSize.height};
}

MainWindowViews layOutMainWindow(tk::Window* window, const std::optional<tk::Rect>& screenFrame,
                                 tk::ImagePtr rateButtonImage) {
    if (window) {
        window->setFrame(MainWindowFrame(screenFrame), true);
        window->setTitle(kWindowTitle);
    }

    MainWindowViews views;
    views.playButtonView = tk::View::initWithFrame<tk::ImageView>(kPlayButtonFrame);
    views.playButtonView->setImage(tk::Image::imageNamed(kPlayButtonImage));
    views.playButtonView->setHidden(true);
    views.channleSelector = tk::View::initWithFrame<XRChannleSelector>(kChannelSelectorFrame);
    views.channleSelector->setFocusRingRect(kChannelSelectorFocusRing);
    views.rateSongButton =
        makeImageButton(kRateButtonFrame, std::move(rateButtonImage), kRateAction);
    // Without a window nothing holds this and the ban button, and they are gone on return.
    auto nextButton = makeImageButton(
        kNextButtonFrame, namedImageOfSize(kNextButtonImage, kButtonImageSize), kNextAction);
    auto banButton = makeImageButton(
        kBanButtonFrame, namedImageOfSize(kBanButtonImage, kButtonImageSize), kBanAction);
    views.songArtist = makeLabel(kArtistLabel);
    views.songTitle = makeLabel(kTitleLabel);
    views.songCurrentPlayTime = makeLabel(kCurrentTimeLabel);
    views.songTotleTime = makeLabel(kTotalTimeLabel);
    views.progressBar = tk::View::initWithFrame<XRProgressBar>(kProgressBarFrame);
    views.progressBar->setAlphaValue(kProgressBarAlpha);
    views.progressBar->setAccessibilityLabel(kProgressBarAccessibilityLabel);
    // The window starts as a playing one looks, with the pause image hidden.
    nameView(*views.channleSelector, kWhilePlayingText);
    // Title and action come from the same constant, so the tooltip cannot drift from what the
    // button asks for.
    nameView(*views.rateSongButton, actionTitle(kRateAction));
    nameView(*nextButton, actionTitle(kNextAction));
    nameView(*banButton, actionTitle(kBanAction));

    if (window) {
        tk::View* content = window->contentView();
        // The order decides what covers what: the selector's frame takes in the buttons, title and
        // artist, so it has to go in before them, or it would lie on top. The loop variable is a
        // copy, so moving it leaves the returned shares intact.
        for (tk::ViewPtr view : std::initializer_list<tk::ViewPtr>{
                 views.playButtonView, views.channleSelector, views.rateSongButton, nextButton,
                 banButton, views.songArtist, views.songTitle, views.songCurrentPlayTime,
                 views.songTotleTime, views.progressBar}) {
            content->addSubview(std::move(view));
        }
    }
    return views;
}

}  // namespace lumo
