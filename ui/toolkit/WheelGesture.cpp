/*
 * Turns each wheel event into a vertical distance in lines, then sends it down one of two paths,
 * by whether it carries a phase. On the touchpad path the phases themselves close the gesture; on
 * the wheel path each turn restarts a timer that closes it. Both paths share begun_, so the end
 * handler runs only after a begin.
 */
#include "ui/toolkit/WheelGesture.hpp"

#include <cstdlib>

#include <QWheelEvent>

#include "ui/toolkit/Application.hpp"

namespace lumo::tk {

WheelSample WheelSample::fromQt(const QWheelEvent& event) {
    WheelSample sample;
    sample.angleY = event.angleDelta().y();
    sample.pixelY = event.pixelDelta().y();
    switch (event.phase()) {
        case Qt::ScrollBegin:
            sample.phase = WheelPhase::Began;
            break;
        case Qt::ScrollUpdate:
            sample.phase = WheelPhase::Changed;
            break;
        case Qt::ScrollEnd:
            sample.phase = WheelPhase::Ended;
            break;
        case Qt::ScrollMomentum:
            sample.phase = WheelPhase::Momentum;
            break;
        case Qt::NoScrollPhase:
        default:
            sample.phase = WheelPhase::None;
            break;
    }
    return sample;
}

WheelGesture::WheelGesture(Handlers handlers) : handlers_(std::move(handlers)) {}

// The timer's callback holds `this`, so it must not outlive the object. A gesture still open gets
// no end call here.
WheelGesture::~WheelGesture() {
    stopQuietSpell();
}

void WheelGesture::handle(const WheelSample& sample, bool gestures) {
    // One notch of a mouse wheel is one line, as a line-based deltaY counts it.
    double deltaY = sample.angleY / double(kAngleUnitsPerNotch);
    // The angle wins when both are reported; 25 pixels without an angle make 2.5 lines.
    if (sample.angleY == 0)
        deltaY = sample.pixelY / kPixelsPerLine;
    if (sample.phase == WheelPhase::None) {
        handleWheel(sample, deltaY, gestures);
    } else {
        handleTouchpad(sample, deltaY, gestures);
    }
}

void WheelGesture::handleTouchpad(const WheelSample& sample, double deltaY, bool gestures) {
    const auto phase = [&] {
        switch (sample.phase) {
            case WheelPhase::Began:
                return EventPhase::Began;
            case WheelPhase::Ended:
                return EventPhase::Ended;
            default:
                return EventPhase::Changed;
        }
    }();
    switch (sample.phase) {
        case WheelPhase::Momentum:
            // Coasting after the fingers left would move a choice the user already made.
            return;
        case WheelPhase::Began:
            // Fingers on the touchpad end a mouse wheel's burst that is still resting.
            stopQuietSpell();
            // Closes a wheel burst or a touchpad scroll that never got its end phase. The new
            // gesture's begin waits for the first vertical movement below.
            endGesture();
            touchpadScroll_ = true;
            break;
        default:
            break;
    }
    // The event that ends a scroll may still carry movement, so it is delivered before the gesture
    // closes.
    if (deltaY != 0) {
        if (gestures)
            beginIfNeeded();
        if (handlers_.scroll)
            handlers_.scroll(deltaY, phase);
    }
    if (sample.phase == WheelPhase::Ended) {
        touchpadScroll_ = false;
        endGesture();
    }
}

void WheelGesture::handleWheel(const WheelSample& sample, double deltaY, bool gestures) {
    if (deltaY == 0)
        return;
    // Without gestures nothing is gathered into notches: an angle of 30 scrolls 0.25 lines at
    // once.
    if (!gestures) {
        if (handlers_.scroll)
            handlers_.scroll(deltaY, EventPhase::None);
        return;
    }
    // A part of a notch left by an earlier burst must not count in this one. This comes before
    // beginIfNeeded, which sets begun_.
    if (!begun_)
        notchRemainder_ = 0;
    beginIfNeeded();
    if (sample.angleY != 0) {
        // A high-resolution wheel sends one notch as several small events: a scroll is made
        // for each whole notch, so that a notch is one step as on a plain wheel.
        notchRemainder_ += sample.angleY;
        // Three events of 50 add up to 150: one scroll of 1, with 30 carried over. One event of
        // -240 makes two scrolls of -1.
        while (std::abs(notchRemainder_) >= kAngleUnitsPerNotch) {
            const int sign = notchRemainder_ > 0 ? 1 : -1;
            notchRemainder_ -= sign * kAngleUnitsPerNotch;
            if (handlers_.scroll)
                handlers_.scroll(sign, EventPhase::None);
        }
    } else if (handlers_.scroll) {
        handlers_.scroll(deltaY, EventPhase::None);
    }
    // During a touchpad scroll its end phase closes the gesture; a timer could cut it short.
    if (!touchpadScroll_)
        restartQuietSpell();
}

void WheelGesture::beginIfNeeded() {
    if (begun_)
        return;
    begun_ = true;
    if (handlers_.begin)
        handlers_.begin();
}

void WheelGesture::endGesture() {
    if (!begun_)
        return;
    // Cleared before the handler runs, so that a call back into this object cannot end the same
    // gesture twice.
    begun_ = false;
    if (handlers_.end)
        handlers_.end();
}

void WheelGesture::restartQuietSpell() {
    stopQuietSpell();
    quietScheduler_ = Application::sharedApplication()->scheduler();
    quietTimer_ = quietScheduler_->startTimer(kQuietSpell, false, [this] {
        // This timer has fired, so its id is forgotten and stopQuietSpell will not stop it again.
        quietTimer_ = 0;
        endGesture();
    });
}

void WheelGesture::stopQuietSpell() {
    if (quietScheduler_ && quietTimer_ != 0)
        quietScheduler_->stopTimer(quietTimer_);
    quietTimer_ = 0;
    quietScheduler_.reset();
}

}  // namespace lumo::tk
