// What a user's action costs while the radio waits, with the whole client in one process
// (drawn offscreen, GStreamer into a fake sink that plays in real time) against the demo
// radio service: the time from the key or the call to its effect, for
//   volume    the volume-down action, as its key sends it → the media player's volume changed
//   pause     the play/pause action, as Space sends it → the radio paused
//   next      ⏭ with the next song in memory → the next song current
//   menu      a right click on the cover, as the window system delivers it → the menu shown
//   escape    Escape, as the window system delivers it, in the login sheet → the sheet closed
// while (a) the refill waits 14 s, (b) a like waits 14 s, (c) the service never answers,
// beside the floor, the same action with nothing waiting. Also: the elapsed time shown
// during a 10 s like (how often it changed, the longest it stood), and ⏭ at the playlist's
// last song once its refill answered after 5 s, to the next song's playhead moving. Each
// figure is a median of RUNS; prints Markdown tables.
//   actions_while_waiting http://127.0.0.1:PORT [RUNS]   (a demo service with full songs)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <httplib.h>

#include "app/AppActions.hpp"
#include "app/AppDelegate.hpp"
#include "app/InterfaceFile.hpp"
#include "foundation/BlockingWait.hpp"
#include "foundation/TextForm.hpp"
#include "player/GstMediaPlayer.hpp"
#include "resources/Resources.hpp"
#include "ui/toolkit/QtScheduler.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using lumo::tk::Application;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Runs the event loop until `done` holds or `span` has passed; whether it held.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds span) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > span.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void runFor(std::chrono::milliseconds span) {
    runUntil([] { return false; }, span);
}

std::string gServiceAddress;

bool setFault(const std::string& mode, int delayMs = 0) {
    httplib::Client service(gServiceAddress);
    auto res = service.Post("/_demo/fault", "mode=" + mode + "&delay_ms=" + std::to_string(delayMs),
                            "application/x-www-form-urlencoded");
    return res && res->status == 200;
}

void key(QWidget* widget, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
         const QString& text = {}) {
    QWindow* w = widget ? widget->windowHandle() : nullptr;
    if (!w)
        return;
    for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            w, type, k, modifiers, text);
}

// A right click over the cover, as the window system delivers it.
void rightClick(QWidget* widget) {
    QWindow* w = widget ? widget->windowHandle() : nullptr;
    if (!w)
        return;
    const QPointF at(200, 100);
    for (const bool press : {true, false})
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            w, at, w->mapToGlobal(at), press ? Qt::RightButton : Qt::NoButton, Qt::RightButton,
            press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease);
}

class Client {
  public:
    bool launch() {
        std::string error;
        interface_ = lumo::makeInterface(*lumo::resourceText(lumo::kInterfaceFileName), &error);
        if (!interface_)
            return false;
        controller_ = std::make_unique<lumo::AppDelegate>();
        auto timers = std::make_shared<lumo::QtScheduler>();
        lumo::PlayerSetup setup;
        setup.serviceBaseAddress = gServiceAddress;
        setup.mediaPlayer = std::make_shared<lumo::GstMediaPlayer>(timers, "fakesink sync=true");
        setup.scheduler = timers;
        controller_->setPlayerSetup(std::move(setup));
        lumo::connectInterface(*interface_, *Application::sharedApplication(), *controller_);
        controller_->applicationDidFinishLaunching();
        return runUntil([this] { return player() && player()->currenttime().value_or(0) > 0; },
                        20s) &&
               logIn();
    }
    ~Client() {
        Application::sharedApplication()->setDelegate(nullptr);
        controller_.reset();
    }

    lumo::AppDelegate& controller() { return *controller_; }
    lumo::CLumoPlayer* player() { return controller_->player().get(); }
    QWidget* window() { return interface_->window->widget(); }

    void send(std::string_view action) {
        Application::sharedApplication()->sendAction(std::string(action), nullptr);
    }

    // ⏭ until the list's last song is the next one, whose refill is then under way.
    bool toTheRefill() {
        for (int i = 0; i < 40 && player()->PlayList().size() > 2; ++i) {
            send(lumo::action::Next);
            runFor(30ms);
        }
        return player()->PlayList().size() == 2;
    }
    bool refillCame() {
        return runUntil([this] { return player()->PlayList().size() > 2; }, 40s);
    }

    // One action: sent now, its effect waited for up to `limit` (ms; -1 when it did not come).
    double timeTo(const std::function<void()>& sendIt, const std::function<bool()>& effect,
                  std::chrono::milliseconds limit = 20s) {
        const auto t0 = Clock::now();
        sendIt();
        return runUntil(effect, limit) ? msSince(t0) : -1;
    }
    double volume() {
        const double before = player()->volume();
        return timeTo([this] { send(lumo::action::VolumeDown); },
                      [this, before] { return player()->volume() != before; });
    }
    double pause() {
        const bool before = controller_->isPlaying();
        const double t = timeTo([this] { send(lumo::action::PlayPause); },
                                [this, before] { return controller_->isPlaying() != before; });
        send(lumo::action::PlayPause);  // back as it was
        return t;
    }
    double menu() {
        QMenu* menu = interface_->mainMenu->qmenu();
        const double t =
            timeTo([this] { rightClick(window()); }, [menu] { return menu->isVisible(); });
        menu->hide();
        return t;
    }
    double escape() {
        send(lumo::action::Login);
        const lumo::CLumoLoginWindowPtr sheet = controller_->loginwindow();
        if (!sheet || !runUntil([&] { return sheet->isVisible(); }, 5s))
            return -1;
        return timeTo([&] { key(window(), Qt::Key_Escape); }, [&] { return !sheet->isVisible(); });
    }
    // ⏭ sent now; its effect is looked for by `nextDone`, also after a wait it was held for.
    void sendNext() {
        nextFrom_ = player()->currentsong();
        nextAt_ = Clock::now();
        send(lumo::action::Next);
    }
    double nextDone(std::chrono::milliseconds limit = 20s) {
        return runUntil([this] { return player()->currentsong() != nextFrom_; }, limit)
                   ? msSince(nextAt_)
                   : -1;
    }

  private:
    bool logIn() {
        send(lumo::action::Login);
        const lumo::CLumoLoginWindowPtr sheet = controller_->loginwindow();
        if (!sheet)
            return false;
        sheet->UserNameTbx()->setStringValue("demo@lumo.fm");
        sheet->PasswordTbx()->setStringValue("lumo-demo");
        controller_->LoginAction(nullptr);
        return player()->islogined();
    }

    std::optional<lumo::Interface> interface_;
    std::unique_ptr<lumo::AppDelegate> controller_;
    lumo::SongPtr nextFrom_;
    Clock::time_point nextAt_;
};

const char* const kActions[] = {"volume", "pause", "next", "menu", "escape"};
const char* const kWhens[] = {"refill", "like", "never", "floor"};

// figures[when][action]: one per run.
std::map<std::string, std::map<std::string, std::vector<double>>> figures;
std::vector<double> tickGapsDuringLike, tickGapsFloor, tickChangesDuringLike, lastSongNext;

void measureNoWait(Client& c, const std::string& when) {
    auto& f = figures[when];
    f["volume"].push_back(c.volume());
    f["pause"].push_back(c.pause());
    f["menu"].push_back(c.menu());
    f["escape"].push_back(c.escape());
    c.sendNext();
    f["next"].push_back(c.nextDone());
}

// The label's changes while `during` runs: how many, and the longest it stood (ms).
std::pair<int, double> watchTime(Client& c, const std::function<void()>& during) {
    std::string shown = c.controller().songCurrentPlayTime()->stringValue();
    int changes = 0;
    auto last = Clock::now();
    double longest = 0;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const std::string now = c.controller().songCurrentPlayTime()->stringValue();
        if (now == shown)
            return;
        shown = now;
        ++changes;
        longest = std::max(longest, msSince(last));
        last = Clock::now();
    });
    probe.start();
    during();
    probe.stop();
    longest = std::max(longest, msSince(last));
    return {changes, longest};
}

bool oneRun() {
    Client c;
    if (!setFault("none") || !c.launch()) {
        std::fprintf(stderr, "actions_while_waiting: the client did not start and log in\n");
        return false;
    }
    measureNoWait(c, "floor");
    tickGapsFloor.push_back(watchTime(c, [] { runFor(5s); }).second);

    // (a) The refill waits 14 s: nobody waits for it.
    if (!c.refillCame() || !setFault("list_delay", 14'000) || !c.toTheRefill())
        return false;
    measureNoWait(c, "refill");
    if (!c.refillCame())
        return false;

    // (b) A like waits 14 s. ⏭ is held until it is over.
    setFault("like_delay", 14'000);
    bool measured = false;
    QTimer::singleShot(100, [&] {
        auto& f = figures["like"];
        f["volume"].push_back(c.volume());
        f["pause"].push_back(c.pause());
        f["menu"].push_back(c.menu());
        f["escape"].push_back(c.escape());
        c.sendNext();
        measured = true;
    });
    c.send(lumo::action::RateSong);
    if (!measured)
        return false;
    figures["like"]["next"].push_back(c.nextDone());

    // The elapsed time during a 10 s like.
    setFault("like_delay", 10'000);
    const auto [changes, longest] = watchTime(c, [&] { c.send(lumo::action::RateSong); });
    tickChangesDuringLike.push_back(changes);
    tickGapsDuringLike.push_back(longest);

    // ⏭ at the list's last song once its refill answered after 5 s.
    if (!setFault("list_delay", 5'000) || !c.toTheRefill())
        return false;
    c.sendNext();
    if (c.nextDone() < 0 || !c.refillCame())
        return false;
    {
        const auto t0 = Clock::now();
        const lumo::SongPtr from = c.player()->currentsong();
        c.send(lumo::action::Next);
        if (!runUntil(
                [&] {
                    return c.player()->currentsong() != from &&
                           c.player()->Player().currentTime().isKnown() &&
                           c.player()->Player().currentTime().value > 0;
                },
                20s))
            return false;
        lastSongNext.push_back(msSince(t0));
    }

    // (c) The service never answers.
    if (!setFault("silent") || !c.toTheRefill())
        return false;
    measureNoWait(c, "never");
    setFault("none");
    return true;
}

double median(std::vector<double> v) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string cell(const std::vector<double>& v) {
    const bool missing = std::any_of(v.begin(), v.end(), [](double x) { return x < 0; });
    char text[64];
    if (v.empty() || missing)
        std::snprintf(text, sizeof text, "not measured");
    else
        std::snprintf(text, sizeof text, "%.1f ms", median(v));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: actions_while_waiting http://127.0.0.1:PORT [RUNS]\n");
        return 2;
    }
    gServiceAddress = argv[1];
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;
    QApplication app(argc, argv);
    lumo::initResources();
    lumo::setBlockingWaiter(&lumo::tk::WaitLoop::shared());
    for (int run = 0; run < runs; ++run) {
        if (!oneRun()) {
            std::fprintf(stderr, "actions_while_waiting: run %d did not come through\n", run + 1);
            setFault("none");
            return 1;
        }
    }
    setFault("none");
    const std::map<std::string, const char*> names = {
        {"volume", "volume down → the player's volume"},
        {"pause", "pause → the radio paused"},
        {"next", "⏭ with the next song in memory → the next song current"},
        {"menu", "right click on the cover → the menu shown"},
        {"escape", "Escape in the login sheet → closed"}};
    std::printf(
        "| action → its effect | the refill waits 14 s | a like waits 14 s | "
        "the service never answers | floor: nothing waits |\n| --- | --- | --- | --- | --- |\n");
    for (const char* action : kActions) {
        std::printf("| %s |", names.at(action));
        for (const char* when : kWhens)
            std::printf(" %s |", cell(figures[when][action]).c_str());
        std::printf("\n");
    }
    std::printf("\n| also | figure | floor |\n| --- | --- | --- |\n");
    std::printf(
        "| the elapsed time during a 10 s like: changes, longest it stood | %.0f, %s | "
        "—, %s (5 s, nothing waiting) |\n",
        median(tickChangesDuringLike), cell(tickGapsDuringLike).c_str(),
        cell(tickGapsFloor).c_str());
    std::printf(
        "| ⏭ at the list's last song, its refill answered after 5 s → the next song's "
        "playhead moving | %s | %s (⏭ with the next song in memory → current) |\n",
        cell(lastSongNext).c_str(), cell(figures["floor"]["next"]).c_str());
    return 0;
}
