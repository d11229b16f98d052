#pragma once

#include <string>
#include <vector>

#include <QPointer>

class QWidget;

namespace lumo::tk {

class Window;

// Says a text to screen readers as it appears, as a desktop notification is said, without
// the user moving to it: a status the window shows ("正在连接…"). It stands in the window
// as an invisible notification that shows anew with each text.
class Announcer {
  public:
    explicit Announcer(Window* window);
    ~Announcer();
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    void announce(const std::string& text);
    // The text said last, and how many were said; for tests.
    std::string lastAnnouncement() const { return last_; }
    int announcementCount() const { return count_; }
    // Everything said, in order; for tests.
    const std::vector<std::string>& announcements() const { return said_; }
    // What screen readers are handed, for tests.
    QWidget* widget() const { return widget_; }

  private:
    QPointer<QWidget> widget_;  // a child of the window's widget, and gone with it
    std::string last_;
    int count_ = 0;
    std::vector<std::string> said_;
};

}  // namespace lumo::tk
