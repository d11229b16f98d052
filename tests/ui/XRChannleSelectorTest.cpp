/*
 * Feeds scrolls, gestures and clicks to a channel selector and checks what it shows and what it
 * tells its observers. Scrolling moves an index and writes the entry's name on a band across the
 * middle, but the index is published as `currentindex` only when a gesture ends, while a click
 * publishes `isPlaying` at once. The earlier tests mostly call the selector's handlers directly;
 * the later ones send Qt events to the band's widget and rely on them reaching the selector.
 * `SelectorTest` holds the selector and a recorder that must be attached before the input and
 * detached before it is destroyed. `WheelTest` adds a list of three channels, a window and a
 * scripted clock, which has to be advanced before a burst of notches ends.
 */
#include "ui/XRChannleSelector.hpp"

#include <any>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include "tests/support/ScriptedScheduler.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/WheelGesture.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo {
namespace {

using tk::Event;
using tk::EventType;

ChannelListPtr channels(std::initializer_list<const char*> names) {
    auto list = std::make_shared<ChannelList>();
    for (const char* n : names) {
        auto c = std::make_shared<CChannel>();
        // The name is the only thing set, as it is what the band displays.
        c->setName(Value(n));
        list->push_back(c);
    }
    return list;
}

// Records every notification with the value it carried.
class Recorder : public KeyValueObserver {
  public:
    void observeValueForKeyPath(const std::string& key, const KeyValueObservable*,
                                const KeyValueChange& change, const std::string&) override {
        keys.push_back(key);
        values.push_back(change.newValue);
    }
    std::vector<std::string> keys;
    // Parallel to `keys`: entry i of both belongs to the same notification. The values stay
    // type-erased, so a test must cast to the exact type, optional included, or `std::any_cast`
    // throws.
    std::vector<std::any> values;
};

Event scroll(double deltaY) {
    // No location and no window: the direct calls depend only on the sign of `deltaY`.
    return Event(EventType::ScrollWheel, {}, nullptr, deltaY);
}

Event gesture(EventType type) {
    return Event(type, {}, nullptr);
}

class SelectorTest : public testing::Test {
  protected:
    void SetUp() override {
        selector = std::make_shared<XRChannleSelector>(tk::Rect{0, 32, 400, 250});
        selector->addObserver(&recorder, "currentindex", KeyValueObservingOptionNew,
                              "channelchange");
        selector->addObserver(&recorder, "isPlaying", KeyValueObservingOptionNew,
                              "changeplaystatus");
    }
    // Needed before the members are destroyed: `recorder` is declared after `selector`, so it goes
    // first, and the selector would be left with a pointer to a dead observer.
    void TearDown() override { selector->removeObserver(&recorder); }

    void scrollTo(int64_t index) {
        for (int64_t i = 0; i < index; ++i) {
            // One step per event whatever its size, so `index` events lead from entry 0 to
            // `index`.
            selector->scrollWheel(scroll(1));
        }
        // Catches a start beyond the end of the list, where scrolling stops early. A failed ASSERT
        // leaves only this helper, and the calling test goes on.
        ASSERT_EQ(selector->channelIndex(), index);
    }
    std::string band() const { return selector->middleChannelHolder()->stringValue(); }
    double bandAlpha() const { return selector->middleChannelHolder()->alphaValue(); }

    std::shared_ptr<XRChannleSelector> selector;
    Recorder recorder;
};

TEST_F(SelectorTest, MakesAnInvisibleBandAcrossTheMiddle) {
    const auto& holder = selector->middleChannelHolder();
    // Centred in the selector's height of 250: (250 - 40) / 2 = 105. The gap is the same above and
    // below, so the widget's geometry has the same y whichever edge the frame counts from.
    EXPECT_EQ(holder->frame(), (tk::Rect{0, 105, 400, 40}));
    EXPECT_EQ(holder->widget()->geometry(), QRect(0, 105, 400, 40));
    EXPECT_EQ(holder->superview(), selector.get());
    EXPECT_EQ(bandAlpha(), 0.0);
    EXPECT_EQ(band(), "");
    EXPECT_EQ(holder->font().qfont().family(), QStringLiteral("Heiti SC"));
    EXPECT_EQ(holder->font().pointSize(), 40);
    EXPECT_EQ(holder->alignment(), tk::CenterTextAlignment);
    EXPECT_FALSE(holder->isBezeled());
    EXPECT_FALSE(holder->isEditable());
    EXPECT_FALSE(holder->isSelectable());
    EXPECT_TRUE(holder->drawsBackground());
    EXPECT_EQ(holder->textColor().qcolor(), QColor::fromRgbF(1, 1, 1, 0.9f));
    EXPECT_EQ(holder->backgroundColor().qcolor(), QColor::fromRgbF(0, 0, 0, 0.3f));
    EXPECT_TRUE(selector->acceptsTouchEvents());
    // The index starts at 0, yet `currentindex` has no value. Being on the first entry and having
    // published it are different states.
    EXPECT_EQ(selector->channelIndex(), 0);
    EXPECT_FALSE(selector->currentindex().has_value());
    EXPECT_FALSE(selector->isPlaying().has_value());
    EXPECT_TRUE(recorder.keys.empty());
}

struct IndexCase {
    const char* name;
    int64_t start;
    double deltaY;
    int64_t expected;
};

// Only the sign of `deltaY` counts, and the index stays within 0 to 2. From 0, both 0.01 and 40
// lead to 1; from 2, a delta of 0.5 would lead to 3 and stays at 2.
const IndexCase kIndexCases[] = {
    {"down at the first entry stays", 0, -3, 0}, {"up at the last entry stays", 2, 0.5, 2},
    {"no vertical part stays", 1, 0, 1},         {"a tiny amount is one step", 0, 0.01, 1},
    {"a large amount is one step", 0, 40, 1},    {"down from the last entry", 2, -3, 1},
};

TEST_F(SelectorTest, ScrollMovesOneStepWithinTheListAndNamesTheEntry) {
    // In the same order as the list below, so the expected index also picks the expected text.
    const char* names[] = {"红心兆赫", "华语", "欧美"};
    for (const IndexCase& c : kIndexCases) {
        SCOPED_TRACE(c.name);
        // A new selector for each case, because `scrollTo` counts its steps from index 0.
        SetUp();
        selector->setSelection(channels({"红心兆赫", "华语", "欧美"}));
        scrollTo(c.start);
        selector->scrollWheel(scroll(c.deltaY));
        EXPECT_EQ(selector->channelIndex(), c.expected);
        // The name is written even when the index cannot move: the first case scrolls down at
        // entry 0 with no scroll before it, and the band still has to show that entry.
        EXPECT_EQ(band(), names[c.expected]);
        // Scrolling alone publishes nothing and leaves the band invisible.
        EXPECT_TRUE(recorder.keys.empty());
        EXPECT_EQ(bandAlpha(), 0.0);
        TearDown();
    }
}

TEST_F(SelectorTest, GestureShowsTheBandAndEveryEndPublishes) {
    selector->setSelection(channels({"红心兆赫", "华语", "欧美"}));
    selector->beginGestureWithEvent(gesture(EventType::BeginGesture));
    // Beginning a gesture only makes the band visible. Its text comes from the first scroll.
    EXPECT_EQ(bandAlpha(), 1.0);
    EXPECT_EQ(band(), "");  // no scroll yet
    selector->scrollWheel(scroll(2));
    EXPECT_EQ(band(), "华语");
    selector->endGestureWithEvent(gesture(EventType::EndGesture));
    EXPECT_EQ(bandAlpha(), 0.0);
    // A second end with no begin before it publishes the same index again, so an observer must
    // expect repeated values.
    selector->endGestureWithEvent(gesture(EventType::EndGesture));

    ASSERT_EQ(recorder.keys, (std::vector<std::string>{"currentindex", "currentindex"}));
    for (const std::any& v : recorder.values) {
        // The published type is an optional of `int64_t`. Casting to a plain integer would throw,
        // even though a value is present.
        EXPECT_EQ(std::any_cast<std::optional<int64_t>>(v), std::optional<int64_t>(1));
    }
    EXPECT_EQ(selector->currentindex(), std::optional<int64_t>(1));
}

TEST_F(SelectorTest, WithoutAListGesturesShowAndPublishNothing) {
    selector->beginGestureWithEvent(gesture(EventType::BeginGesture));
    // With no list there is nothing to name, so the band stays invisible even during a gesture.
    EXPECT_EQ(bandAlpha(), 0.0);
    selector->scrollWheel(scroll(1));
    EXPECT_EQ(selector->channelIndex(), 0);
    EXPECT_EQ(band(), "");
    selector->endGestureWithEvent(gesture(EventType::EndGesture));
    EXPECT_TRUE(recorder.keys.empty());
    EXPECT_FALSE(selector->currentindex().has_value());
}

TEST_F(SelectorTest, AnEmptyListIsNeverIndexed) {
    // An empty list is a different case from no list. Its last index would be -1, so both
    // directions are tried: neither may move the index off 0 or look up a name.
    selector->setSelection(std::make_shared<ChannelList>());
    selector->scrollWheel(scroll(1));
    selector->scrollWheel(scroll(-1));
    EXPECT_EQ(selector->channelIndex(), 0);
    EXPECT_EQ(band(), "");
}

TEST_F(SelectorTest, ClickFlipsIsPlayingUnlessTheWindowMoved) {
    auto window = std::make_shared<tk::Window>(tk::Rect{100, 100, 400, 260});
    window->contentView()->addSubview(selector);
    // Press and release carry the same location throughout. What tells a click from a drag of the
    // window is therefore the window's own frame, which changes between the two below.
    const Event down(EventType::LeftMouseDown, {200, 150}, window.get());
    const Event up(EventType::LeftMouseUp, {200, 150}, window.get());

    selector->mouseDown(down);
    selector->mouseUp(up);
    EXPECT_EQ(selector->isPlaying(), std::optional<int32_t>(1));

    selector->mouseDown(down);
    // Moves the origin from (100, 100) to (130, 90) while the button is down, so the release must
    // leave `isPlaying` at 1.
    window->setFrame({130, 90, 400, 260}, true);
    selector->mouseUp(up);
    EXPECT_EQ(selector->isPlaying(), std::optional<int32_t>(1));

    selector->mouseDown(down);
    selector->mouseUp(up);
    EXPECT_EQ(selector->isPlaying(), std::optional<int32_t>(0));
    selector->mouseDown(down);
    selector->mouseUp(up);
    EXPECT_EQ(selector->isPlaying(), std::optional<int32_t>(1));

    // Three notifications for four presses: 1, 0 and 1. The press during which the window moved
    // adds none.
    ASSERT_EQ(recorder.keys.size(), 3u);
    EXPECT_EQ(std::any_cast<std::optional<int32_t>>(recorder.values[1]), std::optional<int32_t>(0));
}

TEST_F(SelectorTest, AnyValueButOneClicksToOne) {
    // Setting the property notifies too, which accounts for the first of the two records.
    selector->setIsPlaying(5);
    ASSERT_EQ(recorder.keys.size(), 1u);
    selector->mouseDown(Event(EventType::LeftMouseDown, {}, nullptr));
    selector->mouseUp(Event(EventType::LeftMouseUp, {}, nullptr));
    // Only a value of exactly 1 flips to 0. From 5, as from no value at all, a click gives 1.
    EXPECT_EQ(selector->isPlaying(), std::optional<int32_t>(1));
    EXPECT_EQ(recorder.keys.size(), 2u);
}

// A screen reader finds the cover as a button and presses it as a click does.
TEST_F(SelectorTest, AScreenReaderPressesItAsAButton) {
    // The interface is looked up through the widget, as an assistive tool would reach it, and the
    // press goes through Qt's action interface instead of mouse events.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(selector->widget());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    ASSERT_NE(iface->actionInterface(), nullptr);
    const QString press = QAccessibleActionInterface::pressAction();
    ASSERT_TRUE(iface->actionInterface()->actionNames().contains(press));
    iface->actionInterface()->doAction(press);
    EXPECT_EQ(selector->isPlaying(), std::optional<int32_t>(1));
    iface->actionInterface()->doAction(press);
    EXPECT_EQ(selector->isPlaying(), std::optional<int32_t>(0));
    // One notification for each press, so a press must not also count as a click.
    EXPECT_EQ(recorder.keys, (std::vector<std::string>{"isPlaying", "isPlaying"}));
}

// The same through Qt's own events: a press and release of the primary button on the
// band (which lets clicks through) reach the selector; other buttons do nothing.
TEST_F(SelectorTest, QtClicksOnTheBandReachTheSelector) {
    auto window = std::make_shared<tk::Window>(tk::Rect{100, 100, 400, 260});
    window->contentView()->addSubview(selector);
    window->makeKeyAndOrderFront();
    QWidget* band = selector->middleChannelHolder()->widget();
    // In the band's own coordinates: the centre of its 400 by 40 area.
    const QPointF at(200, 20);
    auto send = [&](QEvent::Type type, Qt::MouseButton button) {
        QMouseEvent e(type, at, band->mapToGlobal(at), button,
                      type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
        // `sendEvent` delivers before it returns, so the event can live on the stack and the
        // result can be checked straight away.
        QApplication::sendEvent(band, &e);
    };
    // The right button comes first, while `isPlaying` still has no value, so any reaction to it
    // would show.
    send(QEvent::MouseButtonPress, Qt::RightButton);
    send(QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_FALSE(selector->isPlaying().has_value());
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(selector->isPlaying(), std::optional<int32_t>(1));
}

TEST_F(SelectorTest, TheIndexCanBeMovedToThePlayingChannelWithoutPublishing) {
    selector->setChannelIndex(1);  // no list yet: nothing to move through
    EXPECT_EQ(selector->channelIndex(), 0);
    EXPECT_EQ(band(), "");

    selector->setSelection(channels({"红心兆赫", "华语", "欧美"}));
    // Out-of-range indexes are pulled to the nearest entry: with three channels 7 becomes 2 and -1
    // becomes 0.
    const struct { int64_t given, expected; } cases[] = {{1, 1}, {2, 2}, {7, 2}, {-1, 0}, {0, 0}};
    for (const auto& c : cases) {
        selector->setChannelIndex(c.given);
        EXPECT_EQ(selector->channelIndex(), c.expected) << c.given;
    }
    selector->setChannelIndex(1);
    EXPECT_EQ(band(), "华语");
    EXPECT_EQ(bandAlpha(), 0.0);
    EXPECT_TRUE(recorder.keys.empty());
    EXPECT_FALSE(selector->currentindex().has_value());

    // The next scroll steps from there.
    selector->scrollWheel(scroll(1));
    EXPECT_EQ(selector->channelIndex(), 2);
    selector->setSelection(std::make_shared<ChannelList>());
    // The index stands at 2 from the scroll above. With an empty list no entry is valid, so a
    // request for 3 brings it back to 0.
    selector->setChannelIndex(3);
    EXPECT_EQ(selector->channelIndex(), 0);
}

// The selector over a window, fed Qt's wheel events; the quiet spell runs on a scripted
// clock.
class WheelTest : public SelectorTest {
  public:
    // Public, unlike in the base fixture, because the lambdas in the table of scroll cases call
    // `wheel` from outside the class. The clock is installed before any wheel event can start a
    // timer.
    void SetUp() override {
        SelectorTest::SetUp();
        tk::Application::sharedApplication()->setScheduler(clock);
        selector->setSelection(channels({"红心兆赫", "华语", "欧美"}));
        window = std::make_shared<tk::Window>(tk::Rect{0, 0, 400, 300});
        window->contentView()->addSubview(selector);
    }
    void TearDown() override {
        SelectorTest::TearDown();
        tk::Application::sharedApplication()->setScheduler(nullptr);
    }
    // A wheel turn over the band, which passes it on to the selector.
    void wheel(QPoint angle, Qt::ScrollPhase phase = Qt::NoScrollPhase, QPoint pixels = {}) {
        QWidget* target = selector->middleChannelHolder()->widget();
        const QPointF at(200, 20);
        QWheelEvent e(at, target->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                      phase, false);
        QApplication::sendEvent(target, &e);
    }
    void wheel(int angleY, Qt::ScrollPhase phase = Qt::NoScrollPhase) {
        // Sets only the vertical angle, with no pixels. Zero gives an event that carries just its
        // phase.
        wheel(QPoint(0, angleY), phase);
    }
    void restQuietSpell() { clock->advance(tk::WheelGesture::kQuietSpell); }

    std::shared_ptr<ScriptedScheduler> clock = std::make_shared<ScriptedScheduler>();
    std::shared_ptr<tk::Window> window;
};

TEST_F(WheelTest, AMouseWheelBurstIsOneGestureEndingAfterTheQuietSpell) {
    wheel(120);
    // The first notch both begins the gesture and scrolls, so the band is visible and already
    // names entry 1.
    EXPECT_EQ(bandAlpha(), 1.0);
    EXPECT_EQ(band(), "华语");
    wheel(120);
    wheel(120);  // already at the last entry
    EXPECT_EQ(selector->channelIndex(), 2);
    // Stops one millisecond before the spell runs out: the index stands at 2 but is not published
    // yet, and the band is still visible.
    clock->advance(tk::WheelGesture::kQuietSpell - std::chrono::milliseconds(1));
    EXPECT_TRUE(recorder.keys.empty());
    EXPECT_EQ(bandAlpha(), 1.0);

    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(bandAlpha(), 0.0);
    ASSERT_EQ(recorder.keys, (std::vector<std::string>{"currentindex"}));
    EXPECT_EQ(selector->currentindex(), std::optional<int64_t>(2));

    // The next burst is a gesture of its own; wheel towards the user goes back.
    wheel(-120);
    EXPECT_EQ(bandAlpha(), 1.0);
    EXPECT_EQ(band(), "华语");
    restQuietSpell();
    EXPECT_EQ(recorder.keys.size(), 2u);
    EXPECT_EQ(selector->currentindex(), std::optional<int64_t>(1));
    // The gesture has already ended and its timer is gone, so a further spell must not publish a
    // second time.
    restQuietSpell();  // nothing pending
    EXPECT_EQ(recorder.keys.size(), 2u);
    EXPECT_EQ(clock->pendingCount(), 0u);
}

// Right after launch the radio plays entry 1 and the controller has moved the index there.
struct ScrollCase {
    const char* name;
    std::function<void(WheelTest&)> scroll;
    // The value expected in `currentindex`, which also decides whether one notification or none is
    // expected.
    std::optional<int64_t> published;  // absent: nothing published
    const char* shown;                 // the band's text afterwards
};

// Each case starts at index 1. Sideways input leaves the index and the text as they were and
// publishes nothing; a notch away from the user gives 1 + 1 = 2, one towards the user 1 - 1 = 0.
// The 30 pixels upwards arrive in a single update, so they too move only one channel.
const ScrollCase kScrollCases[] = {
    {"a tilted wheel", [](WheelTest& t) { t.wheel(QPoint(120, 0)); }, std::nullopt, "华语"},
    {"a sideways pixel scroll",
     [](WheelTest& t) { t.wheel(QPoint(), Qt::NoScrollPhase, QPoint(40, 0)); }, std::nullopt,
     "华语"},
    {"a sideways touchpad gesture",
     [](WheelTest& t) {
         t.wheel(QPoint(), Qt::ScrollBegin);
         t.wheel(QPoint(), Qt::ScrollUpdate, QPoint(30, 0));
         t.wheel(QPoint(), Qt::ScrollEnd);
     },
     std::nullopt, "华语"},
    {"one notch away from the user", [](WheelTest& t) { t.wheel(120); }, 2, "欧美"},
    {"one notch towards the user", [](WheelTest& t) { t.wheel(-120); }, 0, "红心兆赫"},
    {"a touchpad gesture upwards",
     [](WheelTest& t) {
         t.wheel(0, Qt::ScrollBegin);
         t.wheel(QPoint(), Qt::ScrollUpdate, QPoint(0, 30));
         t.wheel(0, Qt::ScrollEnd);
     },
     2, "欧美"},
};

TEST_F(WheelTest, ScrollingRightAfterLaunchMovesOneChannelFromThePlayingOneOrNothing) {
    for (const ScrollCase& c : kScrollCases) {
        SCOPED_TRACE(c.name);
        // The fixture is already set up when the body starts, so the recorder is detached from the
        // old selector first, then emptied, then attached to the new one by `SetUp`.
        TearDown();
        recorder = Recorder();
        SetUp();
        // Writes entry 1's name on the band without showing it or publishing, which is why the
        // sideways cases expect that text afterwards.
        selector->setChannelIndex(1);
        c.scroll(*this);
        // Ends the burst in the notch cases. The touchpad case has already ended by its phase, and
        // the count below shows that the spell does not publish it again.
        restQuietSpell();
        EXPECT_EQ(bandAlpha(), 0.0);
        EXPECT_EQ(band(), std::string(c.shown));
        EXPECT_EQ(selector->currentindex(), c.published);
        EXPECT_EQ(recorder.keys.size(), c.published ? 1u : 0u);
    }
}

TEST_F(WheelTest, TouchpadPhasesAreTheGesture) {
    wheel(0, Qt::ScrollBegin);
    EXPECT_EQ(bandAlpha(), 0.0) << "no vertical movement yet";
    // An angle of 30 is a quarter of a notch, yet nothing is saved up during a touchpad gesture:
    // each update moves one channel, so two of them lead from 0 to 2.
    wheel(30, Qt::ScrollUpdate);
    EXPECT_EQ(bandAlpha(), 1.0);
    wheel(30, Qt::ScrollUpdate);
    EXPECT_TRUE(recorder.keys.empty());
    wheel(0, Qt::ScrollEnd);
    EXPECT_EQ(bandAlpha(), 0.0);
    ASSERT_EQ(recorder.keys.size(), 1u);
    EXPECT_EQ(selector->currentindex(), std::optional<int64_t>(2));
    // The end phase closed the gesture, so no quiet spell may be left running.
    EXPECT_EQ(clock->pendingCount(), 0u);
}

}  // namespace
}  // namespace lumo
