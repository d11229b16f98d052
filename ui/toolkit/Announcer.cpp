#include "ui/toolkit/Announcer.hpp"

#include <QWidget>

#include "ui/toolkit/Window.hpp"
#include "ui/toolkit/detail/Widgets.hpp"

namespace lumo::tk {

namespace {

// Draws nothing and takes no input; to screen readers a notification that says its name
// (Accessibility.cpp reads the property).
class AnnouncementWidget : public QWidget {
  public:
    explicit AnnouncementWidget(QWidget* parent) : QWidget(parent) {
        setProperty(kNotificationProperty, true);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
    }
};

}  // namespace

Announcer::Announcer(Window* window) {
    if (window && window->widget())
        widget_ = new AnnouncementWidget(window->widget());
}

Announcer::~Announcer() {
    delete widget_.data();
}

void Announcer::announce(const std::string& text) {
    last_ = text;
    ++count_;
    said_.push_back(text);
    if (!widget_)
        return;
    // Shown again with the new name, the notification is said.
    widget_->hide();
    widget_->setAccessibleName(QString::fromStdString(text));
    widget_->lower();
    widget_->show();
}

}  // namespace lumo::tk
