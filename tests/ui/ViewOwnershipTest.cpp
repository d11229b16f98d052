// Who owns a view and its widget: a window with nested views, some of them also held from
// outside, destroyed in each order. Run under the sanitizers, a widget deleted twice fails.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "ui/toolkit/Button.hpp"
#include "ui/toolkit/TextField.hpp"
#include "ui/toolkit/View.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo::tk {
namespace {

// Counts the widgets of the whole process, other tests' included, so callers compare it with a
// count taken beforehand and not with a fixed number.
int widgetCount() {
    return static_cast<int>(QApplication::allWidgets().size());
}

// content ── panel ── row ── field
//         │               └─ button
//         └─ badge
// The test holds `row` and `badge` and the field within the row, as a controller holds
// the views it updates.
struct Tree {
    Tree() {
        window = std::make_shared<Window>(Rect{0, 0, 300, 200});
        // `panel` and `button` are locals. Once the constructor returns, only the view tree can
        // keep them alive, while `row`, `field` and `badge` also have a handle here.
        auto panel = View::initWithFrame({10, 10, 200, 150});
        row = View::initWithFrame({0, 0, 200, 40});
        field = View::initWithFrame<TextField>({0, 0, 120, 24});
        auto button = View::initWithFrame<Button>({130, 0, 60, 24});
        badge = View::initWithFrame({220, 10, 40, 40});
        row->addSubview(field);
        row->addSubview(button);
        panel->addSubview(row);
        window->contentView()->addSubview(panel);
        window->contentView()->addSubview(badge);
        window->makeKeyAndOrderFront();
        // A QPointer owns nothing and turns null when its widget is destroyed, so this list can
        // watch all seven widgets without changing who deletes them. The panel's and the button's
        // have to be noted now, as no handle to those views remains.
        widgets = {window->widget(), window->contentView()->widget(),
                   panel->widget(),  row->widget(),
                   field->widget(),  button->widget(),
                   badge->widget()};
    }

    bool allWidgetsGone() const {
        for (const QPointer<QWidget>& w : widgets) {
            if (w)
                return false;
        }
        return true;
    }

    // Handles a test has not reset go in reverse order of declaration, so the window is the last
    // to be destroyed.
    WindowPtr window;
    ViewPtr row;
    std::shared_ptr<TextField> field;
    ViewPtr badge;
    std::vector<QPointer<QWidget>> widgets;
};

TEST(ViewOwnership, EveryWidgetGoesOnceInEachOrderOfRelease) {
    using Step = std::function<void(Tree&)>;
    const Step window = [](Tree& t) { t.window.reset(); };
    const Step row = [](Tree& t) { t.row.reset(); };
    const Step field = [](Tree& t) { t.field.reset(); };
    const Step badge = [](Tree& t) { t.badge.reset(); };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } orders[] = {
        {"holders, then the window", {field, row, badge, window}},
        {"the window, then the holders", {window, row, badge, field}},
        {"the window between the holders", {badge, window, field, row}},
        {"the row before the field it holds", {row, window, field, badge}},
    };
    // Taken once, before the first tree. Each order has to come back to this same count, so a
    // widget left over from one order also fails those after it.
    const int before = widgetCount();
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        {
            Tree tree;
            // A lower bound, since a window may bring widgets beyond the seven listed.
            EXPECT_GE(widgetCount(), before + static_cast<int>(tree.widgets.size()));
            for (const Step& step : order.steps)
                step(tree);
            // Checked while `tree` is still in scope: the four steps alone must have removed the
            // widgets, not the destructor of `Tree`.
            EXPECT_TRUE(tree.allWidgetsGone());
        }
        QApplication::processEvents();
        EXPECT_EQ(widgetCount(), before);
    }
}

TEST(ViewOwnership, AViewHeldPastItsWindowHasNoWidgetAndStaysSafeToUse) {
    Tree tree;
    tree.window.reset();
    EXPECT_TRUE(tree.allWidgetsGone());
    ASSERT_TRUE(tree.row);
    EXPECT_EQ(tree.row->widget(), nullptr);
    EXPECT_EQ(tree.row->superview(), nullptr);
    EXPECT_EQ(tree.row->window(), nullptr);
    // The field and the button. The test has no handle to the button, so the row itself must be
    // keeping it alive.
    EXPECT_EQ(tree.row->subviews().size(), 2u);
    // With no widget behind the row, these calls have nothing to act on. They only have to return,
    // and the snapshot comes back null.
    tree.row->setFrame({0, 0, 100, 20});
    tree.row->setHidden(true);
    tree.row->setNeedsDisplay(true);
    tree.row->displayIfNeeded();
    EXPECT_TRUE(tree.row->snapshot().isNull());
    tree.field->setStringValue("still here");
    EXPECT_EQ(tree.field->stringValue(), "still here");
    tree.badge->addSubview(tree.row);
    EXPECT_EQ(tree.row->superview(), tree.badge.get());
}

TEST(ViewOwnership, AViewTakenOutOfItsSuperviewKeepsItsWidgetUntilItsHolderLetsGo) {
    const int before = widgetCount();
    Tree tree;
    QPointer<QWidget> rowWidget = tree.row->widget();
    // The order matters: the row has to leave the tree before the window goes, or its widget would
    // go with the window, as in the test above.
    tree.row->removeFromSuperview();
    tree.window.reset();
    ASSERT_TRUE(rowWidget);
    EXPECT_EQ(tree.row->widget(), rowWidget.data());
    EXPECT_EQ(rowWidget->parentWidget(), nullptr);
    EXPECT_TRUE(tree.field->widget());
    tree.field.reset();
    EXPECT_TRUE(rowWidget);  // the row still holds the field
    // The last reference to the row, so its widget goes here. The badge stayed in the tree, so its
    // widget went with the window and only the view object is left to release.
    tree.row.reset();
    EXPECT_FALSE(rowWidget);
    tree.badge.reset();
    QApplication::processEvents();
    EXPECT_EQ(widgetCount(), before);
}

}  // namespace
}  // namespace lumo::tk
