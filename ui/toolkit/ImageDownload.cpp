#include "ui/toolkit/ImageDownload.hpp"

#include <mutex>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QObject>

#include "ui/toolkit/WaitLoop.hpp"

namespace lumo::tk {

// Shared with the threads, which may outlive the download.
struct ImageDownload::State {
    std::mutex mutex;
    unsigned generation = 0;      // the start whose image is still wanted
    QObject* receiver = nullptr;  // on the main thread; null once the download is gone
};

ImageDownload::ImageDownload()
    : fetch(Image::initWithContentsOfURL), state_(std::make_shared<State>()) {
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
    std::thread([state = state_, generation, url, fetch = fetch, done = std::move(done)] {
        ImagePtr image = fetch ? fetch(url) : nullptr;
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
