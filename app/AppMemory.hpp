#pragma once

#include <memory>
#include <string>

#include "foundation/Scheduler.hpp"

namespace lumo {

class AppDelegate;
class DesktopNotifications;
class LoginKeeper;
class SettingsStore;
class SongNotifier;

// What one run of the program leaves for the next (the settings file, the login kept in the
// keyring on request) and how it tells the desktop of new songs: made by the entry point for
// the controller, which refers to each part, and destroyed after it.
class AppMemory {
  public:
    // For the radio service at `serviceAddress`, the login being that service's; timers on
    // `timers`. The settings file is read here.
    AppMemory(const std::string& serviceAddress, std::shared_ptr<Scheduler> timers);
    ~AppMemory();
    AppMemory(const AppMemory&) = delete;
    AppMemory& operator=(const AppMemory&) = delete;

    // Gives the controller its parts; before its launch handler runs.
    void connect(AppDelegate& controller);

    const DesktopNotifications& notifications() const { return *notifications_; }
    const LoginKeeper& loginKeeper() const { return *loginKeeper_; }

  private:
    std::unique_ptr<SettingsStore> settings_;  // null without a configuration folder
    std::unique_ptr<LoginKeeper> loginKeeper_;
    std::unique_ptr<DesktopNotifications> notifications_;
    std::unique_ptr<SongNotifier> songNotifier_;
};

}  // namespace lumo
