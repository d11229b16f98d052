#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace lumo {

// Work that nobody waits for: its transfer runs on a thread of the blocking waiter's while
// the program goes on, and its result is taken on the waiter's thread once no wait is under
// way, or at once by a step that cannot go on without it (takeNow). Without a waiter, or
// off its thread, the transfer runs at once in start() and the take goes to `later`.
class BackgroundJob : public std::enable_shared_from_this<BackgroundJob> {
  public:
    // Posts work to the caller's event loop; null: the take runs at once.
    using Later = std::function<void(std::function<void()>)>;

    // `transfer` must touch nothing but what it owns: it runs on another thread. `take`
    // runs once, on the waiter's thread, unless the job is dropped first.
    static std::shared_ptr<BackgroundJob> start(std::function<void()> transfer,
                                                std::function<void()> take, Later later = nullptr);
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Waits for the transfer as a blocking call and runs the take now, in place of the later
    // one. False when the wait was refused or given up (the program ends): nothing is taken.
    bool takeNow();
    // As the program ends: waits for the transfer up to `limit` on the calling thread, with no
    // event loop, and runs the take now when it came. False when it did not come in time.
    bool takeWithin(std::chrono::milliseconds limit);
    // The take never runs; a transfer under way runs to its end unheeded.
    void drop();
    // Started, and neither taken nor dropped.
    bool isUnderWay() const;
    // The transfer has run to its end; any thread.
    bool isTransferred() const;

  private:
    BackgroundJob(std::function<void()> transfer, std::function<void()> take)
        : transfer_(std::move(transfer)), take_(std::move(take)) {}
    void runTransfer();
    void takeOnce();

    std::function<void()> transfer_;
    std::function<void()> take_;  // the waiter's thread only
    bool finished_ = false;       // taken or dropped; the waiter's thread only
    mutable std::mutex mutex_;
    std::condition_variable transferred_;
    bool transferDone_ = false;  // under mutex_
};

}  // namespace lumo
