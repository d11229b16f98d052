#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QMenu>
#include <optional>

#include "ui/toolkit/View.hpp"
#include "ui/toolkit/Window.hpp"
#include "ui/toolkit/detail/MenuAccessible.hpp"
#include "ui/toolkit/detail/MenuEntryAccessible.hpp"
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
        case AccessibilityRole::ProgressIndicator:
            return QAccessible::ProgressBar;
        case AccessibilityRole::Generic:
            break;
    }
    return QAccessible::Client;
}

// Stands for every plain widget. Qt may ask for a widget's interface while the widget is
// still being made, before it is known to be a view's, and keeps the first answer: so this
// one looks at the widget afresh on every question and otherwise answers as Qt would.
class ToolkitAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit ToolkitAccessible(QWidget* widget) : QAccessibleWidget(widget) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface && range())
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // A view faded out to nothing shows nothing.
        if (const View* view = hostedView(); view && view->effectiveAlpha() <= 0)
            state.invisible = true;
        // A sheet holds its window's input for as long as it is up.
        if (const Window* window = hostWindow(); window && window->sheetParent())
            state.modal = true;
        return state;
    }

    // The range's value, read only: the user moves nothing through it.
    QVariant currentValue() const override { return range() ? range()->current : QVariant(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return range() ? range()->maximum : QVariant(); }
    QVariant minimumValue() const override { return range() ? range()->minimum : QVariant(); }
    QVariant minimumStepSize() const override { return 1.0; }

    QAccessible::Role role() const override {
        if (widget()->property(kNotificationProperty).toBool())
            return QAccessible::Notification;
        if (const Window* window = hostWindow())
            return window->sheetParent() ? QAccessible::Dialog : QAccessible::Window;
        if (const View* view = hostedView())
            return qtRole(view->accessibilityRole());
        return QAccessibleWidget::role();
    }

    QString text(QAccessible::Text t) const override {
        // A window's whole title, also where its bar shows it cut.
        if (const Window* window = hostWindow();
            t == QAccessible::Name && window && widget()->accessibleName().isEmpty())
            return QString::fromStdString(window->title());
        const View* view = hostedView();
        if (t == QAccessible::Name && view && widget()->accessibleName().isEmpty()) {
            const std::string value = view->accessibilityValue();
            if (!value.empty())
                return QString::fromStdString(value);
        }
        if (t == QAccessible::Value && view)
            return QString::fromStdString(view->accessibilityValueDescription());
        if (t == QAccessible::Description) {
            // A tooltip that says the name again adds nothing to hear.
            const QString description = QAccessibleWidget::text(t);
            return description == text(QAccessible::Name) ? QString() : description;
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
    std::optional<AccessibilityRange> range() const {
        const View* view = hostedView();
        return view ? view->accessibilityRange() : std::nullopt;
    }
};

// Every plain widget, and every widget a view stands on whatever its class (a button's),
// so that views read alike whenever Qt first asks for them.
QAccessibleInterface* toolkitAccessibleFactory(const QString& className, QObject* object) {
    // A menu's entries, in the menu that shows them.
    if (auto* action = qobject_cast<QAction*>(object);
        action && className == QLatin1String("QAction")) {
        for (QObject* holder : action->associatedObjects()) {
            if (auto* menu = qobject_cast<QMenu*>(holder))
                return new MenuEntryAccessible(menu, action);
        }
        return nullptr;
    }
    if (!object || !object->isWidgetType())
        return nullptr;
    if (auto* menu = qobject_cast<QMenu*>(object); menu && className == QLatin1String("QMenu"))
        return new MenuAccessible(menu);
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("QWidget") || dynamic_cast<ViewHost*>(widget))
        return new ToolkitAccessible(widget);
    return nullptr;
}

}  // namespace

void installAccessibility() {
    // Qt keeps a factory once and forgets it with the application object.
    QAccessible::installFactory(toolkitAccessibleFactory);
}

}  // namespace lumo::tk
