#include "ui/toolkit/ImageDownload.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "net/HTTPGet.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace lumo::tk {

namespace {

// A thread waits this long for the next download rather than end: a new thread for every
// cover costs the allocator a fresh arena now and then, and the memory of a long run grows
// with them.
constexpr std::chrono::milliseconds kIdleThreadLife{60000};

// The application's picture downloads, on threads of their own rather than Qt's global
// pool, whose threads Qt's own image work waits for and a slow host must not hold. A child
// of the application: the application's end waits for its threads, so that no download
// outlives it.
class DownloadPool : public QThreadPool {
    Q_OBJECT

  public:
    explicit DownloadPool(QCoreApplication* app) : QThreadPool(app) {
        // A download never waits for another: there is no cap for slow hosts to fill.
        setMaxThreadCount(std::numeric_limits<int>::max());
        setExpiryTimeout(static_cast<int>(kIdleThreadLife.count()));
    }

    // The running application's pool, made by the first download when `make`; else null.
    static DownloadPool* find(bool make) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return nullptr;
        auto* pool = app->findChild<DownloadPool*>(QString(), Qt::FindDirectChildrenOnly);
        return pool || !make ? pool : new DownloadPool(app);
    }

    // The flag of a download about to run, which cancelAll sets until the download ends.
    std::shared_ptr<std::atomic<bool>> enter() {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(mutex_);
        underWay_.push_back(cancelled);
        return cancelled;
    }
    void leave(const std::shared_ptr<std::atomic<bool>>& cancelled) {
        std::lock_guard lock(mutex_);
        std::erase(underWay_, cancelled);
    }
    void cancelAll() {
        std::lock_guard lock(mutex_);
        for (const auto& cancelled : underWay_)
            cancelled->store(true);
    }

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<std::atomic<bool>>> underWay_;  // one per running download
};

ImagePtr fetchPicture(const std::string& url, const std::atomic<bool>& cancelled) {
    net::TransferLimits limits = net::pictureLimits();
    limits.cancelled = &cancelled;
    std::optional<std::string> body = net::HTTPGet(url, limits);
    return body ? Image::imageWithData(*body) : nullptr;
}

}  // namespace

void ImageDownload::finishAll(std::chrono::milliseconds timeout) {
    DownloadPool* pool = DownloadPool::find(false);
    if (!pool)
        return;
    pool->cancelAll();
    const auto limit = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0,
                                                                  std::numeric_limits<int>::max());
    pool->waitForDone(static_cast<int>(limit));
}

void ImageDownload::cancelAll() {
    if (DownloadPool* pool = DownloadPool::find(false))
        pool->cancelAll();
}

std::size_t ImageDownload::running() {
    DownloadPool* pool = DownloadPool::find(false);
    return pool ? static_cast<std::size_t>(pool->activeThreadCount()) : 0;
}

ImageDownload::ImageDownload()
    : fetch(fetchPicture), watcher_(std::make_unique<QFutureWatcher<ImagePtr>>()) {
    // One watcher for every start: a new start's future takes the place of the last one's,
    // and with it the picture that one held.
    QObject::connect(watcher_.get(), &QFutureWatcherBase::finished, watcher_.get(),
                     [this] { arrived(); });
}

ImageDownload::~ImageDownload() {
    dropPending();
}

void ImageDownload::cancel() {
    dropPending();
}

void ImageDownload::dropPending() {
    ++generation_;
    done_ = nullptr;
    // The picture is no longer wanted: its fetch gives up soon and its thread goes back to
    // the pool.
    if (cancelled_)
        cancelled_->store(true);
    cancelled_.reset();
}

void ImageDownload::start(const std::string& url, std::function<void(ImagePtr)> done) {
    dropPending();
    DownloadPool* pool = DownloadPool::find(true);
    if (!pool)
        return;
    done_ = std::move(done);
    cancelled_ = pool->enter();
    watched_ = generation_;
    // The pool outlives its work; a slow host holds up neither the caller nor the
    // download's owner, and the fetch ends by its own time-out or soon after a cancel.
    QThreadPool* threads = pool;
    watcher_->setFuture(
        QtConcurrent::run(threads, [pool, fetch = fetch, url, cancelled = cancelled_] {
            ImagePtr image = fetch ? fetch(url, *cancelled) : nullptr;
            pool->leave(cancelled);
            return image;
        }));
}

void ImageDownload::arrived() {
    // A finish that comes late, for a future the watcher no longer watches, is passed over.
    if (watched_ != generation_ || !watcher_->isFinished())
        return;
    const unsigned generation = generation_;
    WaitLoop::shared().whenFree(
        [this, alive = QPointer<QObject>(watcher_.get()), generation, image = watcher_->result()] {
            if (!alive || generation != generation_)
                return;
            // Delivered once; `done` may start the next download.
            std::function<void(ImagePtr)> done = std::exchange(done_, nullptr);
            if (done)
                done(image);
        });
}

}  // namespace lumo::tk

#include "ImageDownload.moc"
