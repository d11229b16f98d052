#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "foundation/Backoff.hpp"
#include "foundation/Scheduler.hpp"

typedef struct _GstElement GstElement;

namespace lumo {

// Opens the sound output again after it failed under a playing item (the sound server
// restarted, the device went away), with a back-off of its own while nothing answers. Each
// attempt runs on a thread of its own, never the main thread, and waits only within bounds:
// it asks the sound server first when the output needs one, then brings the playbin back to
// paused at the place the item had reached. Made and asked on the event loop's thread.
class OutputReopening {
  public:
    // `news` is called on the attempt's thread when an attempt has ended. `takeDown` brings
    // the playbin down to NULL as the media player does everywhere (by way of READY, letting
    // a streaming thread in an item's end finish first); it is called on the attempt's thread.
    OutputReopening(std::shared_ptr<Scheduler> scheduler, std::function<void()> news,
                    std::function<void()> takeDown);
    OutputReopening(const OutputReopening&) = delete;
    OutputReopening& operator=(const OutputReopening&) = delete;
    ~OutputReopening() { stop(); }

    // The output failed with `playbin` at `position` (ns): attempts begin after the first
    // wait. `needsSoundServer`: the output is the desktop's sound server's.
    void begin(GstElement* playbin, std::int64_t position, bool needsSoundServer);
    // Between a failure and an attempt that opened the output again.
    bool isLost() const { return lost_; }
    // After news, on the event loop's thread: true when the output is open again, the playbin
    // paused at the place; otherwise the next attempt is timed.
    bool takeNews();
    // No attempt is made any more (the item is gone); one under way is waited for.
    void stop();

  private:
    void attempt();
    void join();

    std::shared_ptr<Scheduler> scheduler_;
    std::function<void()> news_;
    std::function<void()> takeDown_;
    GstElement* playbin_ = nullptr;
    std::int64_t position_ = 0;
    bool needsSoundServer_ = false;
    bool lost_ = false;
    TimerId timer_ = 0;                  // the next attempt, while one is timed
    std::thread attempting_;             // the attempt under way, if any
    std::atomic<bool> reopened_{false};  // what the last attempt came to
    Backoff backoff_;
};

}  // namespace lumo
