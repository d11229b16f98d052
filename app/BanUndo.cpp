/*
 * Keeps a ban open to being undone while one timer runs, and shows that state in the band and the
 * menu entry. banned() starts the timer; after that either it fires and report_ runs, or undo()
 * cancels it and takeBack_ runs. Both ways pass through end(), which hides the band and disables
 * the entry.
 */
#include "app/BanUndo.hpp"

#include <utility>

#include "app/AppActions.hpp"
#include "app/MainWindowViews.hpp"
#include "foundation/TextForm.hpp"
#include "foundation/Timings.hpp"

namespace lumo {

namespace {

// Along the top of the cover, over every other view.
constexpr tk::Rect kBandFrame{0, 226, 400, 30};
constexpr const char* kBannedBefore = "不再播放《";
constexpr const char* kBannedAfter = "》";

}  // namespace

// The timer's callback holds `this`, so it must not be left to fire after the object is gone.
BanUndo::~BanUndo() {
    if (timers_)
        timers_->cancel(timer_);
}

void BanUndo::layOut(tk::Window* window, tk::MenuItem* menuEntry) {
    band_ = tk::View::initWithFrame<UndoBand>(kBandFrame);
    band_->setButtonTitle(actionTitle(action::UndoBan));
    band_->setAction(std::string(action::UndoBan));
    nameView(*band_->button(), actionTitle(action::UndoBan));
    if (window)
        window->contentView()->addSubview(band_);
    menuEntry_ = menuEntry;
    if (menuEntry_)
        menuEntry_->setEnabled(isHolding());
}

std::string BanUndo::bannedText(const SongPtr& song) {
    return kBannedBefore + (song ? textForm(song->title()) : std::string()) + kBannedAfter;
}

void BanUndo::banned(const SongPtr& song, const std::shared_ptr<Scheduler>& timers) {
    if (timers_)
        timers_->cancel(timer_);
    timers_ = timers;
    if (!timers_)
        return;
    timer_ = timers_->startTimer(timing::kBanUndo, false, [this] {
        // Cleared before report_ runs, so isHolding() is already false by then and an undo()
        // called from the report does nothing.
        timer_ = 0;
        end();
        report_();
    });
    if (band_)
        band_->show(bannedText(song));
    if (menuEntry_)
        menuEntry_->setEnabled(true);
}

bool BanUndo::undo() {
    if (!isHolding())
        return false;
    timers_->cancel(timer_);
    end();
    takeBack_();
    return true;
}

void BanUndo::end() {
    if (band_)
        band_->hide();
    if (menuEntry_)
        menuEntry_->setEnabled(false);
}

}  // namespace lumo
