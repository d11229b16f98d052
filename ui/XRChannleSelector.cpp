/*
 * Turns clicks into play or pause and scroll gestures into a choice of channel, with one text band
 * across the middle for feedback. Three uses share that band: channel names during a gesture, then
 * brief messages, then a resting text while the pointer stays; inGesture_, briefTimer_ and
 * resting_ decide which one may write. Scrolling moves only channelIndex_, and the end of the
 * gesture passes it on as currentindex_.
 */
#include "ui/XRChannleSelector.hpp"

#include <algorithm>
#include <utility>

#include "foundation/TextForm.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/Color.hpp"
#include "ui/toolkit/Font.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo {

using tk::Color;
using tk::Font;

XRChannleSelector::XRChannleSelector(const tk::Rect& frame) : tk::View(frame) {
    const double w = frame.width;
    const double h = frame.height;
    // The band is 40 high and centred: in a view 400 high it covers y 180 to 220. It is shown and
    // hidden through its alpha value, starting at 0.
    middleChannelHolder_ = std::make_shared<tk::TextField>(tk::Rect{0, h * 0.5 - 20, w, 40});
    middleChannelHolder_->setFont(Font::fontWithName("Heiti SC", 40));
    middleChannelHolder_->setTextColor(Color::colorWithCalibratedRed(1.0, 1.0, 1.0, 0.9));
    middleChannelHolder_->setAlignment(tk::CenterTextAlignment);
    middleChannelHolder_->setBezeled(false);
    middleChannelHolder_->setBackgroundColor(Color::colorWithCalibratedRed(0, 0, 0, 0.3));
    middleChannelHolder_->setDrawsBackground(true);
    middleChannelHolder_->setEditable(false);
    middleChannelHolder_->setSelectable(false);
    middleChannelHolder_->setAlphaValue(0.0);
    addSubview(middleChannelHolder_);
    channelIndex_ = 0;
    // Empty means no channel chosen yet, which differs from 0, the first channel.
    currentindex_.reset();
    setAcceptsTouchEvents(true);
    setAccessibilityRole(tk::AccessibilityRole::Button);
    // Reached with Tab like the window's buttons, and pressed with Space or Return.
    setAcceptsFirstResponder(true);
    setTracksPointer(true);
}

void XRChannleSelector::setIsPlaying(std::optional<int32_t> isPlaying) {
    setValueForKey(isPlaying_, isPlaying, kIsPlayingKey);
}

namespace {
// An event without a window gives (0, 0), so a press and a release that both lack one compare as
// unmoved.
tk::Point windowOrigin(const tk::Event& event) {
    if (tk::Window* window = event.window()) {
        return window->frame().origin();
    }
    return {0, 0};
}
}  // namespace

void XRChannleSelector::mouseDown(const tk::Event& event) {
    windowsPos_ = windowOrigin(event);
}

// A window that moved between press and release was dragged, not clicked: from (100, 200) to (130,
// 200) nothing flips. The pointer's own movement is not looked at.
void XRChannleSelector::mouseUp(const tk::Event& event) {
    const tk::Point pos = windowOrigin(event);
    if (pos.x != windowsPos_.x || pos.y != windowsPos_.y) {
        return;
    }
    flipIsPlaying();
}

bool XRChannleSelector::accessibilityPerformPress() {
    flipIsPlaying();
    return true;
}

// An empty state counts as 0, so the first flip gives 1; after that 1 gives 0 and any other value
// gives 1.
void XRChannleSelector::flipIsPlaying() {
    const int32_t v = isPlaying_.value_or(0);
    setIsPlaying(v == 1 ? 0 : 1);
}

// Both timer callbacks capture this, so they must not fire once the view is gone.
XRChannleSelector::~XRChannleSelector() {
    const std::shared_ptr<Scheduler>& timers = tk::Application::sharedApplication()->scheduler();
    timers->cancel(briefTimer_);
    timers->cancel(restTimer_);
}

void XRChannleSelector::setRestingText(const std::string& text) {
    restingText_ = text;
    if (resting_)
        showRestingBand();
}

// Cancelling first keeps a single rest timer running. The pointer counts as resting only when
// kRestAfter has passed without an exit.
void XRChannleSelector::mouseEntered(const tk::Event&) {
    const std::shared_ptr<Scheduler>& timers = tk::Application::sharedApplication()->scheduler();
    timers->cancel(restTimer_);
    restTimer_ = timers->startTimer(kRestAfter, false, [this] {
        restTimer_ = 0;
        resting_ = true;
        showRestingBand();
    });
}

void XRChannleSelector::mouseExited(const tk::Event&) {
    tk::Application::sharedApplication()->scheduler()->cancel(restTimer_);
    // A pointer that left before the rest timer fired has shown nothing, so the band is left
    // alone.
    if (std::exchange(resting_, false))
        showRestingBand();
}

void XRChannleSelector::showRestingBand() {
    if (inGesture_ || briefTimer_)
        return;
    if (resting_ && !restingText_.empty()) {
        middleChannelHolder_->setStringValue(restingText_);
        middleChannelHolder_->setAlphaValue(1.0);
    } else {
        middleChannelHolder_->setAlphaValue(0.0);
    }
}

void XRChannleSelector::showBriefly(const std::string& text) {
    const std::shared_ptr<Scheduler>& timers = tk::Application::sharedApplication()->scheduler();
    // Without this, the timer of an earlier message would cut the new one short.
    timers->cancel(briefTimer_);
    // During a gesture the band belongs to the channel names, so the message is dropped and
    // onBriefText is not called.
    if (inGesture_)
        return;
    if (onBriefText)
        onBriefText(text);
    middleChannelHolder_->setStringValue(text);
    middleChannelHolder_->setAlphaValue(1.0);
    briefTimer_ = timers->startTimer(kBriefly, false, [this] {
        // Must be cleared first: showRestingBand returns early while briefTimer_ is set, and the
        // message would stay up.
        briefTimer_ = 0;
        showRestingBand();
    });
}

// The flag is set even without a channel list, so resting and brief texts hold off until the
// gesture ends.
void XRChannleSelector::beginGestureWithEvent(const tk::Event&) {
    inGesture_ = true;
    if (selection_) {
        middleChannelHolder_->setAlphaValue(1.0);
    }
}

void XRChannleSelector::scrollWheel(const tk::Event& event) {
    // Without a channel list there is no name to show and nothing to move through.
    if (!selection_) {
        return;
    }
    const double deltaY = event.deltaY();
    // Signed, so that count - 1 is -1 for an empty list and the first test fails; an unsigned size
    // would wrap round. Each event moves one step at most, whatever its delta, and stops at either
    // end.
    const auto count = static_cast<int64_t>(selection_->size());
    if (deltaY > 0 && channelIndex_ < count - 1) {
        channelIndex_ += 1;
    } else if (deltaY < 0 && channelIndex_ > 0) {
        channelIndex_ -= 1;
    }
    showNameOfChannelAtIndex();
}

void XRChannleSelector::setChannelIndex(int64_t index) {
    const auto count = selection_ ? static_cast<int64_t>(selection_->size()) : 0;
    // With 5 channels, 9 becomes 4 and -1 becomes 0. The count is tested first because std::clamp
    // needs its lower bound not to exceed the upper.
    channelIndex_ = count > 0 ? std::clamp<int64_t>(index, 0, count - 1) : 0;
    showNameOfChannelAtIndex();
}

void XRChannleSelector::showNameOfChannelAtIndex() {
    // An empty list has no entry to name.
    if (!selection_ || channelIndex_ < 0 ||
        channelIndex_ >= static_cast<int64_t>(selection_->size())) {
        return;
    }
    const ChannelPtr& channel = (*selection_)[static_cast<std::size_t>(channelIndex_)];
    middleChannelHolder_->setStringValue(channel ? textForm(channel->name()) : std::string());
}

void XRChannleSelector::endGestureWithEvent(const tk::Event&) {
    // Cleared before the new index is passed on, since showBriefly drops its text while a gesture
    // is on; the band is hidden before that too, so as not to blank such a text.
    inGesture_ = false;
    middleChannelHolder_->setAlphaValue(0.0);
    if (!selection_) {
        return;
    }
    setValueForKey(currentindex_, std::optional<int64_t>(channelIndex_), kCurrentIndexKey);
    // Unless the change shows the new channel for a moment, the resting name comes back.
    showRestingBand();
}

}  // namespace lumo
