// lumo: the radio client's entry point. It reads the one option, loads the resources and
// the interface file, makes the controller the application's delegate and runs the
// application.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QUrl>

#include "app/AppDelegate.hpp"
#include "app/InterfaceFile.hpp"
#include "app/MprisService.hpp"
#include "net/WebAddress.hpp"
#include "player/GstMediaPlayer.hpp"
#include "resources/Resources.hpp"
#include "service/ServiceSettings.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/QtScheduler.hpp"

#ifndef LUMO_VERSION
#define LUMO_VERSION "0"
#endif

namespace {

constexpr const char* kApplicationName = "lumo";
// GStreamer's choice of output; on a machine without sound it falls back to a fake sink
// that still keeps time.
constexpr const char* kAudioSink = "autoaudiosink";

// The service base address as given: http or https with a host, kept without a trailing
// "/" since the client appends the API's paths to it.
std::optional<std::string> serviceBaseAddress(const QString& text) {
    std::string address = text.trimmed().toStdString();
    // The API's paths are appended to the address, so it may carry no query, fragment or
    // credentials of its own.
    const QUrl url(text, QUrl::StrictMode);
    if (!lumo::net::isWebAddress(address) || !url.isValid() || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty())
        return std::nullopt;
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address;
}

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
        auto address = serviceBaseAddress(parser.value(service));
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
    QCoreApplication::setApplicationName(kApplicationName);
    QCoreApplication::setApplicationVersion(LUMO_VERSION);
    QGuiApplication::setDesktopFileName(kApplicationName);
    const Options options = readOptions(argc, argv);

    // The interface and the controller live until the process ends, as the application
    // object does: they hold widgets that must never outlive the QApplication, so they are
    // not destroyed after it.
    static lumo::Interface* interface = nullptr;
    static lumo::AppDelegate* controller = nullptr;

    return lumo::tk::ApplicationMain(argc, argv, [&](lumo::tk::Application& app) {
        lumo::initResources();
        std::string error = "the interface file is missing";
        std::optional<std::string> text = lumo::resourceText(lumo::kInterfaceFileName);
        std::optional<lumo::Interface> made =
            text ? lumo::makeInterface(*text, &error) : std::nullopt;
        if (!made) {
            std::fprintf(stderr, "lumo: %s\n", error.c_str());
            std::exit(1);
        }
        interface = new lumo::Interface(std::move(*made));
        controller = new lumo::AppDelegate();

        auto scheduler = std::make_shared<lumo::QtScheduler>();
        controller->playerSetup.serviceBaseAddress = options.serviceBaseAddress;
        controller->playerSetup.scheduler = scheduler;
        controller->playerSetup.mediaPlayer =
            std::make_shared<lumo::GstMediaPlayer>(scheduler, kAudioSink);
        lumo::connectInterface(*interface, app, *controller);

        // The desktop's media controls send the same actions as the menu; without a
        // session bus the radio simply plays on without them.
        static lumo::MprisService* desktopControls = nullptr;
        lumo::tk::Window* window = controller->window();
        desktopControls = new lumo::MprisService(lumo::MprisControls{
            [&app] { app.sendAction("PlayPause:", nullptr); },
            [&app] { app.sendAction("playNextAction:", nullptr); },
            [window] {
                if (window)
                    window->makeKeyAndOrderFront(nullptr);
            },
            [&app] { app.terminate(nullptr); },
        });
        desktopControls->registerOn();
        controller->desktopControls = desktopControls;
    });
}
