#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ui/toolkit/Image.hpp"

template <typename T>
class QFutureWatcher;

namespace lumo::tk {

// Downloads one image at a time in the background (a capped HTTP(S) GET on a thread of the
// application's picture pool) and hands it to the main thread when it arrives; a new start
// gives up the previous one and drops what it would have delivered. What is handed over
// arrives as held work does (WaitLoop::whenFree): never in the middle of another operation.
// Made and used on the main thread, while the QApplication exists.
class ImageDownload {
  public:
    ImageDownload();
    ~ImageDownload();
    ImageDownload(const ImageDownload&) = delete;
    ImageDownload& operator=(const ImageDownload&) = delete;

    // `done` gets the image, or null when the download or the decoding failed. It is never
    // called after a later start, a cancel or the download's destruction.
    void start(const std::string& url, std::function<void(ImagePtr)> done);
    void cancel();

    // How an image is fetched, on a pool thread: by default a capped HTTP(S) GET that gives
    // up soon once `cancelled` turns true. Replaceable (tests).
    std::function<ImagePtr(const std::string& url, const std::atomic<bool>& cancelled)> fetch;

    // Gives up every download still under way and waits, at most `timeout`, for their
    // threads to end: before the program exits, no thread may still use what exit tears
    // down.
    static void finishAll(std::chrono::milliseconds timeout);
    // Gives up every download still under way, without waiting for their threads.
    static void cancelAll();
    // How many download threads are still running.
    static std::size_t running();

  private:
    void dropPending();
    void arrived();

    // The result of the latest start, on its way or arrived; also the context of what is
    // delivered, which goes with the download.
    std::unique_ptr<QFutureWatcher<ImagePtr>> watcher_;
    std::shared_ptr<std::atomic<bool>> cancelled_;  // the wanted start's fetch gives up once true
    std::function<void(ImagePtr)> done_;
    unsigned generation_ = 0;  // counts starts and cancels
    unsigned watched_ = 0;     // the generation whose start the watcher watches
};

}  // namespace lumo::tk
