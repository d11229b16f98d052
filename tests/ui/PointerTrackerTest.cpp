// Views that track the pointer hear when it comes into their frame and when it leaves, by
// where the pointer is in their window, whatever other views lie over them.

#include "ui/toolkit/PointerTracker.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include "ui/toolkit/View.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo::tk {
namespace {

class TrackingView : public View {
  public:
    using View::View;
    std::vector<std::string> heard;
    void mouseEntered(const Event&) override { heard.push_back("entered"); }
    void mouseExited(const Event&) override { heard.push_back("exited"); }
};

// The pointer moves to `at` in the window's widget (y down), as the event reaches `target`,
// the widget Qt finds under it.
void movePointer(QWidget* window, QWidget* target, QPoint at) {
    const QPointF global = window->mapToGlobal(QPointF(at));
    QMouseEvent move(QEvent::MouseMove, target->mapFromGlobal(global), global, Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
}

TEST(PointerTracker, AViewHearsThePointerComeAndGoWhateverLiesOverIt) {
    Window window(Rect{100, 100, 200, 100});
    // The cover fills the window's left half; a label lies over it.
    auto cover = View::initWithFrame<TrackingView>({0, 0, 100, 100});
    auto label = View::initWithFrame({10, 10, 80, 20});
    window.contentView()->addSubview(cover);
    window.contentView()->addSubview(label);
    cover->setTracksPointer(true);
    window.makeKeyAndOrderFront();
    QWidget* w = window.widget();
    ASSERT_NE(PointerTracker::find(false), nullptr);

    movePointer(w, w, {150, 50});
    EXPECT_TRUE(cover->heard.empty()) << "outside the cover";
    movePointer(w, label->widget(), {50, 80});
    movePointer(w, cover->widget(), {40, 40});
    EXPECT_EQ(cover->heard, std::vector<std::string>{"entered"}) << "over the label, then itself";
    movePointer(w, w, {150, 50});
    EXPECT_EQ(cover->heard, (std::vector<std::string>{"entered", "exited"}));

    // The pointer leaving the window takes it off the cover too.
    movePointer(w, cover->widget(), {40, 40});
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w, &leave);
    EXPECT_EQ(cover->heard, (std::vector<std::string>{"entered", "exited", "entered", "exited"}));

    // A view that no longer tracks hears nothing.
    cover->setTracksPointer(false);
    cover->heard.clear();
    movePointer(w, cover->widget(), {40, 40});
    EXPECT_TRUE(cover->heard.empty());
}

}  // namespace
}  // namespace lumo::tk
