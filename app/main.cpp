// lumo: the radio client's entry point. It reads the one option, loads the resources and
// the interface file, makes the controller the application's delegate and runs the
// application.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>

#include "app/AppActions.hpp"
#include "app/AppDelegate.hpp"
#include "app/AppIdentity.hpp"
#include "app/AppMemory.hpp"
#include "app/CoreDumps.hpp"
#include "app/DesktopActions.hpp"
#include "app/InterfaceFile.hpp"
#include "app/MprisService.hpp"
#include "app/SingleInstance.hpp"
#include "app/TerminationSignals.hpp"
#include "foundation/BlockingWait.hpp"
#include "net/WebAddress.hpp"
#include "player/GstMediaPlayer.hpp"
#include "resources/Resources.hpp"
#include "service/ServiceSettings.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/PlatformStart.hpp"
#include "ui/toolkit/QtScheduler.hpp"
#include "ui/toolkit/Translations.hpp"
#include "ui/toolkit/WaitLoop.hpp"

#ifndef LUMO_VERSION
#define LUMO_VERSION "0"
#endif

namespace {

// The language of the interface's texts, which Qt's own words (the keys' names) follow.
constexpr const char* kInterfaceLanguage = "zh_CN";
// GStreamer's choice of output; on a machine without sound it falls back to a fake sink
// that still keeps time.
constexpr const char* kAudioSink = "autoaudiosink";

struct Options {
    std::string serviceBaseAddress = lumo::kDefaultServiceBaseAddress;
};

// Reads the command line; --help, --version and every error end the program here, before
// any window exists, so they work without a display.
Options readOptions(int argc, char** argv) {
    QCoreApplication core(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("A desktop client for the Douban FM internet radio.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption service(
        "service",
        QString("The radio service's base address, http:// or https:// (default %1).")
            .arg(lumo::kDefaultServiceBaseAddress),
        "URL");
    parser.addOption(service);
    if (!parser.parse(core.arguments())) {
        std::fprintf(stderr, "lumo: %s\n", qPrintable(parser.errorText()));
        std::exit(2);
    }
    if (parser.isSet("help") || parser.isSet("help-all"))
        parser.showHelp(0);
    if (parser.isSet("version"))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "lumo: unexpected argument \"%s\"\n",
                     qPrintable(parser.positionalArguments().first()));
        std::exit(2);
    }
    Options options;
    if (parser.isSet(service)) {
        auto address = lumo::net::baseAddress(parser.value(service).toStdString());
        if (!address) {
            std::fprintf(stderr,
                         "lumo: --service needs an http:// or https:// address, not \"%s\"\n",
                         qPrintable(parser.value(service)));
            std::exit(2);
        }
        options.serviceBaseAddress = *address;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    // The password typed into the login sheet is in memory for a moment; no file may keep it.
    lumo::forbidCoreDumps();
    QCoreApplication::setApplicationName(lumo::identity::kName);
    QCoreApplication::setApplicationVersion(LUMO_VERSION);
    QGuiApplication::setDesktopFileName(lumo::identity::kDesktopId);
    const Options options = readOptions(argc, argv);
    // Qt aborts when it finds no display; a user is better served by one line. A platform
    // chosen by hand that is no desktop's display (offscreen, vnc, ...) is Qt's to try.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        lumo::tk::PlatformStart::isDisplayPlatform()) {
        std::fprintf(stderr, "lumo: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
        return 1;
    }

    // Made while the interface loads and destroyed once the run loop has ended, in this
    // order, before the QApplication: the desktop controls and the controller point into the
    // interface, which owns the window with its views and the main menu.
    static lumo::Interface* interface = nullptr;
    static lumo::AppDelegate* controller = nullptr;
    static lumo::MprisService* desktopControls = nullptr;
    static lumo::AppMemory* memory = nullptr;
    static lumo::TerminationSignals* terminationSignals = nullptr;
    const auto tearDown = [](lumo::tk::Application& app) {
        delete std::exchange(terminationSignals, nullptr);
        app.setDelegate(nullptr);
        delete std::exchange(desktopControls, nullptr);
        delete std::exchange(controller, nullptr);
        delete std::exchange(memory, nullptr);
        app.setMainMenu(nullptr);
        delete std::exchange(interface, nullptr);
    };

    return lumo::tk::ApplicationMain(argc, argv, tearDown, [&](lumo::tk::Application& app) {
        // A lumo already playing in this session comes to the front instead of a second one.
        const lumo::OtherInstance other = lumo::handOverToRunningInstance();
        if (other == lumo::OtherInstance::Raised) {
            std::fprintf(stderr, "lumo: brought the lumo already running to the front\n");
            app.terminate(nullptr);
            return;
        }
        // Requests to the service wait without freezing the window.
        lumo::setBlockingWaiter(&lumo::tk::WaitLoop::shared());
        controller = new lumo::AppDelegate();
        // One scheduler for the player and the views, so that all timers run, and wait, alike.
        std::shared_ptr<lumo::Scheduler> scheduler = app.scheduler();
        lumo::PlayerSetup setup;
        setup.serviceBaseAddress = options.serviceBaseAddress;
        setup.scheduler = scheduler;
        setup.mediaPlayer = std::make_shared<lumo::GstMediaPlayer>(scheduler, kAudioSink);
        controller->setPlayerSetup(std::move(setup));
        // What the last run left: the settings file, and the login kept on request.
        memory = new lumo::AppMemory(options.serviceBaseAddress, scheduler);
        memory->connect(*controller);
        // The first requests travel while the interface is built.
        controller->sendStartRequests();

        lumo::initResources();
        lumo::tk::installTranslations(kInterfaceLanguage);
        // The window has the application's own icon until the first cover replaces it.
        app.setApplicationIconImage(
            lumo::tk::Image::imageNamed(std::string(lumo::identity::kIconName) + ".png"));
        std::string error = "the interface file is missing";
        std::optional<std::string> text = lumo::resourceText(lumo::kInterfaceFileName);
        std::optional<lumo::Interface> made =
            text ? lumo::makeInterface(*text, &error) : std::nullopt;
        if (!made) {
            std::fprintf(stderr, "lumo: %s\n", error.c_str());
            std::exit(1);
        }
        interface = new lumo::Interface(std::move(*made));
        lumo::connectInterface(*interface, app, *controller);

        // Every way to ask for something reaches the controller as an action of the table,
        // which decides when it runs; a quit is served at once, also during a request.
        terminationSignals = new lumo::TerminationSignals(
            [&app] { app.sendAction(std::string(lumo::action::Quit), nullptr); });
        // The desktop's media controls send the same actions as the menu; without a
        // session bus the radio simply plays on without them.
        desktopControls = new lumo::MprisService(lumo::desktopActions(app));
        const bool registered = desktopControls->registerOn();
        if (other != lumo::OtherInstance::None)
            std::fprintf(stderr, "%s\n",
                         qPrintable(lumo::playingBesideMessage(
                             other, registered ? desktopControls->busName() : QString())));
        controller->setDesktopControls(desktopControls);
        desktopControls->setVolume(controller->volume());
    });
}
