// Wheel and touchpad events turned into scroll events and gestures, with the quiet spell
// timed on a scripted clock.

#include "ui/toolkit/WheelGesture.hpp"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QWheelEvent>

#include "tests/support/ScriptedScheduler.hpp"
#include "ui/toolkit/Application.hpp"

namespace lumo::tk {
namespace {

using std::chrono::milliseconds;

// One step of a case: a wheel event, or the clock moving on by `rest` with no event.
struct Step {
    WheelSample sample;
    // Above zero, this makes the step a pause and `sample` is ignored. The default of zero marks a
    // wheel event.
    milliseconds rest{0};
};

Step notch(int angle) {
    return {{angle, 0, WheelPhase::None}};
}
Step pixels(double y, WheelPhase phase = WheelPhase::None) {
    return {{0, y, phase}};
}
// A sideways scroll or a tilted wheel: the event carries no vertical part at all.
Step sideways(WheelPhase phase = WheelPhase::None) {
    return {{0, 0, phase}};
}
// By default the pause lasts the whole quiet spell, just enough to end a burst of notches.
Step rest(milliseconds ms = WheelGesture::kQuietSpell) {
    return {{}, ms};
}

// Anything but the three named phases reads "none", which is how the scrolls of a plain mouse
// wheel appear in the trace.
const char* phaseName(EventPhase phase) {
    switch (phase) {
        case EventPhase::Began:
            return "began";
        case EventPhase::Changed:
            return "changed";
        case EventPhase::Ended:
            return "ended";
        default:
            return "none";
    }
}

struct WheelCase {
    const char* name;
    // Passed to `handle` with each event. When false, the case expects scroll lines only, with no
    // "begin" or "end".
    bool gestures;
    std::vector<Step> steps;
    // The handler calls in order, one string each, as `recording` writes them.
    std::vector<std::string> expected;
};

// One millisecond less than the quiet spell. Two such pauses together outlast the spell, so a
// burst that survives both shows that the notch between them restarted the timer.
const milliseconds kJustShort = WheelGesture::kQuietSpell - milliseconds(1);

// An angle of 120 is one step and ten pixels are one line, so 25 pixels give +2.5. With gestures
// on, small angles add up: 40 + 40 + 40 makes one step, while the 60 and -90 after it never reach
// a whole notch in either direction. A later 60 on its own still begins and ends a gesture,
// without a scroll. With gestures off nothing is held back, and an angle of 40 gives 40 / 120 =
// +0.333333 at once.
const WheelCase kCases[] = {
    {"a notch away from the user is one gesture of one step",
     true,
     {notch(120), rest()},
     {"begin", "scroll +1 none", "end"}},
    {"a notch towards the user", true, {notch(-120), rest()}, {"begin", "scroll -1 none", "end"}},
    {"a tilted wheel is no scroll and no gesture", true, {sideways(), sideways(), rest()}, {}},
    {"a burst of notches is one gesture",
     true,
     {notch(120), notch(120), notch(-120), rest()},
     {"begin", "scroll +1 none", "scroll +1 none", "scroll -1 none", "end"}},
    {"each notch restarts the quiet spell",
     true,
     {notch(120), rest(kJustShort), notch(120), rest(kJustShort)},
     {"begin", "scroll +1 none", "scroll +1 none"}},
    {"a sideways event neither ends nor prolongs a burst",
     true,
     {notch(120), rest(kJustShort), sideways(), rest(milliseconds(1))},
     {"begin", "scroll +1 none", "end"}},
    {"a high-resolution wheel steps once per whole notch",
     true,
     {notch(40), notch(40), notch(40), notch(60), notch(-90), rest(), notch(60), rest()},
     {"begin", "scroll +1 none", "end", "begin", "end"}},
    {"a wheel that reports only pixels scrolls a line per ten",
     true,
     {pixels(25), rest()},
     {"begin", "scroll +2.5 none", "end"}},
    {"a touchpad's phases are the gesture",
     true,
     {pixels(0, WheelPhase::Began), pixels(30, WheelPhase::Changed),
      pixels(-10, WheelPhase::Changed), pixels(0, WheelPhase::Ended), rest()},
     {"begin", "scroll +3 changed", "scroll -1 changed", "end"}},
    {"a touchpad gesture begins at its first vertical movement",
     true,
     {pixels(0, WheelPhase::Began), sideways(WheelPhase::Changed), pixels(10, WheelPhase::Changed),
      pixels(20, WheelPhase::Ended)},
     {"begin", "scroll +1 changed", "scroll +2 ended", "end"}},
    {"a sideways touchpad scroll is no gesture",
     true,
     {sideways(WheelPhase::Began), sideways(WheelPhase::Changed), sideways(WheelPhase::Changed),
      sideways(WheelPhase::Ended), rest()},
     {}},
    {"coasting after the fingers left moves nothing",
     true,
     {pixels(0, WheelPhase::Began), pixels(10, WheelPhase::Changed), pixels(0, WheelPhase::Ended),
      pixels(40, WheelPhase::Momentum), rest()},
     {"begin", "scroll +1 changed", "end"}},
    {"fingers on the touchpad end a resting wheel burst",
     true,
     {notch(120), pixels(0, WheelPhase::Began), pixels(10, WheelPhase::Changed),
      pixels(0, WheelPhase::Ended), rest()},
     {"begin", "scroll +1 none", "end", "begin", "scroll +1 changed", "end"}},
    {"a view without gestures gets only scroll events",
     false,
     {notch(120), notch(40), sideways(), pixels(0, WheelPhase::Began),
      pixels(20, WheelPhase::Changed), pixels(0, WheelPhase::Ended), rest()},
     {"scroll +1 none", "scroll +0.333333 none", "scroll +2 changed"}},
};

class WheelGestureTest : public testing::Test {
  protected:
    // The scripted clock has to be in place before a wheel event is handled, because the first one
    // starts the quiet spell's timer.
    void SetUp() override { Application::sharedApplication()->setScheduler(clock); }
    void TearDown() override { Application::sharedApplication()->setScheduler(nullptr); }

    WheelGesture::Handlers recording() {
        // The handlers stand in the order begin, scroll, end. They capture the fixture, so a
        // `WheelGesture` made from them must not outlive it. The tests keep theirs local.
        return {[this] { trace.push_back("begin"); },
                [this](double deltaY, EventPhase phase) {
                    std::ostringstream text;
                    // `showpos` writes the plus sign the expected strings carry, and the stream's
                    // default of six significant digits turns a third into 0.333333.
                    text << "scroll " << std::showpos << deltaY << " " << phaseName(phase);
                    trace.push_back(text.str());
                },
                [this] { trace.push_back("end"); }};
    }

    std::shared_ptr<ScriptedScheduler> clock = std::make_shared<ScriptedScheduler>();
    std::vector<std::string> trace;
};

TEST_F(WheelGestureTest, TurnsWheelEventsIntoScrollsAndGestures) {
    for (const WheelCase& c : kCases) {
        SCOPED_TRACE(c.name);
        trace.clear();
        // A new object for each case, so no part of a notch carries over. Some cases stop in
        // mid-burst, and destroying the object drops the pending timer, which would otherwise add
        // an "end" to the next case's trace on the shared clock.
        WheelGesture wheel(recording());
        for (const Step& step : c.steps) {
            if (step.rest > milliseconds(0))
                clock->advance(step.rest);
            else
                wheel.handle(step.sample, c.gestures);
        }
        EXPECT_EQ(trace, c.expected);
    }
}

TEST_F(WheelGestureTest, TheQuietSpellRunsOnTheToolkitsSchedulerAndStopsWithTheGesture) {
    {
        // The inner block destroys `wheel` while its timer is still pending, which is the
        // situation being checked.
        WheelGesture wheel(recording());
        wheel.handle(notch(120).sample, true);
        EXPECT_TRUE(wheel.inGesture());
        EXPECT_EQ(clock->pendingCount(), 1u);
        EXPECT_EQ(clock->nextDueIn(), WheelGesture::kQuietSpell);
    }
    // A view that goes away mid-burst leaves no timer behind to call it.
    EXPECT_EQ(clock->pendingCount(), 0u);
    // Moves past the moment the timer was due. The trace still has no "end": destroying the object
    // in mid-gesture does not report one.
    clock->advance(WheelGesture::kQuietSpell);
    EXPECT_EQ(trace, (std::vector<std::string>{"begin", "scroll +1 none"}));
}

TEST(WheelSample, TakesOnlyTheVerticalPartOfQtsEvents) {
    const struct {
        // `pixel` and `angle` go into Qt's event as they are. In {5, -12} only the -12 may come
        // through, and an angle of {120, 0} must give zero.
        QPoint pixel, angle;
        Qt::ScrollPhase phase;
        WheelSample expected;
    } cases[] = {
        {{}, {0, 120}, Qt::NoScrollPhase, {120, 0, WheelPhase::None}},
        {{}, {120, 0}, Qt::NoScrollPhase, {0, 0, WheelPhase::None}},
        {{30, 0}, {}, Qt::ScrollUpdate, {0, 0, WheelPhase::Changed}},
        {{5, -12}, {}, Qt::ScrollBegin, {0, -12, WheelPhase::Began}},
        {{}, {}, Qt::ScrollEnd, {0, 0, WheelPhase::Ended}},
        {{0, 4}, {}, Qt::ScrollMomentum, {0, 4, WheelPhase::Momentum}},
    };
    for (const auto& c : cases) {
        const QWheelEvent event(QPointF(1, 1), QPointF(1, 1), c.pixel, c.angle, Qt::NoButton,
                                Qt::NoModifier, c.phase, false);
        const WheelSample s = WheelSample::fromQt(event);
        EXPECT_EQ(s.angleY, c.expected.angleY);
        EXPECT_EQ(s.pixelY, c.expected.pixelY);
        // The phase is kept even when the vertical part is zero, since a gesture's begin and end
        // can arrive without any movement.
        EXPECT_EQ(s.phase, c.expected.phase);
    }
}

}  // namespace
}  // namespace lumo::tk
