#include "ui/toolkit/ImageDownload.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QObject>

#include "net/HTTPGet.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace lumo::tk {

namespace {

// Downloads run on threads that wait for the next one for a while rather than end: a new
// thread for every cover costs the allocator a fresh arena now and then, and the memory of
// a long run grows with them. A download never waits for another: with no thread free, a
// new one starts.
class DownloadThreads {
  public:
    static DownloadThreads& shared() {
        static auto* threads = new DownloadThreads();  // lives until the process ends
        return *threads;
    }

    void run(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            Worker* worker = idle_.back();
            idle_.pop_back();
            worker->job = std::move(job);
            worker->wake.notify_one();
            return;
        }
        std::thread([this, first = std::move(job)]() mutable { work(std::move(first)); }).detach();
    }

  private:
    struct Worker {
        std::condition_variable wake;
        std::optional<std::function<void()>> job;
    };
    static constexpr std::chrono::seconds kIdleLife{60};

    void work(std::function<void()> job) {
        Worker self;
        while (true) {
            job();
            job = nullptr;  // what the download held goes now, not when the thread ends
            std::unique_lock lock(mutex_);
            idle_.push_back(&self);
            if (!self.wake.wait_for(lock, kIdleLife, [&] { return self.job.has_value(); })) {
                std::erase(idle_, &self);
                return;
            }
            job = std::move(*self.job);
            self.job.reset();
        }
    }

    std::mutex mutex_;
    std::vector<Worker*> idle_;  // threads waiting for a download, each on its own wake
};

// The downloads under way in the whole program. Never destroyed: a thread may still be
// ending while the program's statics go.
struct Inflight {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::shared_ptr<std::atomic<bool>>> cancels;  // one per running download
};

Inflight& inflight() {
    static Inflight* all = new Inflight();
    return *all;
}

ImagePtr fetchPicture(const std::string& url, const std::atomic<bool>& cancelled) {
    net::TransferLimits limits = net::pictureLimits();
    limits.cancelled = &cancelled;
    std::optional<std::string> body = net::HTTPGet(url, limits);
    return body ? Image::imageWithData(*body) : nullptr;
}

}  // namespace

void ImageDownload::finishAll(std::chrono::milliseconds timeout) {
    Inflight& all = inflight();
    std::unique_lock lock(all.mutex);
    for (const auto& cancel : all.cancels)
        cancel->store(true);
    all.ended.wait_for(lock, timeout, [&] { return all.cancels.empty(); });
}

void ImageDownload::cancelAll() {
    std::lock_guard lock(inflight().mutex);
    for (const auto& cancel : inflight().cancels)
        cancel->store(true);
}

std::size_t ImageDownload::running() {
    std::lock_guard lock(inflight().mutex);
    return inflight().cancels.size();
}

// Shared with the threads, which may outlive the download.
struct ImageDownload::State {
    std::mutex mutex;
    unsigned generation = 0;      // the start whose image is still wanted
    QObject* receiver = nullptr;  // on the main thread; null once the download is gone
};

ImageDownload::ImageDownload() : fetch(fetchPicture), state_(std::make_shared<State>()) {
    state_->receiver = new QObject();
}

ImageDownload::~ImageDownload() {
    QObject* receiver = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        ++state_->generation;
        receiver = std::exchange(state_->receiver, nullptr);
    }
    delete receiver;
}

void ImageDownload::cancel() {
    std::lock_guard lock(state_->mutex);
    ++state_->generation;
}

void ImageDownload::start(const std::string& url, std::function<void(ImagePtr)> done) {
    unsigned generation = 0;
    {
        std::lock_guard lock(state_->mutex);
        generation = ++state_->generation;
    }
    // The thread keeps the state it shares alive, and ends by the fetch's own time-out; a
    // slow host must hold up neither the caller nor the download's owner.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(inflight().mutex);
        inflight().cancels.push_back(cancel);
    }
    DownloadThreads::shared().run(
        [state = state_, generation, url, fetch = fetch, done = std::move(done), cancel] {
            ImagePtr image = fetch ? fetch(url, *cancel) : nullptr;
            {
                Inflight& all = inflight();
                std::lock_guard lock(all.mutex);
                std::erase(all.cancels, cancel);
                all.ended.notify_all();
            }
            std::lock_guard lock(state->mutex);
            if (state->generation != generation || !state->receiver)
                return;
            QMetaObject::invokeMethod(
                state->receiver,
                [state, generation, image, done] {
                    WaitLoop::shared().whenFree([state, generation, image, done] {
                        {
                            std::lock_guard lock(state->mutex);
                            if (state->generation != generation || !state->receiver)
                                return;
                        }
                        done(image);
                    });
                },
                Qt::QueuedConnection);
        });
}

}  // namespace lumo::tk
