#pragma once

#include <vector>

#include <QObject>

namespace lumo::tk {

class View;

// Tells views that track the pointer (View::setTracksPointer) when it comes into their
// frame and leaves it, by where the pointer is in their window, whatever other views lie
// over them: a label or a button on the cover does not take the pointer off the cover.
class PointerTracker : public QObject {
    Q_OBJECT

  public:
    // The application's tracker, a child of the application whose events it watches, and
    // gone with it; made by the first view that tracks when `make`. Null without one.
    static PointerTracker* find(bool make);

    void track(View* view);
    void untrack(View* view);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit PointerTracker(QObject* app);
    void pointerMoved(const QWidget* window, QPointF global);
    void pointerLeft(const QWidget* window);

    struct Tracked {
        View* view;  // not owned; untracked before it goes
        bool inside;
    };
    std::vector<Tracked> tracked_;
};

}  // namespace lumo::tk
