#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

namespace lumo {

// A field value exactly as the service sent it: a JSON string stays a string, a JSON
// number stays a number (and so does anything else the decoder produced).
using Value = nlohmann::json;
// Absent when the service left the key out.
using MaybeValue = std::optional<Value>;

// A record field whose reads and writes are whole: a read that meets a write returns the
// old or the new value, and what it returns is the caller's own copy.
template <class T>
class AtomicField {
  public:
    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        T old;
        {
            std::lock_guard lock(mutex_);
            old = std::exchange(value_, std::move(value));
        }
        // `old` is released outside the lock.
    }

  private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace lumo
