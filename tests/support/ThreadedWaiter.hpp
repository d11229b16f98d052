#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/BlockingWait.hpp"

namespace lumo::test {

// Runs calls on threads of their own, as the window's wait loop does. What a call nobody
// waits for delivers is kept, never run: there is no event loop to run it.
class ThreadedWaiter : public BlockingWaiter {
  public:
    ~ThreadedWaiter() override { joinCalls(); }
    // Waits for the calls nobody waits for; a waiter made from this one calls it first, since
    // its own members go before this destructor runs.
    void joinCalls() {
        for (std::thread& t : threads_) {
            if (t.joinable())
                t.join();
        }
    }
    void waitUntil(const std::function<bool()>& finished) override {
        for (;;) {
            unsigned seen = 0;
            {
                std::lock_guard lock(mutex_);
                seen = wakes_;
            }
            if (finished())
                return;
            std::unique_lock lock(mutex_);
            woken_.wait(lock, [&] { return wakes_ != seen; });
        }
    }
    void wake() override {
        std::lock_guard lock(mutex_);
        ++wakes_;
        woken_.notify_all();
    }
    bool runInBackground(std::function<void()> call) override {
        threads_.emplace_back(std::move(call));
        return true;
    }
    bool deliver(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        delivered_.push_back(std::move(work));
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
    unsigned wakes_ = 0;
    std::vector<std::function<void()>> delivered_;
    std::vector<std::thread> threads_;
};

}  // namespace lumo::test
