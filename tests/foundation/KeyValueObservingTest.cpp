/*
 * Exercises property sets made through a key and the notifications they send to registered
 * observers. Subject routes its setters through setValueForKey, and Recorder stores one Call per
 * notification before running an optional callback, so a test can set values or change
 * registrations in the middle of a delivery. The later part sets a Counted value, which tallies
 * its own copies, to tie the option bits given at registration to the copies a set makes.
 */
#include "foundation/KeyValueObserving.hpp"

#include <any>
#include <functional>
#include <map>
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
    // Stays 0 when hasNew is false, so read it together with that flag; oldValue pairs with hasOld
    // in the same way.
    int newValue;
    int oldValue;
    std::string context;
    // The subject's count as read during the notification, or 0 if the recorder was given no
    // subject.
    int countWhenCalled;
};

class Recorder : public KeyValueObserver {
  public:
    std::vector<Call> calls;
    std::function<void()> onChange;
    const Subject* subject = nullptr;

    void observeValueForKeyPath(const std::string& keyPath, const KeyValueObservable* object,
                                const KeyValueChange& change, const std::string& context) override {
        // Aggregate initialization follows the field order of Call, so a field added there needs
        // its place here too.
        Call c{keyPath, object,  change.newValue.has_value(), change.oldValue.has_value(), 0,
               0,       context, subject ? subject->count : 0};
        // any_cast throws on an empty any, hence the check before each cast.
        if (c.hasNew)
            c.newValue = std::any_cast<int>(change.newValue);
        if (c.hasOld)
            c.oldValue = std::any_cast<int>(change.oldValue);
        calls.push_back(c);
        // Runs after the push, so the callback already finds this call in calls, and calls from
        // nested sets land behind it.
        if (onChange)
            onChange();
    }
};

TEST(KeyValueObserving, SetThroughKeyStoresThenNotifiesWithOptionsAndContext) {
    Subject s;
    Recorder newOnly, both;
    newOnly.subject = both.subject = &s;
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
    // count starts at 0, so both sets store the value already there and still have to notify.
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
        // Setting "other" re-enters this handler, as first observes that key too. By then calls
        // holds 2 entries, so the body is skipped and the recursion ends.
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
        // Removal comes before the set; still registered, the handler would be called again by its
        // own set, without end. Here 1 is set from outside, the handler stores 2, and only one
        // call is recorded.
        s.removeObserver(&r);
        s.setCountThroughKey(s.count + 1);
    };
    s.addObserver(&r, "count", 1);
    s.setCountThroughKey(1);
    EXPECT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(s.count, 2);
}

// A value that counts the copies made of each value it holds.
struct Counted {
    // Keyed by the value copied and shared by the whole program, so a test clears it before the
    // set it measures.
    static inline std::map<int, int> copiesOf;
    int value = 0;
    Counted() = default;
    explicit Counted(int v) : value(v) {}
    Counted(const Counted& other) : value(other.value) { ++copiesOf[value]; }
    Counted& operator=(const Counted& other) {
        value = other.value;
        ++copiesOf[value];
        return *this;
    }
    // Declaring the copy operations suppresses the implicit moves. Without these defaults a
    // temporary would be copied and counted.
    Counted(Counted&&) = default;
    Counted& operator=(Counted&&) = default;
};

class CountedSubject : public KeyValueObservable {
  public:
    // Starts at 1 and is set to 2, which keeps copies of the old and new value under separate
    // keys.
    Counted held{1};
    void setThroughKey(int v) { setValueForKey(held, Counted(v), "held"); }
};

class ChangeReader : public KeyValueObserver {
  public:
    bool hadNew = false;
    bool hadOld = false;
    void observeValueForKeyPath(const std::string&, const KeyValueObservable*,
                                const KeyValueChange& change, const std::string&) override {
        hadNew = change.newValue.has_value();
        hadOld = change.oldValue.has_value();
        if (hadNew) {
            // The cast to a reference reads the value in place; a cast by value would add to the
            // copies being counted.
            EXPECT_EQ(std::any_cast<const Counted&>(change.newValue).value, 2);
        }
        if (hadOld) {
            EXPECT_EQ(std::any_cast<const Counted&>(change.oldValue).value, 1);
        }
    }
};

struct OptionsCase {
    int options;
    bool newMade;  // copies of the new value were made for the change
    bool oldMade;  // copies of the old value were made for it
};

class ValuesAskedFor : public ::testing::TestWithParam<OptionsCase> {};

// Every set builds only what its observers asked for: a tick watched for the set alone
// copies nothing.
TEST_P(ValuesAskedFor, AreTheOnlyOnesASetMakes) {
    const OptionsCase& c = GetParam();
    CountedSubject s;
    ChangeReader r;
    s.addObserver(&r, "held", c.options);
    Counted::copiesOf.clear();
    s.setThroughKey(2);
    EXPECT_EQ(s.held.value, 2);
    EXPECT_EQ(r.hadNew, c.newMade);
    EXPECT_EQ(r.hadOld, c.oldMade);
    // Indexing yields 0 for a value never copied. With options 0 this also requires that storing
    // the new value moves it.
    EXPECT_EQ(Counted::copiesOf[2] > 0, c.newMade);
    EXPECT_EQ(Counted::copiesOf[1] > 0, c.oldMade);
}

// Bit 1 asks for the new value and bit 2 for the old one, so 3 asks for both and 0 for neither.
INSTANTIATE_TEST_SUITE_P(Options, ValuesAskedFor,
                         ::testing::Values(OptionsCase{0, false, false},
                                           OptionsCase{1, true, false}, OptionsCase{2, false, true},
                                           OptionsCase{3, true, true}),
                         [](const ::testing::TestParamInfo<OptionsCase>& info) {
                             return "Options" + std::to_string(info.param.options);
                         });

}  // namespace
