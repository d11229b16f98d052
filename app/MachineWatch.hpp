#pragma once

#include <functional>
#include <memory>

namespace lumo {

// What the machine tells on its system bus: that it is about to sleep and that it has woken
// (logind's PrepareForSleep), and that its network is connected again (NetworkManager's
// StateChanged). While it listens it holds logind's delay lock on sleep, so that the radio
// pauses before the machine sleeps. The bus is reached and every call made without blocking;
// without a bus, logind or NetworkManager nothing is ever told, silently. The event loop's
// thread only (GLib's main context).
class MachineWatch {
  public:
    struct Handlers {
        std::function<void()> willSleep;  // the sleep waits for it, within logind's own limit
        std::function<void()> woke;
        std::function<void()> networkConnected;  // after any other state: connected globally
    };

    // Starts to reach the system bus ($DBUS_SYSTEM_BUS_ADDRESS, or the machine's own).
    explicit MachineWatch(Handlers handlers);
    MachineWatch(const MachineWatch&) = delete;
    MachineWatch& operator=(const MachineWatch&) = delete;
    ~MachineWatch();

    // Whether the bus was reached and its signals are listened to.
    bool isListening() const;
    // Whether logind's delay lock on sleep is held now.
    bool holdsSleepLock() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace lumo
