#pragma once

#include <algorithm>
#include <chrono>

#include "foundation/Timings.hpp"

namespace lumo {

// A wait that doubles after every failed attempt, from `first` up to `longest`, and starts
// over once an attempt succeeds.
class Backoff {
  public:
    // The radio's own: from timing::kFirstRetry up to timing::kLongestRetry.
    constexpr Backoff() : Backoff(timing::kFirstRetry, timing::kLongestRetry) {}
    constexpr Backoff(std::chrono::milliseconds first, std::chrono::milliseconds longest)
        : first_(first), longest_(longest), next_(first) {}

    // The wait before the next attempt; the one after it is twice as long.
    std::chrono::milliseconds next() {
        const std::chrono::milliseconds delay = next_;
        next_ = std::min(next_ * 2, longest_);
        return delay;
    }
    // The wait that next() would give, without taking it.
    std::chrono::milliseconds peek() const { return next_; }
    void reset() { next_ = first_; }

  private:
    std::chrono::milliseconds first_;
    std::chrono::milliseconds longest_;
    std::chrono::milliseconds next_;
};

}  // namespace lumo
