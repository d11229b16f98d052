#include "ui/XRProgressBar.hpp"

#include <algorithm>

#include "foundation/TextForm.hpp"
#include "ui/toolkit/BezierPath.hpp"
#include "ui/toolkit/Color.hpp"

namespace lumo {

using tk::BezierPath;
using tk::Color;

XRProgressBar::XRProgressBar(const tk::Rect& frame) : tk::View(frame) {
    setAccessibilityRole(tk::AccessibilityRole::ProgressIndicator);
    setLenght(100);
    setCurrent(0);
    addObserver(this, kCurrentKey, KeyValueObservingOptionNew | KeyValueObservingOptionOld);
}

XRProgressBar::~XRProgressBar() {
    removeObserver(this);
}

void XRProgressBar::setLenght(int64_t lenght) {
    lenght_ = lenght;
}

void XRProgressBar::setCurrent(int64_t current) {
    setValueForKey(current_, current, kCurrentKey);
}

void XRProgressBar::observeValueForKeyPath(const std::string&, const KeyValueObservable*,
                                           const KeyValueChange&, const std::string&) {
    // Screen readers read the position when they ask for it; told of every second, they
    // would say it again and again over everything else.
    setNeedsDisplay(true);
}

double XRProgressBar::progressEnd(double width, int64_t current, int64_t lenght) {
    const auto span = static_cast<int64_t>(width - 12);
    if (lenght == 0) {
        return 6.0;
    }
    // Whole numbers, truncated toward zero; a product too large for them is taken in a wider
    // type, whose rounding only such values meet.
    int64_t product = 0;
    int64_t quotient = 0;
    if (__builtin_mul_overflow(current, span, &product)) {
        const long double share = static_cast<long double>(current) * span / lenght;
        quotient = share <= 0 ? 0 : share >= span ? span : static_cast<int64_t>(share);
    } else if (lenght == -1) {
        quotient = product == INT64_MIN ? INT64_MAX : -product;
    } else {
        quotient = product / lenght;
    }
    // The line stays inside its track, whatever the share: an elapsed time past the length
    // (a length the service gave too short) ends it at the track's end, and a negative
    // share at its start.
    const int64_t end = std::clamp<int64_t>(quotient, 0, std::max<int64_t>(span, 0));
    return static_cast<double>(end + 6);
}

void XRProgressBar::drawRect(const tk::Rect&) {
    const double width = frame().width;

    BezierPath track = BezierPath::bezierPath();
    Color::colorWithCalibratedRed(0.1, 0.1, 0.1, 1.0).set();
    track.setLineWidth(5.0);
    track.setLineCapStyle(tk::RoundLineCapStyle);
    track.moveToPoint({6, 3});
    track.lineToPoint({width - 6, 3});
    track.stroke();

    const int64_t current = current_;
    const int64_t lenght = lenght_;
    const double end = progressEnd(width, current, lenght);

    BezierPath progress = BezierPath::bezierPath();
    Color::colorWithCalibratedRed(1.0, 1.0, 1.0, 1.0).set();
    progress.setLineWidth(5.0);
    progress.setLineCapStyle(tk::RoundLineCapStyle);
    progress.moveToPoint(convertPoint({6, 3}, this));
    progress.lineToPoint(convertPoint({end, 3}, this));
    progress.stroke();
}

}  // namespace lumo

namespace lumo {

namespace {

// Whole seconds as minutes and seconds, "01:05".
std::string clockText(int64_t seconds) {
    const int64_t minutes = seconds / 60;
    return twoDigits(static_cast<int32_t>(minutes)) + ":" +
           twoDigits(static_cast<int32_t>(seconds - 60 * minutes));
}

}  // namespace

std::optional<tk::AccessibilityRange> XRProgressBar::accessibilityRange() const {
    return tk::AccessibilityRange{double(current_), 0.0, double(lenght_)};
}

std::string XRProgressBar::accessibilityValueDescription() const {
    return clockText(current_) + " / " + clockText(lenght_);
}

}  // namespace lumo
