// The client's song change, as the 下一首 button makes it: the controller, its window and
// the GStreamer media player on "autoaudiosink", built as the program builds them, against
// the demo radio service. Prints two lines:
//   next MS         the median time from the action to the next stream's request
//   rss KIB20 KIB   resident memory after SONGS_LOW and after SONGS_HIGH song changes
//   client_songs URL LOG CHANGES SONGS_LOW SONGS_HIGH

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include "app/AppActions.hpp"
#include "app/AppDelegate.hpp"
#include "app/InterfaceFile.hpp"
#include "bench/RequestLog.hpp"
#include "foundation/BlockingWait.hpp"
#include "player/GstMediaPlayer.hpp"
#include "resources/Resources.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace {

void pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
}

void runFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: client_songs URL LOG CHANGES SONGS_LOW SONGS_HIGH\n");
        return 2;
    }
    const std::string address = argv[1];
    lumo::bench::RequestLog log(argv[2]);
    const int changes = std::atoi(argv[3]);
    const int songsLow = std::atoi(argv[4]);
    const int songsHigh = std::atoi(argv[5]);

    QApplication qapp(argc, argv);
    lumo::tk::initializeToolkit();
    lumo::initResources();
    lumo::setBlockingWaiter(&lumo::tk::WaitLoop::shared());
    lumo::tk::Application& app = *lumo::tk::Application::sharedApplication();
    std::string error;
    std::optional<lumo::Interface> interface =
        lumo::makeInterface(*lumo::resourceText(lumo::kInterfaceFileName), &error);
    if (!interface) {
        std::fprintf(stderr, "client_songs: %s\n", error.c_str());
        return 1;
    }
    auto* controller = new lumo::AppDelegate();
    lumo::PlayerSetup setup;
    setup.serviceBaseAddress = address;
    setup.mediaPlayer = std::make_shared<lumo::GstMediaPlayer>(app.scheduler(), "autoaudiosink");
    setup.scheduler = app.scheduler();
    controller->setPlayerSetup(std::move(setup));
    lumo::connectInterface(*interface, app, *controller);

    log.skipToEnd();
    controller->applicationDidFinishLaunching();
    if (!log.waitFor("/audio/", 10000, pump)) {
        std::fprintf(stderr, "client_songs: the first song did not start\n");
        return 1;
    }
    runFor(300);

    // One song change by the action; the time to its stream's request, or -1.
    auto change = [&] {
        log.skipToEnd();
        const double t0 = lumo::bench::wallMs();
        app.sendAction(std::string(lumo::action::Next), nullptr);
        const std::optional<double> t1 = log.waitFor("/audio/", 10000, pump);
        return t1 ? *t1 - t0 : -1.0;
    };

    std::vector<double> times;
    for (int i = 0; i <= changes; ++i) {
        const double t = change();
        if (t < 0) {
            std::fprintf(stderr, "client_songs: no stream request after a song change\n");
            return 1;
        }
        if (i > 0)  // the first change warms what a change needs
            times.push_back(t);
        runFor(300);
    }
    std::printf("next %.1f\n", lumo::bench::median(times));

    long low = -1;
    for (int song = 1; song <= songsHigh; ++song) {
        if (change() < 0) {
            std::fprintf(stderr, "client_songs: no stream request after song change %d\n", song);
            return 1;
        }
        runFor(20);
        if (song == songsLow) {
            runFor(1000);
            low = residentKiB();
        }
    }
    runFor(1000);
    std::printf("rss %ld %ld\n", low, residentKiB());
    std::fflush(stdout);
    // The controller holds widgets and a pipeline; the process ends without tearing them down.
    std::_Exit(0);
}
