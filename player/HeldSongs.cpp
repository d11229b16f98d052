/*
 * Keeps up to two downloads, one for the item playing and one for the item after it, and decides
 * when each starts, moves up or is dropped. takeCurrent() and advance() turn the next download
 * into the current one; setNext() only names an address. Each path that could make the next
 * download due ends in startNextWhenDue(), which holds the conditions for starting it. A failed
 * next download is tried again from update() through a timer.
 */
#include "player/HeldSongs.hpp"

#include "foundation/Timings.hpp"

namespace lumo {

namespace {

using State = net::AudioDownload::State;

bool ended(const net::AudioDownload& download) {
    const State s = download.state();
    return s == State::Complete || s == State::TooLarge || s == State::Failed;
}

// What a download keeps of the budget.
std::size_t heldBy(const std::shared_ptr<net::AudioDownload>& download) {
    // Only audio arriving or complete counts: a download too large or failed leaves its share of
    // the budget to the other.
    if (!download)
        return 0;
    const State s = download->state();
    return s == State::Arriving || s == State::Complete ? download->size() : 0;
}

}  // namespace

HeldSongs::HeldSongs(std::shared_ptr<Scheduler> scheduler, std::function<void()> news)
    : scheduler_(std::move(scheduler)), news_(std::move(news)) {}

HeldSongs::~HeldSongs() {
    clear();
}

std::shared_ptr<net::AudioDownload> HeldSongs::start(const std::string& url, std::size_t cap) {
    net::AudioDownload::Limits limits;
    limits.transfer.connectTimeout = timing::kConnect;
    limits.transfer.totalTimeout = timing::kSongDownload;
    limits.transfer.maxRedirects = kMostRedirects;
    limits.transfer.maxBytes = cap;
    limits.transfer.certificateAuthorityFile = options_.certificateAuthorityFile;
    limits.silenceTimeout = timing::kStreamStall;
    return std::make_shared<net::AudioDownload>(url, std::move(limits), news_);
}

void HeldSongs::drop(std::shared_ptr<net::AudioDownload>& download) {
    // Callers of takeCurrent() may share the download, so letting go of the pointer alone need not
    // end the transfer.
    if (download)
        download->cancel();
    download.reset();
}

std::shared_ptr<net::AudioDownload> HeldSongs::takeCurrent(const std::string& url) {
    const auto usable = [&](const std::shared_ptr<net::AudioDownload>& d) {
        return d && d->url() == url && d->state() != State::Failed;
    };
    // A download found too large is still usable here; only a failed one is replaced by a new one.
    if (usable(current_))
        return current_;
    drop(current_);
    if (nextUrl_ == url) {
        scheduler_->cancel(retryTimer_);
        // Moved over as it is, even while still arriving, with the byte cap it was started with.
        if (usable(next_))
            current_ = std::move(next_);
        next_.reset();
        nextUrl_.clear();
    }
    if (!current_)
        current_ = start(url, options_.budgetBytes);
    startNextWhenDue();
    return current_;
}

void HeldSongs::dropCurrent() {
    drop(current_);
}

void HeldSongs::setNext(const std::string& url) {
    if (url == nextUrl_)
        return;
    // The pending retry and its back-off belong to the address named before.
    scheduler_->cancel(retryTimer_);
    retryBackoff_.reset();
    drop(next_);
    nextUrl_ = url;
    startNextWhenDue();
}

void HeldSongs::advance() {
    scheduler_->cancel(retryTimer_);
    retryBackoff_.reset();
    drop(current_);
    // Null when the next download had not started; takeCurrent() then makes one.
    current_ = std::move(next_);
    next_.reset();
    nextUrl_.clear();
}

void HeldSongs::clear() {
    scheduler_->cancel(retryTimer_);
    drop(current_);
    drop(next_);
    nextUrl_.clear();
}

void HeldSongs::restartNext() {
    if (next_ && (next_->state() == State::Complete || next_->state() == State::TooLarge))
        return;
    scheduler_->cancel(retryTimer_);
    retryBackoff_.reset();
    drop(next_);
    startNextWhenDue();
}

std::size_t HeldSongs::heldBytes() const {
    return heldBy(current_) + heldBy(next_);
}

void HeldSongs::update() {
    if (next_ && next_->state() == State::Failed && retryTimer_ == 0) {
        // Emptied so that the retry can start a new one; until the timer fires, its id holds
        // startNextWhenDue() back.
        next_.reset();
        retryTimer_ = scheduler_->startTimer(retryBackoff_.next(), false, [this] {
            // Cleared first, or startNextWhenDue() would take the retry as still pending and
            // return.
            retryTimer_ = 0;
            startNextWhenDue();
        });
        return;
    }
    if (next_ && next_->state() == State::Complete)
        retryBackoff_.reset();
    startNextWhenDue();
}

void HeldSongs::startNextWhenDue() {
    // The current song comes first: the next one is fetched once it has all arrived, or
    // once it is known not to be held.
    if (!options_.fetchAhead || nextUrl_.empty() || next_ || retryTimer_ != 0)
        return;
    if (current_ && !ended(*current_))
        return;
    // With a budget of 32 MiB and a current song of 10 MiB, the next may take 22 MiB. The min
    // keeps the unsigned subtraction from wrapping below zero.
    const std::size_t left =
        options_.budgetBytes - std::min(options_.budgetBytes, heldBy(current_));
    next_ = start(nextUrl_, left);
}

}  // namespace lumo
