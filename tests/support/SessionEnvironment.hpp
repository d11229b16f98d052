#pragma once

// The test program's own desktop session, made before its first test and ended after its
// last: the session bus that every part of the program talks to (Qt's connections, GLib's
// shared one, libsecret's), with the daemons the program asks for. A program registers one:
//   const auto* session = lumo::test::SessionEnvironment::add({.keyring = true});

#include <cstdlib>
#include <memory>

// GLib names a field "signals", which Qt's headers make a keyword of.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")
#include <gtest/gtest.h>

#include "tests/support/DesktopSession.hpp"

namespace lumo::test {

class SessionEnvironment : public ::testing::Environment {
  public:
    struct Parts {
        bool keyring = false;
        bool notifications = false;
    };

    static SessionEnvironment* add(Parts parts) {
        auto* environment = new SessionEnvironment(parts);
        ::testing::AddGlobalTestEnvironment(environment);
        return environment;
    }

    void SetUp() override {
        session_ = std::make_unique<DesktopSession>();
        ASSERT_TRUE(session_->startBus()) << session_->error();
        // Before anything in the program has connected to a session bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", session_->busAddress().c_str(), 1);
        if (parts_.keyring) {
            ASSERT_TRUE(session_->startKeyring()) << session_->error();
        }
        if (parts_.notifications) {
            ASSERT_TRUE(session_->startNotificationServer()) << session_->error();
        }
    }

    void TearDown() override {
        // GLib's shared connection ends the program when its bus goes; here the bus goes
        // first, on purpose.
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
        session_.reset();
    }

    DesktopSession& session() { return *session_; }

  private:
    explicit SessionEnvironment(Parts parts) : parts_(parts) {}

    Parts parts_;
    std::unique_ptr<DesktopSession> session_;
};

}  // namespace lumo::test
