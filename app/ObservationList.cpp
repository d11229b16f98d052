/*
 * Every observation goes through add, which registers the observer and remembers the object
 * weakly, so the list keeps no object alive. The destructor takes the observer off those that
 * still exist.
 */
#include "app/ObservationList.hpp"

#include <string>

namespace lumo {

ObservationList::~ObservationList() {
    for (const auto& weak : observed_) {
        // The lock holds the object until the observer is removed; one already gone is skipped.
        if (auto object = weak.lock())
            object->removeObserver(observer_);
    }
}

void ObservationList::observe(const std::shared_ptr<KeyValueObservable>& object,
                              std::string_view key, std::string_view tag) {
    add(object, key, KeyValueObservingOptionNew, tag);
}

void ObservationList::watch(const std::shared_ptr<KeyValueObservable>& object,
                            std::string_view key) {
    add(object, key, 0, {});
}

void ObservationList::add(const std::shared_ptr<KeyValueObservable>& object, std::string_view key,
                          int options, std::string_view tag) {
    // `object` must not be null.
    object->addObserver(observer_, key, options, std::string(tag));
    // Each object once: ending its observations ends them for every key.
    if (observed_.empty() || observed_.back().lock() != object)
        observed_.push_back(object);
}

}  // namespace lumo
