#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// What a change handler receives. Which values are filled depends on the options
// the observer registered with.
struct KeyValueChange {
    std::any newValue;  // filled with option 1
    std::any oldValue;  // filled with option 2
};

enum KeyValueObservingOptions : int {
    KeyValueObservingOptionNew = 1,
    KeyValueObservingOptionOld = 2,
};

class KeyValueObservable;

class KeyValueObserver {
  public:
    virtual ~KeyValueObserver() = default;
    virtual void observeValueForKeyPath(const std::string& keyPath,
                                        const KeyValueObservable* object,
                                        const KeyValueChange& change,
                                        const std::string& context) = 0;
};

// Properties that other objects watch by key name. Setting a property through its key
// stores the value, then calls every observer at once on the calling thread, also when
// the value did not change. Assigning the field directly notifies nobody.
//
// A change handler may set properties and add or remove observers while it runs: an
// observer removed during a notification is not called for the rest of it, and one added
// during a notification is first called for the next change.
class KeyValueObservable {
  public:
    KeyValueObservable() = default;
    KeyValueObservable(const KeyValueObservable&) = delete;
    KeyValueObservable& operator=(const KeyValueObservable&) = delete;
    virtual ~KeyValueObservable();

    // The observer is not owned; it must be removed before it is destroyed.
    void addObserver(KeyValueObserver* observer, std::string_view keyPath, int options,
                     std::string context = {});
    // Removes every registration of the observer for the key.
    void removeObserver(KeyValueObserver* observer, std::string_view keyPath);
    // Removes every registration of the observer, whatever the key.
    void removeObserver(KeyValueObserver* observer);

    std::size_t observerCount(std::string_view keyPath) const;

  protected:
    // The set through the key: store, then notify. The values go into the change only when
    // an observer of the key asked for them.
    template <class T, class U>
    void setValueForKey(T& field, U&& value, std::string_view key) {
        const int wanted = optionsFor(key);
        std::any old;
        if (wanted & KeyValueObservingOptionOld)
            old = field;
        field = std::forward<U>(value);
        didChangeValueForKey(
            key, wanted & KeyValueObservingOptionNew ? std::any(field) : std::any(), old);
    }

    void didChangeValueForKey(std::string_view key, const std::any& newValue,
                              const std::any& oldValue);

  private:
    // The options of every registration for the key together.
    int optionsFor(std::string_view key) const;

    struct Registration {
        KeyValueObserver* observer;
        std::string keyPath;
        int options;
        std::string context;
        bool removed = false;
    };
    // Shared so that a notification in progress keeps the entries it is walking alive.
    std::vector<std::shared_ptr<Registration>> registrations_;
};

}  // namespace lumo
