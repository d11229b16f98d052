#include <QAccessible>
#include <QAccessibleWidget>

#include "ui/toolkit/View.hpp"
#include "ui/toolkit/Window.hpp"
#include "ui/toolkit/detail/Widgets.hpp"

namespace lumo::tk {

namespace {

QAccessible::Role qtRole(AccessibilityRole role) {
    switch (role) {
        case AccessibilityRole::Button:
            return QAccessible::Button;
        case AccessibilityRole::Image:
            return QAccessible::Graphic;
        case AccessibilityRole::StaticText:
            return QAccessible::StaticText;
        case AccessibilityRole::Generic:
            break;
    }
    return QAccessible::Client;
}

// Stands for every plain widget. Qt may ask for a widget's interface while the widget is
// still being made, before it is known to be a view's, and keeps the first answer: so this
// one looks at the widget afresh on every question and otherwise answers as Qt would.
class ToolkitAccessible : public QAccessibleWidget {
  public:
    explicit ToolkitAccessible(QWidget* widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override {
        if (const Window* window = hostWindow())
            return window->sheetParent() ? QAccessible::Dialog : QAccessible::Window;
        if (const View* view = hostedView())
            return qtRole(view->accessibilityRole());
        return QAccessibleWidget::role();
    }

    QString text(QAccessible::Text t) const override {
        const View* view = hostedView();
        if (t == QAccessible::Name && view && widget()->accessibleName().isEmpty()) {
            const std::string value = view->accessibilityValue();
            if (!value.empty())
                return QString::fromStdString(value);
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (isPressable())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override {
        if (name == pressAction() && isPressable()) {
            View* view = hostedView();
            // A window under a sheet takes no press but the sheet's.
            const Window* window = view->window();
            if (widget()->isEnabled() && !(window && window->refusesInputFrom(view)))
                view->accessibilityPerformPress();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

  private:
    View* hostedView() const {
        const auto* host = dynamic_cast<const ViewHost*>(widget());
        return host ? host->hostedView() : nullptr;
    }
    const Window* hostWindow() const {
        const auto* host = dynamic_cast<const WindowWidget*>(widget());
        return host ? host->window() : nullptr;
    }
    bool isPressable() const {
        const View* view = hostedView();
        return view && view->accessibilityRole() == AccessibilityRole::Button;
    }
};

QAccessibleInterface* toolkitAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QWidget") && object && object->isWidgetType())
        return new ToolkitAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

void installAccessibility() {
    // Qt keeps a factory once and forgets it with the application object.
    QAccessible::installFactory(toolkitAccessibleFactory);
}

}  // namespace lumo::tk
