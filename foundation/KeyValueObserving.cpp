/*
 * Keeps registrations in the order they were added and calls those whose key changed. A set
 * through setValueForKey asks optionsFor() which values to copy, stores the field, then enters
 * didChangeValueForKey(), which walks its own list of the matching entries. The entries are shared
 * between that list and registrations_, so the removed flag reaches a walk already under way.
 */
#include "KeyValueObserving.hpp"

#include <algorithm>

namespace lumo {

// A handler may destroy the object it is told about; the marks keep the walk from calling further
// observers with a dangling pointer to it.
KeyValueObservable::~KeyValueObservable() {
    for (auto& r : registrations_)
        r->removed = true;
}

void KeyValueObservable::addObserver(KeyValueObserver* observer, std::string_view keyPath,
                                     int options, std::string context) {
    if (observer == nullptr)
        return;
    // Duplicates are kept: an observer added twice for a key is called twice per change, and one
    // removeObserver() takes out both.
    registrations_.push_back(std::make_shared<Registration>(
        Registration{observer, std::string(keyPath), options, std::move(context)}));
}

void KeyValueObservable::removeObserver(KeyValueObserver* observer, std::string_view keyPath) {
    std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
        if (r->observer != observer || r->keyPath != keyPath)
            return false;
        r->removed = true;
        return true;
    });
}

void KeyValueObservable::removeObserver(KeyValueObserver* observer) {
    std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
        if (r->observer != observer)
            return false;
        r->removed = true;
        return true;
    });
}

std::size_t KeyValueObservable::observerCount(std::string_view keyPath) const {
    return static_cast<std::size_t>(std::count_if(
        registrations_.begin(), registrations_.end(),
        [&](const std::shared_ptr<Registration>& r) { return r->keyPath == keyPath; }));
}

int KeyValueObservable::optionsFor(std::string_view key) const {
    // Options 1 and 2 from two observers give 3, so both values are copied; 0 means neither is
    // needed.
    int options = 0;
    for (const auto& r : registrations_) {
        if (r->keyPath == key)
            options |= r->options;
    }
    return options;
}

void KeyValueObservable::didChangeValueForKey(std::string_view key, const std::any& newValue,
                                              const std::any& oldValue) {
    // Handlers may add or remove entries, which would invalidate iterators into registrations_.
    std::vector<std::shared_ptr<Registration>> current;
    for (const auto& r : registrations_) {
        if (r->keyPath == key)
            current.push_back(r);
    }
    const std::string keyPath(key);
    for (const auto& r : current) {
        if (r->removed)
            continue;
        KeyValueChange change;
        // The values passed in serve all observers of the key together, so each gets just those
        // its own options name.
        if (r->options & KeyValueObservingOptionNew)
            change.newValue = newValue;
        if (r->options & KeyValueObservingOptionOld)
            change.oldValue = oldValue;
        // Copies: the handler may remove this very registration while it runs.
        KeyValueObserver* observer = r->observer;
        const std::string context = r->context;
        observer->observeValueForKeyPath(keyPath, this, change, context);
    }
}

}  // namespace lumo
