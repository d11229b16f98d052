// The interface and the controller as the program makes them, before they are connected:
// the interface file from the resources, and requests that wait as in the program, on a
// thread with the window alive. Call it inside ASSERT_NO_FATAL_FAILURE.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/AppDelegate.hpp"
#include "app/InterfaceFile.hpp"
#include "foundation/BlockingWait.hpp"
#include "player/CLumoPlayer.hpp"
#include "resources/Resources.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace lumo::test {

inline void makeProgramClient(std::optional<Interface>& interface,
                              std::unique_ptr<AppDelegate>& controller, PlayerSetup setup) {
    initResources();
    std::string error;
    const std::optional<std::string> text = resourceText(kInterfaceFileName);
    ASSERT_TRUE(text);
    interface = makeInterface(*text, &error);
    ASSERT_TRUE(interface) << error;
    setBlockingWaiter(&tk::WaitLoop::shared());
    controller = std::make_unique<AppDelegate>();
    controller->setPlayerSetup(std::move(setup));
}

}  // namespace lumo::test
