/*
 * Sets int properties through their keys and records what the registered observers are told.
 * Subject stores and announces through the base class's setValueForKey, and Recorder copies the
 * change it receives into a Call, then runs an optional onChange handler. That handler acts while
 * the notification is still going on, which lets the tests change registrations and set values
 * from inside it and then check who was called.
 */
#include "foundation/KeyValueObserving.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using lumo::KeyValueChange;
using lumo::KeyValueObservable;
using lumo::KeyValueObserver;

class Subject : public KeyValueObservable {
  public:
    int count = 0;
    int other = 0;
    void setCountThroughKey(int v) { setValueForKey(count, v, "count"); }
    void setOtherThroughKey(int v) { setValueForKey(other, v, "other"); }
};

struct Call {
    std::string key;
    const KeyValueObservable* object;
    bool hasNew;
    bool hasOld;
    int newValue;
    int oldValue;
    std::string context;
    // The subject's count at the moment of the call, or 0 when the recorder was given no subject.
    int countWhenCalled;
};

class Recorder : public KeyValueObserver {
  public:
    std::vector<Call> calls;
    std::function<void()> onChange;
    const Subject* subject = nullptr;

    void observeValueForKeyPath(const std::string& keyPath, const KeyValueObservable* object,
                                const KeyValueChange& change, const std::string& context) override {
        Call c{keyPath, object,  change.newValue.has_value(), change.oldValue.has_value(), 0,
               0,       context, subject ? subject->count : 0};
        // any_cast throws bad_any_cast on an empty value, so the cast waits for this check, and an
        // absent value leaves the 0 from above.
        if (c.hasNew)
            c.newValue = std::any_cast<int>(change.newValue);
        if (c.hasOld)
            c.oldValue = std::any_cast<int>(change.oldValue);
        // Stored before the handler runs, so a handler can count its own call and nested calls
        // land after this one.
        calls.push_back(c);
        if (onChange)
            onChange();
    }
};

TEST(KeyValueObserving, SetThroughKeyStoresThenNotifiesWithOptionsAndContext) {
    Subject s;
    Recorder newOnly, both;
    newOnly.subject = both.subject = &s;
    // Option 1 delivers the new value alone and 3 delivers new and old, as the hasOld checks below
    // show.
    s.addObserver(&newOnly, "count", 1, "songchange");
    s.addObserver(&both, "count", 3, "");

    s.setCountThroughKey(5);

    ASSERT_EQ(newOnly.calls.size(), 1u);
    EXPECT_EQ(newOnly.calls[0].key, "count");
    EXPECT_EQ(newOnly.calls[0].object, &s);
    EXPECT_EQ(newOnly.calls[0].context, "songchange");
    EXPECT_TRUE(newOnly.calls[0].hasNew);
    EXPECT_FALSE(newOnly.calls[0].hasOld);
    EXPECT_EQ(newOnly.calls[0].newValue, 5);
    EXPECT_EQ(newOnly.calls[0].countWhenCalled, 5) << "the value is stored before observers run";
    ASSERT_EQ(both.calls.size(), 1u);
    EXPECT_TRUE(both.calls[0].hasOld);
    EXPECT_EQ(both.calls[0].oldValue, 0);
    EXPECT_EQ(both.calls[0].newValue, 5);
}

TEST(KeyValueObserving, NotifiesEvenWhenUnchangedAndOnlyForItsKey) {
    Subject s;
    Recorder r;
    s.addObserver(&r, "count", 1);
    // count is already 0, so these two sets change nothing and still give two calls.
    s.setCountThroughKey(0);
    s.setCountThroughKey(0);
    s.setOtherThroughKey(9);
    s.count = 7;  // a direct set notifies nobody
    EXPECT_EQ(r.calls.size(), 2u);
}

TEST(KeyValueObserving, RemovedObserverHearsNothingMore) {
    Subject s;
    Recorder r;
    s.addObserver(&r, "count", 1);
    s.setCountThroughKey(1);
    s.removeObserver(&r, "count");
    s.setCountThroughKey(2);
    EXPECT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(s.observerCount("count"), 0u);
}

TEST(KeyValueObserving, HandlerMaySetPropertiesAndChangeRegistrations) {
    Subject s;
    Recorder first, second, late;
    // The first handler sets another property, removes the second observer and adds a
    // third one: the second is not called for this change, the third only for later ones.
    first.onChange = [&] {
        // first also observes "other", so the set below enters this handler again; by then
        // calls.size() is 2 and the nested run does nothing.
        if (first.calls.size() == 1) {
            s.setOtherThroughKey(42);
            s.removeObserver(&second, "count");
            s.addObserver(&late, "count", 1);
        }
    };
    s.addObserver(&first, "count", 1);
    s.addObserver(&second, "count", 1);
    s.addObserver(&first, "other", 1);

    s.setCountThroughKey(1);
    EXPECT_EQ(s.other, 42);
    ASSERT_EQ(first.calls.size(), 2u);
    EXPECT_EQ(first.calls[1].key, "other");
    EXPECT_TRUE(second.calls.empty());
    EXPECT_TRUE(late.calls.empty());

    s.setCountThroughKey(2);
    EXPECT_EQ(late.calls.size(), 1u);
    EXPECT_TRUE(second.calls.empty());
}

TEST(KeyValueObserving, HandlerMayRemoveItselfAndSetTheSameKeyAgain) {
    Subject s;
    Recorder r;
    r.onChange = [&] {
        // Removal comes first: while still registered, the set below would call this handler again
        // without end. count goes from 1 to 2 with one recorded call.
        s.removeObserver(&r);
        s.setCountThroughKey(s.count + 1);
    };
    s.addObserver(&r, "count", 1);
    s.setCountThroughKey(1);
    EXPECT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(s.count, 2);
}

}  // namespace
