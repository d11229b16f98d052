#include "net/AudioDownload.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "net/CurlEasy.hpp"
#include "net/WebAddress.hpp"

namespace lumo::net {

namespace {

using Clock = std::chrono::steady_clock;

// How long the download's thread waits in libcurl before it looks at a cancel again; a
// cancel wakes it at once all the same.
constexpr std::chrono::milliseconds kLongestPoll{1000};

std::atomic<std::uint64_t> lastId{0};

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

struct AudioDownload::Transfer {
    // Guards everything below but `cancelled`; readers wait on `changed`.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    State state = State::Connecting;
    std::string finalAddress;
    std::size_t arrived = 0;
    std::shared_ptr<Storage> storage;
    std::function<void()> news;
    bool telling = false;    // the download's thread is in `news`, the mutex let go
    std::thread::id thread;  // the download's, for a cancel from within `news`
    CURLM* multi = nullptr;  // set while the thread runs libcurl, for a cancel to wake it
    bool finished = false;
    long status = 0;  // the HTTP status of the last answer; 0 before one
    std::atomic<bool> cancelled{false};

    // What the body callback sees of the hop under way; the download's thread only.
    struct Hop {
        bool started = false;
        bool discard = false;  // a redirect's body
        bool tooLarge = false;
        bool overlong = false;  // more bytes than the answer announced
    } hop;
    CURL* easy = nullptr;
    std::size_t cap = 0;
    Clock::time_point lastBytes;  // when bytes last came, or the hop began

    // Sets the state, lets go of the mutex and then tells the owner, so that its listener
    // may ask the download anything and take locks of its own in any order.
    void enter(State next, std::unique_lock<std::mutex>& lock) {
        state = next;
        changed.notify_all();
        const std::function<void()> tell = news;
        if (!tell) {
            lock.unlock();
            return;
        }
        telling = true;
        lock.unlock();
        tell();
        lock.lock();
        telling = false;
        changed.notify_all();
        lock.unlock();
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        return static_cast<Transfer*>(self)->body(data, size * count);
    }

    std::size_t body(const char* data, std::size_t bytes) {
        lastBytes = Clock::now();
        if (!hop.started) {
            hop.started = true;
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            if (isRedirect(status)) {
                hop.discard = true;
            } else if (status != 200) {
                return 0;  // an error status ends the transfer: CURLE_WRITE_ERROR
            } else if (!begin()) {
                return 0;
            }
        }
        if (hop.discard)
            return bytes;
        std::unique_lock lock(mutex);
        if (bytes > storage->size - arrived) {
            hop.overlong = true;
            return 0;
        }
        // The bytes land past `arrived`, where no reader looks until it moves.
        std::memcpy(storage->bytes.get() + arrived, data, bytes);
        arrived += bytes;
        changed.notify_all();
        return bytes;
    }

    // The audio's answer has come: its length decides whether it is held.
    bool begin() {
        curl_off_t length = -1;
        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        std::unique_lock lock(mutex);
        finalAddress = effective ? effective : "";
        if (length < 0 || static_cast<std::size_t>(length) > cap) {
            hop.tooLarge = true;
            return false;
        }
        auto held = std::make_shared<Storage>();
        held->size = static_cast<std::size_t>(length);
        held->bytes =
            std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(1, held->size));
        storage = std::move(held);
        enter(State::Arriving, lock);
        return true;
    }

    void run(const std::string& url, const Limits& limits);
    State follow(const std::string& url, const Limits& limits);
};

AudioDownload::AudioDownload(std::string url, Limits limits, std::function<void()> news)
    : id_(++lastId), url_(std::move(url)), transfer_(std::make_shared<Transfer>()) {
    transfer_->news = std::move(news);
    std::lock_guard lock(transfer_->mutex);
    // A detached thread of its own (this layer has no Qt pool): it holds the transfer, so that
    // the download may be dropped while it runs, and ends by itself soon after the cancel.
    std::thread thread([transfer = transfer_, url = url_, limits = std::move(limits)] {
        transfer->run(url, limits);
    });
    transfer_->thread = thread.get_id();
    thread.detach();
}

AudioDownload::~AudioDownload() {
    cancel();
}

void AudioDownload::cancel() {
    Transfer& t = *transfer_;
    t.cancelled = true;
    std::unique_lock lock(t.mutex);
    t.news = nullptr;
    if (t.multi)
        curl_multi_wakeup(t.multi);
    t.changed.notify_all();
    // News already under way ends before the cancel does, unless it is the one cancelling.
    if (std::this_thread::get_id() != t.thread)
        t.changed.wait(lock, [&t] { return !t.telling; });
}

AudioDownload::State AudioDownload::state() const {
    std::lock_guard lock(transfer_->mutex);
    return transfer_->state;
}

std::string AudioDownload::finalAddress() const {
    std::lock_guard lock(transfer_->mutex);
    return transfer_->finalAddress;
}

long AudioDownload::status() const {
    std::lock_guard lock(transfer_->mutex);
    return transfer_->status;
}

std::size_t AudioDownload::size() const {
    std::lock_guard lock(transfer_->mutex);
    return transfer_->storage ? transfer_->storage->size : 0;
}

std::size_t AudioDownload::arrived() const {
    std::lock_guard lock(transfer_->mutex);
    return transfer_->arrived;
}

std::shared_ptr<const AudioDownload::Storage> AudioDownload::storage() const {
    std::lock_guard lock(transfer_->mutex);
    return transfer_->storage;
}

bool AudioDownload::finished() const {
    std::lock_guard lock(transfer_->mutex);
    return transfer_->finished;
}

bool AudioDownload::waitUntilFinished(std::chrono::milliseconds limit) const {
    std::unique_lock lock(transfer_->mutex);
    return transfer_->changed.wait_for(lock, limit, [this] { return transfer_->finished; });
}

std::size_t AudioDownload::waitForBytes(std::size_t offset,
                                        const std::atomic<bool>& interrupted) const {
    std::unique_lock lock(transfer_->mutex);
    const Transfer& t = *transfer_;
    t.changed.wait(lock, [&] {
        return interrupted.load() || t.arrived > offset || t.finished ||
               t.state == State::Complete || t.state == State::Failed || t.state == State::TooLarge;
    });
    return t.arrived > offset ? t.arrived - offset : 0;
}

void AudioDownload::interruptReaders() const {
    std::lock_guard lock(transfer_->mutex);
    transfer_->changed.notify_all();
}

void AudioDownload::Transfer::run(const std::string& url, const Limits& limits) {
    const State last = follow(url, limits);
    std::unique_lock lock(mutex);
    finished = true;
    if (cancelled) {
        state = State::Failed;
        changed.notify_all();
        return;
    }
    enter(last, lock);
}

AudioDownload::State AudioDownload::Transfer::follow(const std::string& url, const Limits& limits) {
    if (!isWebAddress(url))
        return State::Failed;
    curl::ensureGlobalInit();
    cap = limits.transfer.maxBytes;
    TransferLimits transferLimits = limits.transfer;
    transferLimits.cancelled = &cancelled;
    curl::ReplyBuffer unused;
    using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
    using MultiHandle = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
    EasyHandle handle(curl_easy_init(), curl_easy_cleanup);
    MultiHandle multiHandle(curl_multi_init(), curl_multi_cleanup);
    easy = handle.get();
    const auto silence = std::max(std::chrono::milliseconds(1), limits.silenceTimeout);
    // The common rules first, then this transfer's own body handling: the cap is applied to
    // the announced length, so that a song too long to hold still tells where it is.
    if (!easy || !multiHandle || !curl::applyLimits(easy, transferLimits, &unused) ||
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t{0}) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) != CURLE_OK)
        return State::Failed;
    {
        std::lock_guard lock(mutex);
        if (cancelled)
            return State::Failed;
        multi = multiHandle.get();
    }
    struct Unpublish {
        Transfer& t;
        ~Unpublish() {
            std::lock_guard lock(t.mutex);
            t.multi = nullptr;
        }
    } unpublish{*this};

    const Clock::time_point deadline = Clock::now() + limits.transfer.totalTimeout;
    std::string current = url;
    for (long redirects = 0;; ++redirects) {
        const long left = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0 || cancelled)
            return State::Failed;
        hop = Hop{};
        if (curl_easy_setopt(easy, CURLOPT_URL, current.c_str()) != CURLE_OK ||
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, left) != CURLE_OK ||
            curl_easy_setopt(
                easy, CURLOPT_CONNECTTIMEOUT_MS,
                std::min<long>(left, std::max<long>(1, limits.transfer.connectTimeout.count()))) !=
                CURLE_OK ||
            curl_multi_add_handle(multi, easy) != CURLM_OK)
            return State::Failed;
        CURLcode result = CURLE_OK;
        bool silent = false;
        lastBytes = Clock::now();
        for (int running = 1; running > 0 && !cancelled && !silent;) {
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                break;
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE)
                    result = message->data.result;
            }
            const auto quiet = Clock::now() - lastBytes;
            silent = quiet >= silence;
            if (running > 0 && !silent) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(silence - quiet);
                curl_multi_poll(multi, nullptr, 0,
                                static_cast<int>(std::min(kLongestPoll, wait).count()), nullptr);
            }
        }
        curl_multi_remove_handle(multi, easy);
        {
            long answered = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answered);
            std::lock_guard lock(mutex);
            status = answered;
        }
        if (cancelled || silent)
            return State::Failed;
        if (hop.tooLarge)
            return State::TooLarge;
        if (result != CURLE_OK || hop.overlong)
            return State::Failed;
        long status = 0;
        char* location = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK)
            return State::Failed;
        if (isRedirect(status) && location) {
            const std::string next(location);
            if (redirects >= limits.transfer.maxRedirects ||
                !mayRedirect(current, next, RedirectScope::AnyWebAddress))
                return State::Failed;
            current = next;
            continue;
        }
        if (status != 200)
            return State::Failed;
        // An answer with an empty body never reached the body callback.
        if (!hop.started && !begin())
            return hop.tooLarge ? State::TooLarge : State::Failed;
        std::lock_guard lock(mutex);
        return storage && arrived == storage->size ? State::Complete : State::Failed;
    }
}

}  // namespace lumo::net
