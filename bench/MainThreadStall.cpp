// The longest stall of the main thread while the client works against the demo radio
// service: once with a sound service and once with one that answers every request after
// 5 s, next to a bare Qt window's longest stall over the same time. A 5 ms timer on the
// main thread notes the longest gap between its firings; a gap is a time during which the
// window could neither paint nor answer the window manager.
//   main_thread_stall http://127.0.0.1:PORT [DELAY_MS]   (the slow service's delay; 5000)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <httplib.h>

#include "app/AppDelegate.hpp"
#include "app/InterfaceFile.hpp"
#include "foundation/BlockingWait.hpp"
#include "player/GstMediaPlayer.hpp"
#include "resources/Resources.hpp"
#include "ui/toolkit/QtScheduler.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Notes the longest gap between the firings of a short timer on the main thread.
class StallProbe {
  public:
    StallProbe() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        longest_ = {};
        last_ = Clock::now();
        timer_.start();
    }
    double stopMs() {
        timer_.stop();
        longest_ = std::max(longest_, Clock::now() - last_);
        return std::chrono::duration<double, std::milli>(longest_).count();
    }

  private:
    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
};

void runFor(std::chrono::milliseconds span, const std::function<bool()>& done = {}) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < span.count() && !(done && done()))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

bool setFault(httplib::Client& service, const std::string& mode, int delayMs) {
    auto res = service.Post("/_demo/fault", "mode=" + mode + "&delay_ms=" + std::to_string(delayMs),
                            "application/x-www-form-urlencoded");
    return res && res->status == 200;
}

// One client session: launch, three song changes, a login and a like.
double session(const std::string& address) {
    std::string error;
    std::optional<lumo::Interface> interface =
        lumo::makeInterface(*lumo::resourceText(lumo::kInterfaceFileName), &error);
    auto controller = std::make_unique<lumo::AppDelegate>();
    auto timers = std::make_shared<lumo::QtScheduler>();
    lumo::PlayerSetup setup;
    setup.serviceBaseAddress = address;
    setup.mediaPlayer = std::make_shared<lumo::GstMediaPlayer>(timers, "fakesink sync=true");
    setup.scheduler = timers;
    controller->setPlayerSetup(std::move(setup));
    lumo::connectInterface(*interface, *lumo::tk::Application::sharedApplication(), *controller);

    StallProbe probe;
    probe.start();
    runFor(std::chrono::milliseconds(50));
    controller->applicationDidFinishLaunching();
    for (int i = 0; i < 3; ++i) {
        runFor(std::chrono::milliseconds(100));
        controller->playNextAction(nullptr);
    }
    controller->MenuLoginAction(nullptr);
    controller->loginwindow()->UserNameTbx()->setStringValue("demo@lumo.fm");
    controller->loginwindow()->PasswordTbx()->setStringValue("lumo-demo");
    controller->LoginAction(nullptr);
    controller->rateSongAction(nullptr);
    runFor(std::chrono::milliseconds(100));
    const double stall = probe.stopMs();

    lumo::tk::Application::sharedApplication()->setDelegate(nullptr);
    controller.reset();
    return stall;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: main_thread_stall http://127.0.0.1:PORT [DELAY_MS]\n");
        return 2;
    }
    const std::string address = argv[1];
    const int delayMs = argc == 3 ? std::atoi(argv[2]) : 5000;
    QApplication app(argc, argv);
    lumo::initResources();
    lumo::setBlockingWaiter(&lumo::tk::WaitLoop::shared());
    httplib::Client service(address);

    // The floor: a bare window of the same size, idle for a moment.
    double floor = 0;
    {
        QWidget window;
        window.resize(400, 260);
        window.show();
        StallProbe probe;
        probe.start();
        runFor(std::chrono::milliseconds(1000));
        floor = probe.stopMs();
    }

    if (!setFault(service, "none", 0)) {
        std::fprintf(stderr, "main_thread_stall: no demo service at %s\n", address.c_str());
        return 1;
    }
    const double sound = session(address);
    if (!setFault(service, "delay", delayMs))
        return 1;
    const double slow = session(address);
    setFault(service, "none", 0);

    std::printf("| what | longest main-thread stall |\n| --- | --- |\n");
    std::printf("| bare 400 x 260 Qt window, idle 1 s (floor) | %.1f ms |\n", floor);
    std::printf("| client, sound service: launch, 3 song changes, login, like | %.1f ms |\n",
                sound);
    std::printf("| client, every request answered after %.0f s: the same | %.1f ms |\n",
                delayMs / 1000.0, slow);
    return 0;
}
