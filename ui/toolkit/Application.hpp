#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "foundation/Scheduler.hpp"
#include "ui/toolkit/Image.hpp"
#include "ui/toolkit/Menu.hpp"

namespace lumo::tk {

class Application;
class Window;

// How an action that arrives while the program waits for a blocking call is carried out.
// Whatever it is, it reads the program's state when it runs, not when it was asked for.
enum class WhileWaiting {
    Held,       // after the wait, in the order it came: a toggle or a step, each one counts
    Collapses,  // after the wait, once for each run of repeats held one after another
    AtOnce,     // at once, inside the wait; it must start no wait of its own (a quit)
};

// What the application tells its delegate, and where actions without a target end up.
class ApplicationDelegate {
  public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() {}
    // The user asks for the application again (started once more, or raised from the
    // desktop); the result says whether the application handled it.
    virtual bool applicationShouldHandleReopen(Application* /*sender*/,
                                               bool /*hasVisibleWindows*/) {
        return true;
    }
    virtual void applicationWillTerminate() {}
    // Performs the named action ("rateSongAction:") if the delegate knows it.
    virtual bool tryToPerform(const std::string& /*action*/, const void* /*sender*/) {
        return false;
    }
    // How the named action is carried out when it arrives during a wait.
    virtual WhileWaiting whileWaiting(const std::string& /*action*/) { return WhileWaiting::Held; }
    // The named action arrived during a wait and was held: the delegate may give up the wait
    // (cancelBlockingCall) when the action makes what it waits for unwanted. It runs inside the
    // wait and must start nothing of its own.
    virtual void actionHeld(const std::string& /*action*/) {}
};

// The one application object. It needs a QApplication to exist.
class Application {
  public:
    static Application* sharedApplication();

    void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
    ApplicationDelegate* delegate() const { return delegate_; }

    // Sends an action with no target: the delegate performs it, at once or, while a blocking
    // call waits, as the delegate's whileWaiting says. False when nobody will, once the
    // application is terminating, and when a window showing a sheet refuses it
    // (Window::refusesInputFrom): of the rest, only the application's own kTerminateAction
    // goes through while a sheet is up.
    bool sendAction(const std::string& action, const void* sender);
    static constexpr const char* kTerminateAction = "terminate:";
    // The same with a value (a volume): the action gets a pointer to its own copy of it as
    // its sender, also when it was held.
    bool sendAction(const std::string& action, double value);

    // The icon of every window and of the application in the task bar.
    void setApplicationIconImage(ImagePtr image);
    ImagePtr applicationIconImage() const { return icon_; }

    void setMainMenu(MenuPtr menu);
    const MenuPtr& mainMenu() const { return mainMenu_; }

    // Whether closing the last window ends the run loop (false: the application stays
    // and can be reopened).
    void setTerminatesAfterLastWindowClosed(bool flag);
    bool terminatesAfterLastWindowClosed() const { return terminatesAfterLastWindowClosed_; }

    // Asks the delegate to handle a reopen, with whether any window is visible (shown and
    // not minimised).
    bool reopen();
    bool hasVisibleWindows() const;

    // The timers of the toolkit and its views, on the event loop (a QtScheduler unless
    // another was set). Whoever starts a timer keeps the scheduler it started it on.
    const std::shared_ptr<Scheduler>& scheduler();
    // Tests set a scripted one; null goes back to the default.
    void setScheduler(std::shared_ptr<Scheduler> scheduler);

    // Calls the delegate's launch handler, then runs the event loop until terminate. A
    // terminate before run makes run return 0 at once, without launching.
    int run();
    // Ends the run at once, also in the middle of a blocking call: the call under way is
    // given up and no other is made, what waited for it is dropped, and pictures on their way
    // are given up. The delegate's applicationWillTerminate may then make one last call.
    void terminate(const void* sender = nullptr);
    bool isTerminating() const { return terminating_; }

    // Called by windows as they are made and destroyed.
    void windowDidAppear(Window* window);
    void windowWillDisappear(Window* window);

  private:
    Application();
    bool dispatch(const std::string& action, std::function<bool()> perform);

    ApplicationDelegate* delegate_ = nullptr;  // not owned
    ImagePtr icon_;
    MenuPtr mainMenu_;
    std::vector<Window*> windows_;  // not owned; each window registers for its lifetime
    bool terminateNotified_ = false;
    bool terminating_ = false;
    bool terminatesAfterLastWindowClosed_ = false;
    bool running_ = false;
    bool terminatedBeforeRun_ = false;
    std::shared_ptr<Scheduler> scheduler_;
    // Made once for each QApplication, and gone with it: a later one (a test's) gets its own.
    QMetaObject::Connection closing_;   // the last window's close ends the run
    QMetaObject::Connection quitting_;  // the run's end tells the delegate
};

// The program's entry point: makes the QApplication, lets `loadInterface` make the main
// window, main menu and delegate (what an interface file would hold), then runs the
// application and returns its exit code.
int ApplicationMain(int argc, char** argv, const std::function<void(Application&)>& loadInterface);
// The same, with `tearDown` run once the run loop has ended, while the QApplication still
// exists: what `loadInterface` made is destroyed there.
int ApplicationMain(int argc, char** argv, const std::function<void(Application&)>& tearDown,
                    const std::function<void(Application&)>& loadInterface);

// Sets up fonts and resources once per process; ApplicationMain calls it, tests may too.
void initializeToolkit();

}  // namespace lumo::tk
