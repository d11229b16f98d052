#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/AppDelegate.hpp"
#include "resources/Resources.hpp"
#include "tests/support/FakeRadioTransport.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"
#include "tests/support/ScriptedScheduler.hpp"
#include "ui/toolkit/Application.hpp"

namespace lumo::test {

// The application controller connected as the interface file connects it, before its launch:
// its window and play/pause menu entry, a main screen of 1440 × 900, no covers, and a player
// made of the radio given, a scripted media player and a scripted clock. The radio, the media
// player and the clock last as long as the rig; the controller from make() to drop().
class ControllerRig {
  public:
    explicit ControllerRig(
        std::shared_ptr<FakeRadioTransport> service = std::make_shared<FakeRadioTransport>())
        : radio(std::move(service)) {}
    ~ControllerRig() { drop(); }
    ControllerRig(const ControllerRig&) = delete;
    ControllerRig& operator=(const ControllerRig&) = delete;

    // A new window and controller, which is the application's delegate until drop().
    void make() {
        drop();
        initResources();
        window = std::make_shared<tk::Window>(tk::Rect{0, 0, 400, 260});
        controller = std::make_unique<AppDelegate>();
        controller->setWindow(window.get());
        controller->setMenuPalyPause(&menuItem);
        controller->setMainScreenFrame([] { return std::optional<tk::Rect>({0, 0, 1440, 900}); });
        controller->setLoadCover([](const std::string&) { return tk::ImagePtr(); });
        PlayerSetup setup;
        setup.serviceBaseAddress = "http://radio.test";
        setup.transport = radio;
        setup.mediaPlayer = media;
        setup.scheduler = scheduler;
        controller->setPlayerSetup(std::move(setup));
        tk::Application::sharedApplication()->setDelegate(controller.get());
    }

    void drop() {
        if (!controller)
            return;
        tk::Application::sharedApplication()->setDelegate(nullptr);
        controller.reset();
    }

    std::shared_ptr<FakeRadioTransport> radio;
    std::shared_ptr<ScriptedMediaPlayer> media = std::make_shared<ScriptedMediaPlayer>();
    std::shared_ptr<ScriptedScheduler> scheduler = std::make_shared<ScriptedScheduler>();
    tk::WindowPtr window;
    tk::MenuItem menuItem{"暂停", "PlayPause:"};
    std::unique_ptr<AppDelegate> controller;
};

}  // namespace lumo::test
