/*
 * Stands in for a real player by keeping its state in plain fields and logging the player's
 * commands in one event list that tests read back. Nothing moves by itself: the test sets status
 * and times, then calls fireTick, failCurrentItem, setOutput or advanceToNextItem to reach the
 * handlers the program registered. State is changed before a handler runs, so the handler sees the
 * new state when it queries the player.
 */
#include "tests/support/ScriptedMediaPlayer.hpp"

#include <cmath>
#include <utility>

#include "net/WebAddress.hpp"

namespace lumo {

bool ScriptedMediaPlayer::replaceCurrentItem(const std::string& url) {
    // Logged before the address is checked, so replacedUrls() also lists addresses that made no
    // item.
    events_.push_back({Call::ReplaceItem, url});
    refused_ = false;
    currentTime_ = MediaTime{};
    duration_ = MediaTime{};
    if (!net::isWebAddress(url)) {
        hasItem_ = false;
        url_.clear();
        status_ = MediaPlayerStatusUnknown;
        return false;
    }
    hasItem_ = true;
    url_ = url;
    status_ = statusForNewItems_;
    // The queued address has just become current; left queued, advanceToNextItem would start it a
    // second time.
    if (url == nextUrl_)
        nextUrl_.clear();
    return true;
}

void ScriptedMediaPlayer::removeCurrentItem() {
    events_.push_back({Call::RemoveItem, {}});
    hasItem_ = false;
    url_.clear();
    status_ = MediaPlayerStatusUnknown;
    currentTime_ = MediaTime{};
    duration_ = MediaTime{};
}

void ScriptedMediaPlayer::play() {
    events_.push_back({Call::Play, {}});
    playing_ = true;
}

void ScriptedMediaPlayer::seek(MediaTime time) {
    // Logged even when the seek has no effect, for want of an item or a known time.
    events_.push_back({Call::Seek, {}, 0, time});
    if (hasItem_ && time.isKnown())
        currentTime_ = time;
}

void ScriptedMediaPlayer::pause() {
    events_.push_back({Call::Pause, {}});
    playing_ = false;
}

TimeObserverId ScriptedMediaPlayer::addPeriodicTimeObserver(MediaTime,
                                                            std::function<void(MediaTime)> tick) {
    // Ids count up from 1 and are not reused, so a count in tickCounts_ still belongs to its
    // registration after the observer is removed.
    const TimeObserverId id = nextId_++;
    observers_[id] = std::move(tick);
    tickCounts_[id] = 0;
    events_.push_back({Call::AddObserver, {}, id});
    return id;
}

void ScriptedMediaPlayer::removeTimeObserver(TimeObserverId id) {
    events_.push_back({Call::RemoveObserver, {}, id});
    observers_.erase(id);
}

void ScriptedMediaPlayer::setItemFailedHandler(std::function<void()> handler) {
    itemFailed_ = std::move(handler);
}

void ScriptedMediaPlayer::setNextItem(const std::string& url) {
    events_.push_back({Call::SetNext, url});
    // An empty address leaves nothing queued, and advanceToNextItem then returns false.
    nextUrl_ = url;
}

void ScriptedMediaPlayer::setItemAdvancedHandler(std::function<void(const std::string&)> handler) {
    itemAdvanced_ = std::move(handler);
}

bool ScriptedMediaPlayer::advanceToNextItem(bool tell) {
    if (nextUrl_.empty())
        return false;
    // Emptied before the handler runs, so the handler can queue the following item without it
    // being wiped here.
    url_ = std::exchange(nextUrl_, std::string());
    hasItem_ = true;
    refused_ = false;
    status_ = statusForNewItems_;
    currentTime_ = MediaTime{};
    duration_ = MediaTime{};
    if (tell)
        tellAdvanced();
    return true;
}

void ScriptedMediaPlayer::tellAdvanced() {
    if (itemAdvanced_) {
        // The copy keeps the running function alive if it registers another handler in its own
        // place.
        std::function<void(const std::string&)> handler = itemAdvanced_;
        handler(url_);
    }
}

void ScriptedMediaPlayer::setCurrentSeconds(double s) {
    // Rounds to the nearest millisecond: 1.2346 s becomes 1235 over 1000.
    currentTime_ = MediaTime{std::llround(s * 1000.0), 1000};
}

void ScriptedMediaPlayer::setDurationSeconds(double s) {
    duration_ = MediaTime{std::llround(s * 1000.0), 1000};
}

void ScriptedMediaPlayer::fireTick() {
    // The ids are gathered first because a tick may add or remove observers; one added during the
    // round waits for the next.
    std::vector<TimeObserverId> ids;
    for (const auto& [id, fn] : observers_)
        ids.push_back(id);
    for (const TimeObserverId id : ids) {
        const auto it = observers_.find(id);
        if (it == observers_.end())
            continue;
        // Copied first: the tick may remove its own registration, which destroys it.
        std::function<void(MediaTime)> fn = it->second;
        ++tickCounts_[id];
        fn(currentTime_);
    }
}

void ScriptedMediaPlayer::failCurrentItem() {
    // The item and its address stay in place; only the status drops.
    status_ = MediaPlayerStatusUnknown;
    if (itemFailed_) {
        std::function<void()> handler = itemFailed_;
        handler();
    }
}

void ScriptedMediaPlayer::setOutput(bool present) {
    hasOutput_ = present;
    if (outputChanged_) {
        std::function<void()> handler = outputChanged_;
        handler();
    }
}

void ScriptedMediaPlayer::refuseCurrentItem() {
    // Set before the failure is reported, so the handler can tell a refusal from another failure
    // through currentItemRefused().
    refused_ = true;
    failCurrentItem();
}

std::vector<std::string> ScriptedMediaPlayer::replacedUrls() const {
    std::vector<std::string> urls;
    for (const Event& e : events_) {
        if (e.call == Call::ReplaceItem)
            urls.push_back(e.url);
    }
    return urls;
}

int ScriptedMediaPlayer::tickCount(TimeObserverId id) const {
    const auto it = tickCounts_.find(id);
    return it == tickCounts_.end() ? 0 : it->second;
}

}  // namespace lumo
