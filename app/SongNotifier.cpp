/*
 * Holds one song at a time in waiting_ and lets the cover or the timer, whichever comes first,
 * pass it through send() to show_. A song change or switching off empties waiting_, so nothing is
 * sent for the song before.
 */
#include "app/SongNotifier.hpp"

#include <utility>

#include "app/NoticeText.hpp"
#include "foundation/TextForm.hpp"
#include "foundation/Timings.hpp"

namespace lumo {

SongNotifier::SongNotifier(std::function<void(const SongNotice&)> show,
                           std::shared_ptr<Scheduler> timers)
    : show_(std::move(show)), timers_(std::move(timers)) {}

SongNotifier::~SongNotifier() {
    // The timer's callback uses this object, and the shared scheduler can outlive it.
    timers_->cancel(coverTimer_);
}

void SongNotifier::setSwitchedOn(bool on) {
    switchedOn_ = on;
    if (!on) {
        timers_->cancel(coverTimer_);
        waiting_.reset();
    }
}

void SongNotifier::songChanged(const SongPtr& song) {
    timers_->cancel(coverTimer_);
    waiting_.reset();
    if (!switchedOn_ || !song)
        return;
    waiting_ = song;
    coverTimer_ = timers_->startTimer(timing::kCoverForNotice, false, [this] {
        // The timer has fired, so its id no longer names one to cancel.
        coverTimer_ = 0;
        send(nullptr);
    });
}

void SongNotifier::coverArrived(const SongPtr& song, const tk::ImagePtr& cover) {
    if (!waiting_ || song != waiting_)
        return;
    timers_->cancel(coverTimer_);
    send(cover);
}

void SongNotifier::send(const tk::ImagePtr& cover) {
    // Emptied before the checks: a song held back by an active window is dropped, not sent later.
    const SongPtr song = std::exchange(waiting_, nullptr);
    // The active window shows the song itself.
    if (!song || !show_ || (windowIsActive && windowIsActive()))
        return;
    SongNotice notice{NoticeText::of(textForm(song->title())),
                      NoticeText::of(textForm(song->artist())), cover};
    if (notice.title.empty() && notice.artist.empty())
        return;
    show_(notice);
}

}  // namespace lumo
