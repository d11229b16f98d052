/*
 * Pauses the radio after a chosen number of minutes or at the end of a song, turning the volume
 * down first. choose() arms it; minutes are counted by a repeating timer, while the song's end is
 * noticed through songTime() and songChanged(). Both ways lead to startFade(), and fadeStep() ends
 * the fade with the pause. The countdown and the fade share one timer handle, so the first is
 * cancelled before the second starts.
 */
#include "app/SleepTimer.hpp"

#include <algorithm>
#include <utility>

#include "app/AppActions.hpp"
#include "foundation/Timings.hpp"

namespace lumo {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr milliseconds kSecond{1000};
constexpr const char* kEntryTitle = "定时关闭";
constexpr const char* kAtSongEndTitle = "播完这首";
constexpr const char* kCancelTitle = "取消";
constexpr const char* kCancelledText = "已取消定时关闭";
constexpr const char* kAtSongEndText = "播完这首后停止播放";
constexpr const char* kFadingText = "定时关闭：正在停止播放";

std::string minutesText(int minutes) {
    return std::to_string(minutes) + " 分钟";
}

// Whole minutes, rounded up: "还剩 15 分钟" for anything above 14 minutes.
std::string leftText(milliseconds left) {
    // Exactly 14 minutes are 840,000 ms and give 14; one millisecond more reaches 900,000 after
    // the addition and gives 15.
    const auto minutes = (left.count() + 59'999) / 60'000;
    return "还剩 " + std::to_string(minutes) + " 分钟";
}

}  // namespace

// The timer's callbacks capture this object and must not run after it.
SleepTimer::~SleepTimer() {
    if (timers_)
        timers_->cancel(timer_);
}

void SleepTimer::layOut(tk::Menu* menu, tk::MenuItem* entry) {
    menu_ = menu;
    entry_ = entry;
    if (menu_) {
        auto add = [&](const std::string& title, int tag) {
            auto item = std::make_shared<tk::MenuItem>(title, std::string(action::SleepTimer));
            // The tag is the choice itself, a number of minutes or one of the two special values,
            // so those must differ from every entry of kMinuteChoices.
            item->setTag(tag);
            item->setCheckable(tag != kCancel);
            menu_->addItem(item);
            items_.push_back(std::move(item));
        };
        for (const int minutes : kMinuteChoices)
            add(minutesText(minutes), minutes);
        add(kAtSongEndTitle, kAtSongEnd);
        menu_->addItem(tk::MenuItem::separatorItem());
        add(kCancelTitle, kCancel);
    }
    showInMenu();
}

void SleepTimer::choose(int choice, const SongPtr& playing,
                        const std::shared_ptr<Scheduler>& timers) {
    // Asked before stop(), which switches the state off.
    const bool wasArmed = isArmed();
    // Comes before timers_ is replaced, so that a running timer is cancelled on the scheduler that
    // started it.
    stop(true);
    timers_ = timers;
    if (choice == kCancel || !timers_) {
        if (wasArmed)
            tell_(kCancelledText);
        showInMenu();
        return;
    }
    choice_ = choice;
    if (choice == kAtSongEnd) {
        state_ = State::songEnd;
        song_ = playing;
        tell_(kAtSongEndText);
    } else {
        state_ = State::counting;
        left_ = std::chrono::minutes(choice);
        // If the fade took 30 seconds, a choice of 15 minutes would begin fading after 14 minutes
        // 30, so that silence falls when the time is up.
        timer_ = timers_->startTimer(kSecond, true, [this] {
            left_ -= kSecond;
            // The fade ends as the time is up.
            if (left_ <= timing::kSleepFade)
                startFade(std::max(left_, milliseconds(0)));
            else
                showInMenu();
        });
        tell_(std::string(kEntryTitle) + "：" + leftText(left_));
    }
    showInMenu();
}

void SleepTimer::songTime(const SongPtr& song, std::optional<int64_t> time,
                          std::optional<int64_t> duration) {
    if (state_ != State::songEnd || song != song_ || !time || !duration)
        return;
    // At 195 of 200 seconds, 5 are left. A position past the end gives a negative rest, which
    // becomes 0 and pauses at once. Once fading, the state test above turns further calls away.
    const milliseconds left = seconds(*duration - *time);
    if (left <= timing::kSleepFade)
        startFade(std::max(left, milliseconds(0)));
}

void SleepTimer::songChanged(const SongPtr& song) {
    // song_ is set only by the choice of a song's end. A fade that came from minutes has none and
    // runs on across a change of song.
    const bool songWasChosen = state_ == State::songEnd || (state_ == State::fading && song_);
    if (!songWasChosen || song == song_)
        return;
    // The song it was for has ended, faded or not: the radio pauses at the next one's start.
    stop(false);
    // The volume comes back only after the pause, so that the new song is not heard at full volume
    // in between.
    pause_();
    setFade_(1.0);
    showInMenu();
}

void SleepTimer::listenerActed() {
    // Only a fade under way is called off; a countdown or a wait for the song's end goes on.
    if (state_ == State::fading) {
        stop(true);
        showInMenu();
    }
}

std::optional<seconds> SleepTimer::left() const {
    if (state_ != State::counting)
        return std::nullopt;
    return std::chrono::ceil<seconds>(left_);
}

void SleepTimer::startFade(milliseconds length) {
    if (timers_)
        timers_->cancel(timer_);
    state_ = State::fading;
    fadeLength_ = length;
    faded_ = milliseconds(0);
    tell_(kFadingText);
    showInMenu();
    // With no time to fade, the step is taken directly and goes straight to the pause.
    if (length <= milliseconds(0)) {
        fadeStep();
        return;
    }
    timer_ = timers_->startTimer(timing::kSleepFadeStep, true, [this] { fadeStep(); });
}

void SleepTimer::fadeStep() {
    // The volume falls in a straight line: with steps of 100 ms and a length of 400 ms it goes
    // 0.75, 0.5, 0.25, and the fourth step pauses.
    faded_ += timing::kSleepFadeStep;
    if (fadeLength_ > milliseconds(0) && faded_ < fadeLength_) {
        setFade_(1.0 - static_cast<double>(faded_.count()) / fadeLength_.count());
        return;
    }
    setFade_(0.0);
    // The state is off before pause_ runs, so a call that comes back into this class while pausing
    // finds no fade to cancel.
    stop(false);
    pause_();
    // Paused, the radio is at its own volume again for when it plays on.
    setFade_(1.0);
    showInMenu();
}

// Pass true when the radio plays on and needs its volume back at once, false when the caller
// pauses first and restores the volume afterwards.
void SleepTimer::stop(bool restoreVolume) {
    const bool wasFading = state_ == State::fading;
    if (timers_)
        timers_->cancel(timer_);
    state_ = State::off;
    choice_ = kCancel;
    song_.reset();
    if (wasFading && restoreVolume)
        setFade_(1.0);
}

void SleepTimer::showInMenu() {
    // choice_ lasts through the fade, so the chosen entry stays ticked until stop() clears it,
    // although the title then shows no time.
    for (const auto& item : items_)
        if (item->tag() != kCancel)
            item->setState(isArmed() && item->tag() == choice_ ? 1 : 0);
    for (const auto& item : items_)
        if (item->tag() == kCancel)
            item->setEnabled(isArmed());
    if (!entry_)
        return;
    std::string title = kEntryTitle;
    if (state_ == State::counting)
        title += "（" + leftText(left_) + "）";
    else if (state_ == State::songEnd)
        title += "（" + std::string(kAtSongEndTitle) + "）";
    entry_->setTitle(title);
}

}  // namespace lumo
