#pragma once

// A desktop session of the test's own: a private session bus on which nothing starts on
// demand (the system's service files are not read), with, on request, the desktop's keyring
// (gnome-keyring's Secret Service, unlocked) and a notification server (dunst on a virtual X
// display). Each daemon runs in a home of the session's, never the user's, and ends when the
// test program ends even if it ends by a crash.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// GLib names a field "signals", which Qt's headers make a keyword of.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QDBusConnection>
#include <QString>

#include "tests/support/ChildProcess.hpp"

namespace lumo::test {

class DesktopSession {
  public:
    static constexpr std::chrono::seconds kStartLimit{20};

    DesktopSession() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lumo-session-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return;
        home_ = pattern;
        dataHome_ = home_ + "/data";
        configHome_ = home_ + "/config";
        runtimeDir_ = home_ + "/runtime";
        std::error_code ignored;
        std::filesystem::create_directories(runtimeDir_, ignored);
        std::filesystem::permissions(runtimeDir_, std::filesystem::perms::owner_all, ignored);
    }
    ~DesktopSession() {
        // The daemons before their home.
        for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it)
            (*it)->stop(std::chrono::seconds(5));
        if (!home_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(home_, ignored);
        }
    }
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // The bus; its address is busAddress().
    bool startBus() {
        if (home_.empty())
            return fail("no folder for the session");
        const std::string config = home_ + "/bus.conf";
        std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << home_ << R"(</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
        ChildProcess& bus = daemon();
        // Its complaint that root may not raise its own file limit is only noise here.
        if (!bus.start({"sh", "-c",
                        "exec setpriv --pdeathsig TERM dbus-daemon --config-file=\"$0\" --nofork "
                        "--nopidfile --print-address=1 2> /dev/null",
                        config}))
            return fail("dbus-daemon cannot be started");
        if (bus.readLine(busAddress_, kStartLimit) != ChildProcess::Read::Line ||
            busAddress_.empty())
            return fail("dbus-daemon gave no address");
        return true;
    }

    // gnome-keyring's Secret Service on the bus, its login keyring made and unlocked.
    bool startKeyring() {
        const std::string password = home_ + "/keyring-password";
        std::ofstream(password) << "lumo-test-keyring";
        // The password arrives on standard input, never on a command line.
        if (!daemon().start({"sh", "-c",
                             "exec setpriv --pdeathsig TERM gnome-keyring-daemon --foreground "
                             "--unlock --components=secrets < \"$0\" > /dev/null 2>&1",
                             password},
                            ChildProcess::Output::Stdout, environment()))
            return fail("gnome-keyring-daemon cannot be started");
        return waitForName("org.freedesktop.secrets");
    }

    // A virtual X display of the session's own (display()).
    bool startDisplay() {
        ChildProcess& x = daemon();
        if (!x.start(withParentDeath(
                {"Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"})))
            return fail("Xvfb cannot be started");
        std::string number;
        if (x.readLine(number, kStartLimit) != ChildProcess::Read::Line || number.empty())
            return fail("Xvfb gave no display");
        display_ = ":" + number;
        return true;
    }

    // The accessibility bus that screen readers and the programs they read meet on, with its
    // registry, as a desktop starts it; its address is asked of org.a11y.Bus.
    bool startAccessibilityBus() {
        if (!daemon().start(
                withParentDeath({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}),
                ChildProcess::Output::Stdout, environment()))
            return fail("at-spi-bus-launcher cannot be started");
        return waitForName("org.a11y.Bus");
    }

    // dunst on a virtual X display of its own, showing what it is sent.
    bool startNotificationServer() {
        if (!startDisplay())
            return false;
        const std::string config = home_ + "/dunstrc";
        // Images at a size that a look at the screen can find them by. Its context menu
        // chooses a notice's 下一首 by itself, as a listener would in it.
        std::ofstream(config) << "[global]\n"
                                 "    min_icon_size = 64\n"
                                 "    max_icon_size = 64\n"
                                 "    timeout = 0\n"
                                 "    dmenu = /bin/grep -m1 下一首\n";
        Environment env = environment();
        env.emplace_back("DISPLAY", display_.c_str());
        if (!daemon().start(withParentDeath({"dunst", "-config", config}),
                            ChildProcess::Output::Stdout, env))
            return fail("dunst cannot be started");
        return waitForName("org.freedesktop.Notifications");
    }

    // For a program run in the session: its bus, and the session's home and folders.
    using Environment = ChildProcess::Environment;
    Environment environment() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str()},
                {"HOME", home_.c_str()},
                {"XDG_DATA_HOME", dataHome_.c_str()},
                {"XDG_CONFIG_HOME", configHome_.c_str()},
                {"XDG_RUNTIME_DIR", runtimeDir_.c_str()},
                {"GNOME_KEYRING_CONTROL", nullptr}};
    }

    // A connection of the test's own to the bus, under that name.
    QDBusConnection connect(const QString& name) const {
        return QDBusConnection::connectToBus(QString::fromStdString(busAddress_), name);
    }

    // Waits until `name` has an owner on the bus.
    bool waitForName(const std::string& name) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GError* failure = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            busAddress_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &failure);
        bool owned = false, timedOut = false;
        if (bus) {
            const guint watch = g_bus_watch_name_on_connection(
                bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, const gchar*, gpointer flag) {
                    *static_cast<bool*>(flag) = true;
                },
                nullptr, &owned, nullptr);
            GSource* deadline = g_timeout_source_new_seconds(guint(kStartLimit.count()));
            g_source_set_callback(
                deadline,
                [](gpointer flag) -> gboolean {
                    *static_cast<bool*>(flag) = true;
                    return G_SOURCE_REMOVE;
                },
                &timedOut, nullptr);
            g_source_attach(deadline, context);
            while (!owned && !timedOut)
                g_main_context_iteration(context, TRUE);
            g_source_destroy(deadline);
            g_source_unref(deadline);
            g_bus_unwatch_name(watch);
            g_object_unref(bus);
        }
        g_clear_error(&failure);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return owned || fail(name + " did not come onto the bus");
    }

    const std::string& busAddress() const { return busAddress_; }
    const std::string& display() const { return display_; }
    const std::string& home() const { return home_; }
    const std::string& error() const { return error_; }

  private:
    ChildProcess& daemon() {
        daemons_.push_back(std::make_unique<ChildProcess>());
        return *daemons_.back();
    }
    // A daemon that would outlive a crashed test program ends with it instead.
    static std::vector<std::string> withParentDeath(std::vector<std::string> args) {
        args.insert(args.begin(), {"setpriv", "--pdeathsig", "TERM"});
        return args;
    }
    bool fail(std::string why) {
        error_ = std::move(why);
        return false;
    }

    std::string home_;
    std::string dataHome_, configHome_, runtimeDir_;
    std::string busAddress_;
    std::string display_;
    std::string error_;
    std::vector<std::unique_ptr<ChildProcess>> daemons_;
};

}  // namespace lumo::test
