/*
 * Turns each media control into an action sent through the application, the volume travelling as
 * the action's argument. The callbacks hold a reference to the application, which must outlive
 * them.
 */
#include "app/DesktopActions.hpp"

#include <string>
#include <string_view>

#include "app/AppActions.hpp"
#include "ui/toolkit/Application.hpp"

namespace lumo {

MprisControls desktopActions(tk::Application& app) {
    auto send = [&app](std::string_view name) {
        // `name` is captured by value, as the parameter is gone when the control is used.
        return [&app, name] { app.sendAction(std::string(name), nullptr); };
    };
    MprisControls controls;
    controls.playPause = send(action::PlayPause);
    controls.next = send(action::Next);
    controls.raise = send(action::Raise);
    controls.quit = send(action::Quit);
    controls.setVolume = [&app](double volume) {
        app.sendAction(std::string(action::SetVolume), volume);
    };
    controls.play = send(action::Play);
    controls.pause = send(action::Pause);
    return controls;
}

}  // namespace lumo
