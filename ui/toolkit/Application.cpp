#include "ui/toolkit/Application.hpp"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "foundation/BlockingWait.hpp"
#include "foundation/Timings.hpp"
#include "ui/toolkit/Font.hpp"
#include "ui/toolkit/ImageDownload.hpp"
#include "ui/toolkit/PlatformStart.hpp"
#include "ui/toolkit/QtScheduler.hpp"
#include "ui/toolkit/WaitLoop.hpp"
#include "ui/toolkit/Window.hpp"
#include "ui/toolkit/detail/Widgets.hpp"

namespace lumo::tk {

namespace {

// The first entry the keyboard can rest on.
QAction* firstEntry(const QMenu& menu) {
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator() && action->isVisible())
            return action;
    }
    return nullptr;
}

// Tells the window whether its context menu was asked for from the keyboard (the Menu key),
// which the request itself does not say; and rests a menu so opened on its first entry,
// so that a screen reader says the menu and that entry at once, as the first arrow key
// would. It waits a moment first: the menu's opening brings the window's activation anew,
// which a reader would otherwise say after the entry, as if the menu had closed.
class MenuKeyWatch : public QObject {
  public:
    using QObject::QObject;

    void restOnFirstEntry(QMenu* menu) {
        waiting_ = menu;
        QTimer::singleShot(timing::kMenuSettles, this, [this] { settle(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ContextMenu)
            watched->setProperty(
                "lumoMenuByKeyboard",
                static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard);
        return false;
    }

  private:
    void settle() {
        // Unless the user has moved in it already, or it has closed.
        if (waiting_ && waiting_->isVisible() && !waiting_->activeAction())
            waiting_->setActiveAction(firstEntry(*waiting_));
        waiting_ = nullptr;
    }

    QPointer<QMenu> waiting_;
};

}  // namespace

void initializeToolkit() {
    Font::installSubstitutions();
    installAccessibility();
}

Application::Application() = default;

Application* Application::sharedApplication() {
    // The program's one application, which every window and menu entry reaches; never
    // destroyed, so that a window that goes late, as the program exits, still finds it.
    static Application* app = new Application();
    return app;
}

bool Application::sendAction(const std::string& action, const void* sender) {
    // While a sheet is up, its window takes only the sheet's own actions and the quit.
    if (action != kTerminateAction &&
        std::any_of(windows_.begin(), windows_.end(),
                    [sender](const Window* w) { return w->refusesInputFrom(sender); }))
        return false;
    return dispatch(action,
                    [this, action, sender] { return delegate_->tryToPerform(action, sender); });
}

bool Application::sendAction(const std::string& action, double value) {
    return dispatch(action,
                    [this, action, value] { return delegate_->tryToPerform(action, &value); });
}

bool Application::dispatch(const std::string& action, std::function<bool()> perform) {
    if (!delegate_ || action.empty() || terminating_)
        return false;
    // An action that arrives while a blocking call waits, or while actions that waited for
    // one are still to run, comes after them: no action runs inside another, and none
    // overtakes another. Timers held by the wait may come after it.
    WaitLoop& wait = WaitLoop::shared();
    const bool behindOthers = wait.isWaiting() || wait.holdsActions();
    const WhileWaiting rule = behindOthers ? delegate_->whileWaiting(action) : WhileWaiting::AtOnce;
    if (rule == WhileWaiting::AtOnce)
        return perform();
    wait.whenFree(action, rule == WhileWaiting::Collapses, [this, perform = std::move(perform)] {
        if (delegate_ && !terminating_)
            perform();
    });
    if (wait.isWaiting())
        delegate_->actionHeld(action);
    return true;
}

void Application::setApplicationIconImage(ImagePtr image) {
    icon_ = std::move(image);
    QIcon icon;
    if (icon_) {
        icon = QIcon(QPixmap::fromImage(icon_->renderedBitmap(2.0)));
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::setWindowIcon(icon);
    }
    for (Window* window : windows_) {
        if (window->widget()) {
            window->widget()->setWindowIcon(icon);
        }
    }
}

namespace {

// Every entry of the menu and of its submenus, in order.
void collectItems(const Menu& menu, std::vector<MenuItem*>& items) {
    for (const auto& item : menu.itemArray()) {
        items.push_back(item.get());
        if (item->submenu())
            collectItems(*item->submenu(), items);
    }
}

}  // namespace

void Application::setMainMenu(MenuPtr menu) {
    auto detach = [this](const MenuPtr& m) {
        if (!m) {
            return;
        }
        std::vector<MenuItem*> items;
        collectItems(*m, items);
        for (Window* window : windows_) {
            if (QWidget* w = window->widget()) {
                for (MenuItem* item : items) {
                    w->removeAction(item->qaction());
                }
            }
        }
    };
    detach(mainMenu_);
    mainMenu_ = std::move(menu);
    for (Window* window : windows_) {
        windowDidAppear(window);
    }
}

void Application::setTerminatesAfterLastWindowClosed(bool flag) {
    terminatesAfterLastWindowClosed_ = flag;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // The window's close ends the run as every other quit does, also during a wait; Qt's own
    // quit would leave the wait to run to its end.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!closing_) {
        closing_ = QObject::connect(app, &QGuiApplication::lastWindowClosed, app, [this] {
            if (terminatesAfterLastWindowClosed_)
                terminate(nullptr);
        });
    }
}

bool Application::hasVisibleWindows() const {
    return std::any_of(windows_.begin(), windows_.end(), [](const Window* w) {
        return w->isVisible() && !(w->widget() && w->widget()->isMinimized());
    });
}

const std::shared_ptr<Scheduler>& Application::scheduler() {
    if (!scheduler_)
        scheduler_ = std::make_shared<QtScheduler>();
    return scheduler_;
}

void Application::setScheduler(std::shared_ptr<Scheduler> scheduler) {
    scheduler_ = std::move(scheduler);
}

bool Application::reopen() {
    if (!delegate_) {
        return false;
    }
    return delegate_->applicationShouldHandleReopen(this, hasVisibleWindows());
}

int Application::run() {
    auto* app = QCoreApplication::instance();
    if (!app) {
        return 1;
    }
    if (terminatedBeforeRun_) {
        terminatedBeforeRun_ = false;
        return 0;
    }
    if (!quitting_) {
        quitting_ = QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] {
            // The delegate's farewell may make one last request, with a short limit of its own.
            allowBlocking();
            if (!terminateNotified_ && delegate_) {
                terminateNotified_ = true;
                delegate_->applicationWillTerminate();
            }
            // A picture still on its way is given up: no thread may outlive the program.
            ImageDownload::finishAll(timing::kPictureDownloadsEnd);
        });
    }
    QTimer::singleShot(0, [this] {
        if (delegate_) {
            delegate_->applicationDidFinishLaunching();
        }
    });
    // Each run ends once, and a new one (a test's) starts afresh.
    terminating_ = false;
    terminateNotified_ = false;
    allowBlocking();
    allowBackgroundCalls();
    running_ = true;
    const int code = QCoreApplication::exec();
    running_ = false;
    return code;
}

void Application::terminate(const void*) {
    if (!running_) {
        terminatedBeforeRun_ = true;
        return;
    }
    if (terminating_)
        return;
    terminating_ = true;
    // Nothing may keep the program waiting: once the call under way has given up, the run
    // loop ends.
    stopBlocking();
    WaitLoop::shared().dropHeld();
    ImageDownload::cancelAll();
    QCoreApplication::quit();
}

void Application::windowDidAppear(Window* window) {
    if (!window) {
        return;
    }
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) {
        windows_.push_back(window);
    }
    QWidget* w = window->widget();
    // A sheet keeps the keyboard for its own views (Window::beginSheet).
    if (!w || !mainMenu_ || window->sheetParent()) {
        return;
    }
    // The main menu is each window's context menu, and the keys of its entries, in
    // submenus too, work in every window.
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    if (!w->property("lumoMainMenu").toBool()) {
        w->setProperty("lumoMainMenu", true);
        auto* watch = new MenuKeyWatch(w);
        w->installEventFilter(watch);
        QObject::connect(w, &QWidget::customContextMenuRequested, w,
                         [this, w, watch](const QPoint& at) {
                             if (!mainMenu_)
                                 return;
                             QMenu* menu = mainMenu_->qmenu();
                             menu->popup(w->mapToGlobal(at));
                             if (w->property("lumoMenuByKeyboard").toBool())
                                 watch->restOnFirstEntry(menu);
                             w->setProperty("lumoMenuByKeyboard", false);
                         });
        // Shift+F10 opens it as the Menu key does, beside the view with the keyboard.
        auto* menuKey = new QAction(w);
        menuKey->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10));
        menuKey->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(menuKey, &QAction::triggered, w, [w] {
            const QWidget* focus = w->focusWidget();
            const QPoint at = focus && w->isAncestorOf(focus)
                                  ? focus->mapTo(w, focus->rect().center())
                                  : w->rect().center();
            w->setProperty("lumoMenuByKeyboard", true);
            emit w->customContextMenuRequested(at);
        });
        w->addAction(menuKey);
    }
    std::vector<MenuItem*> items;
    collectItems(*mainMenu_, items);
    for (MenuItem* item : items) {
        QAction* action = item->qaction();
        if (action->shortcuts().isEmpty() || w->actions().contains(action)) {
            continue;
        }
        action->setShortcutContext(Qt::WindowShortcut);
        w->addAction(action);
    }
}

void Application::windowWillDisappear(Window* window) {
    std::erase(windows_, window);
}

int ApplicationMain(int argc, char** argv, const std::function<void(Application&)>& loadInterface) {
    return ApplicationMain(argc, argv, {}, loadInterface);
}

int ApplicationMain(int argc, char** argv, const std::function<void(Application&)>& tearDown,
                    const std::function<void(Application&)>& loadInterface) {
    PlatformStart start;
    QApplication qapp(argc, argv);  // argc outlives it, as Qt requires
    start.succeeded();
    initializeToolkit();
    Application* app = Application::sharedApplication();
    app->setTerminatesAfterLastWindowClosed(false);
    if (loadInterface) {
        loadInterface(*app);
    }
    const int code = app->run();
    if (tearDown) {
        tearDown(*app);
    }
    return code;
}

}  // namespace lumo::tk
