#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "foundation/KeyValueObserving.hpp"

namespace lumo {

// One observer's observations, which end when the list goes: an observed object that
// outlives the observer never calls a destroyed one.
class ObservationList {
  public:
    // Not owned; it must outlive the list.
    explicit ObservationList(KeyValueObserver* observer) : observer_(observer) {}
    ~ObservationList();
    ObservationList(const ObservationList&) = delete;
    ObservationList& operator=(const ObservationList&) = delete;

    // The observer is told of every set of the key, with the new value, and handed the tag.
    void observe(const std::shared_ptr<KeyValueObservable>& object, std::string_view key,
                 std::string_view tag);
    // The observer is told of every set of the key, with no value: it reads what it needs.
    void watch(const std::shared_ptr<KeyValueObservable>& object, std::string_view key);

  private:
    void add(const std::shared_ptr<KeyValueObservable>& object, std::string_view key, int options,
             std::string_view tag);

    KeyValueObserver* observer_;
    std::vector<std::weak_ptr<KeyValueObservable>> observed_;
};

}  // namespace lumo
