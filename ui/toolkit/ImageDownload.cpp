#include "ui/toolkit/ImageDownload.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QObject>

#include "net/HTTPGet.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace lumo::tk {

namespace {

// The downloads under way in the whole program. Never destroyed: a thread may still be
// ending while the program's statics go.
struct Inflight {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<std::shared_ptr<std::atomic<bool>>> cancels;  // one per running thread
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
    std::thread([state = state_, generation, url, fetch = fetch, done = std::move(done), cancel] {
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
    }).detach();
}

}  // namespace lumo::tk
