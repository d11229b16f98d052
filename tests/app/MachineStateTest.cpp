// What the machine tells on its system bus, from a stand-in: a private dbus-daemon given as
// DBUS_SYSTEM_BUS_ADDRESS, on which the test plays logind (PrepareForSleep, the delay lock
// on sleep) and NetworkManager (StateChanged).

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AppDelegate.hpp"
#include "app/MachineWatch.hpp"
#include "foundation/Timings.hpp"
#include "resources/Resources.hpp"
#include "tests/support/CaseName.hpp"
#include "tests/support/ControllerRig.hpp"
#include "tests/support/DesktopSession.hpp"
#include "tests/support/FakeRadioTransport.hpp"
#include "tests/support/RunUntil.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"
#include "tests/support/ScriptedScheduler.hpp"

namespace lumo {
namespace {

using std::chrono::seconds;
using test::runUntil;

constexpr seconds kBusLimit{10};
constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr const char* kNetwork = "org.freedesktop.NetworkManager";
constexpr const char* kNetworkPath = "/org/freedesktop/NetworkManager";

constexpr const char* kManagerXml = R"(<node><interface name="org.freedesktop.login1.Manager">
  <method name="Inhibit">
    <arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="h" direction="out"/>
  </method>
</interface></node>)";

GDBusConnection* connectTo(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

bool ownName(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (!reply)
        return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;  // the primary owner
}

// The machine's side of the system bus: logind, whose delay locks are pipes it watches for
// their other end to close, and NetworkManager; either may be left out.
class StandInMachine {
  public:
    explicit StandInMachine(const std::string& address) : bus_(connectTo(address)) {}
    ~StandInMachine() {
        if (registration_ != 0)
            g_dbus_connection_unregister_object(bus_, registration_);
        if (info_)
            g_dbus_node_info_unref(info_);
        for (int fd : locks_)
            close(fd);
        if (bus_)
            g_object_unref(bus_);
    }
    StandInMachine(const StandInMachine&) = delete;
    StandInMachine& operator=(const StandInMachine&) = delete;

    bool playLogind() {
        if (!bus_ || !ownName(bus_, kLogin))
            return false;
        info_ = g_dbus_node_info_new_for_xml(kManagerXml, nullptr);
        static const GDBusInterfaceVTable vtable = {&StandInMachine::onCall, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(bus_, kLoginPath, info_->interfaces[0],
                                                          &vtable, this, nullptr, nullptr);
        return registration_ != 0;
    }
    bool playNetworkManager() { return bus_ && ownName(bus_, kNetwork); }

    void prepareForSleep(bool sleeping) {
        g_dbus_connection_emit_signal(bus_, nullptr, kLoginPath, kLoginManager, "PrepareForSleep",
                                      g_variant_new("(b)", sleeping), nullptr);
        roundTrip();
    }
    void networkState(guint32 state) {
        g_dbus_connection_emit_signal(bus_, nullptr, kNetworkPath, kNetwork, "StateChanged",
                                      g_variant_new("(u)", state), nullptr);
        roundTrip();
    }

    // The delay locks handed out, and how many of them are still held by the other end.
    int locksGiven() const { return int(locks_.size()); }
    int locksHeld() const {
        int held = 0;
        for (int fd : locks_) {
            pollfd p{fd, POLLIN, 0};
            // The other end closed: the pipe reads as ended.
            held += ::poll(&p, 1, 0) == 0;
        }
        return held;
    }

  private:
    // Once the bus answers, it has routed every signal sent before: what another
    // connection sends after reaches a listener after them.
    void roundTrip() {
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
            nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
    }

    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer data) {
        auto* self = static_cast<StandInMachine*>(data);
        const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        int ends[2];
        if (std::string(method) != "Inhibit" || std::string(what) != "sleep" ||
            std::string(mode) != "delay" || ::pipe2(ends, O_CLOEXEC) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.test.Refused", "no");
            return;
        }
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the fd
        self->locks_.push_back(ends[0]);
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0),
                                                                fds);
        g_object_unref(fds);
    }

    GDBusConnection* bus_;
    GDBusNodeInfo* info_ = nullptr;
    guint registration_ = 0;
    std::vector<int> locks_;  // the ends logind keeps
};

// The stand-in system bus, in place of the one every test is given (none).
class SystemBus : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(session.startBus()) << session.error();
        setenv("DBUS_SYSTEM_BUS_ADDRESS", session.busAddress().c_str(), 1);
        machine = std::make_unique<StandInMachine>(session.busAddress());
    }
    void TearDown() override {
        machine.reset();
        setenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress.c_str(), 1);
    }

    std::string savedAddress = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    test::DesktopSession session;
    std::unique_ptr<StandInMachine> machine;
};

struct Counts {
    int sleeps = 0, wakes = 0, connected = 0;
    int locksHeldAtSleep = -1;
    MachineWatch::Handlers handlers(const StandInMachine& machine) {
        return {[this, &machine] {
                    ++sleeps;
                    locksHeldAtSleep = machine.locksHeld();
                },
                [this] { ++wakes; }, [this] { ++connected; }};
    }
};

// The radio pauses while logind holds the sleep back for it; the lock goes back at once after,
// and a new one is taken on waking, for the next sleep.
TEST_F(SystemBus, SleepIsHeldBackUntilToldAndWakingIsTold) {
    ASSERT_TRUE(machine->playLogind());
    Counts counts;
    MachineWatch watch(counts.handlers(*machine));
    ASSERT_TRUE(runUntil([&] { return watch.holdsSleepLock(); }, kBusLimit));
    EXPECT_EQ(machine->locksHeld(), 1);

    machine->prepareForSleep(true);
    ASSERT_TRUE(
        runUntil([&] { return counts.sleeps == 1 && machine->locksHeld() == 0; }, kBusLimit));
    EXPECT_EQ(counts.locksHeldAtSleep, 1) << "the sleep waited for the radio";
    EXPECT_EQ(counts.wakes, 0);

    machine->prepareForSleep(false);
    ASSERT_TRUE(
        runUntil([&] { return counts.wakes == 1 && machine->locksHeld() == 1; }, kBusLimit));
    EXPECT_EQ(machine->locksGiven(), 2);
    EXPECT_EQ(counts.sleeps, 1);
    EXPECT_EQ(counts.connected, 0);
}

struct NetworkCase {
    const char* name;
    std::vector<guint32> states;  // NetworkManager's, in order
    int connected;                // how many times the network came back
};

void PrintTo(const NetworkCase& c, std::ostream* os) {
    *os << c.name;
}

class NetworkStates : public SystemBus, public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(NetworkStates, OnlyAConnectionToTheInternetAfterAnotherStateIsTold) {
    const NetworkCase& c = GetParam();
    ASSERT_TRUE(machine->playNetworkManager());
    Counts counts;
    MachineWatch watch(counts.handlers(*machine));
    ASSERT_TRUE(runUntil([&] { return watch.isListening(); }, kBusLimit));
    for (guint32 state : c.states)
        machine->networkState(state);
    // A last signal that is always told marks that every one before it has been handled.
    machine->networkState(20);
    machine->networkState(70);
    ASSERT_TRUE(runUntil([&] { return counts.connected >= c.connected + 1; }, kBusLimit));
    EXPECT_EQ(counts.connected, c.connected + 1);
    EXPECT_EQ(counts.sleeps + counts.wakes, 0);
    EXPECT_FALSE(watch.holdsSleepLock()) << "no logind: no lock";
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkStates,
                         ::testing::Values(NetworkCase{"Connecting", {20, 40}, 0},
                                           NetworkCase{"OnlyTheSite", {20, 60}, 0},
                                           NetworkCase{"BackOnce", {20, 70}, 1},
                                           NetworkCase{"ConnectedTwiceInARow", {20, 70, 70}, 1},
                                           NetworkCase{"LostAndBackTwice", {20, 70, 20, 70}, 2}),
                         test::NamedCase());

// Signals of the same name from anyone who is not logind or NetworkManager are not theirs.
TEST_F(SystemBus, AnotherSendersSignalsAreNotTheMachines) {
    ASSERT_TRUE(machine->playNetworkManager());
    StandInMachine impostor(session.busAddress());
    Counts counts;
    MachineWatch watch(counts.handlers(*machine));
    ASSERT_TRUE(runUntil([&] { return watch.isListening(); }, kBusLimit));
    impostor.prepareForSleep(true);
    impostor.networkState(20);
    impostor.networkState(70);
    machine->networkState(20);
    machine->networkState(70);
    ASSERT_TRUE(runUntil([&] { return counts.connected >= 1; }, kBusLimit));
    EXPECT_EQ(counts.connected, 1);
    EXPECT_EQ(counts.sleeps, 0);
}

TEST(NoSystemBus, NothingIsToldAndNothingWaits) {
    Counts counts;
    StandInMachine nobody("unix:path=/nonexistent");
    {
        MachineWatch gone(counts.handlers(nobody));  // ends before the bus could answer
    }
    MachineWatch watch(counts.handlers(nobody));
    // The failed connections are told on later turns, to the watch gone too.
    test::waitForEvents(std::chrono::milliseconds(100));
    EXPECT_FALSE(watch.isListening());
    EXPECT_FALSE(watch.holdsSleepLock());
    EXPECT_EQ(counts.sleeps + counts.wakes + counts.connected, 0);
}

// The controller: the machine's sleep pauses the radio as the user's pause does, and waking
// plays it on only if it played; the network back ends the back-off before the next attempt.
class Controller : public SystemBus, protected test::ControllerRig {
  protected:
    void SetUp() override {
        SystemBus::SetUp();
        ASSERT_TRUE(machine->playLogind());
        ASSERT_TRUE(machine->playNetworkManager());
        radio->channels = R"({"channels":[{"name":"A","channel_id":1}]})";
        radio->freshSongsPerList = 3;
        radio->password = "right";
        radio->loginSuccess =
            R"({"r":0,"user_id":"7","token":"t","expire":"4102444800","user_name":"u"})";
        make();
    }
    void TearDown() override {
        drop();
        SystemBus::TearDown();
    }

    // Launched, and listening once logind has handed out its lock.
    void launch() {
        controller->applicationDidFinishLaunching();
        ASSERT_TRUE(runUntil([&] { return machine->locksHeld() == 1; }, kBusLimit));
    }
};

struct SleepCase {
    const char* name;
    bool pausedBefore;  // the user had paused
};

void PrintTo(const SleepCase& c, std::ostream* os) {
    *os << c.name;
}

class Sleep : public Controller, public ::testing::WithParamInterface<SleepCase> {};

TEST_P(Sleep, PausesBeforeItAndPlaysOnAfterOnlyWhatPlayed) {
    const SleepCase& c = GetParam();
    launch();
    ASSERT_TRUE(media->isPlaying());
    if (c.pausedBefore)
        controller->PlayPause(nullptr);
    const std::string song = media->currentUrl();
    ASSERT_TRUE(controller->player()->Login("someone@example.org", "right"));

    machine->prepareForSleep(true);
    ASSERT_TRUE(runUntil([&] { return machine->locksHeld() == 0; }, kBusLimit));
    EXPECT_FALSE(media->isPlaying()) << "paused before the lock went back";
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(menuItem.title(), "播放");

    machine->prepareForSleep(false);
    ASSERT_TRUE(runUntil([&] { return machine->locksHeld() == 1; }, kBusLimit));
    EXPECT_EQ(media->isPlaying(), !c.pausedBefore);
    EXPECT_EQ(controller->isPlaying(), !c.pausedBefore);
    EXPECT_EQ(media->currentUrl(), song) << "the same song, from where it was";
    EXPECT_EQ(controller->player()->currentchannel()->name()->get<std::string>(), "A");
    // Nothing to dismiss, and the login still held.
    EXPECT_TRUE(controller->player()->islogined());
    EXPECT_FALSE(controller->loginwindow());
}

INSTANTIATE_TEST_SUITE_P(Cases, Sleep,
                         ::testing::Values(SleepCase{"Playing", false},
                                           SleepCase{"PausedByTheUser", true}),
                         test::NamedCase());

// A sound output gone under the song: the window says so, the song waits where it stood
// (not passed over when its playhead stands still), and goes on when the output is back.
TEST_F(Controller, WithoutASoundOutputTheSongWaitsAndTheWindowSaysSo) {
    launch();
    const std::string song = media->currentUrl();
    const std::string artist = controller->songArtist()->stringValue();
    media->setOutput(false);
    EXPECT_EQ(controller->songArtist()->stringValue(), "没有声音输出");
    scheduler->advance(2 * timing::kStreamStall);
    EXPECT_EQ(media->currentUrl(), song);
    const auto& history = controller->player()->DoubanFMAPI().playhistory();
    EXPECT_TRUE(!history || history->empty()) << "not passed over";
    media->setOutput(true);
    EXPECT_EQ(controller->songArtist()->stringValue(), artist);
    EXPECT_EQ(media->currentUrl(), song);
    EXPECT_TRUE(controller->isPlaying());
}

TEST_F(Controller, TheNetworkBackEndsTheWaitAndTheWindowSaysSo) {
    radio->down = true;
    launch();
    ASSERT_FALSE(controller->player());
    EXPECT_EQ(controller->songArtist()->stringValue(), "2 秒后重试");
    const int asked = radio->count("/j/app/radio/channels");

    radio->down = false;
    machine->networkState(20);
    machine->networkState(70);
    ASSERT_TRUE(runUntil([&] { return controller->songArtist()->stringValue() != "2 秒后重试"; },
                         kBusLimit));
    EXPECT_EQ(controller->songArtist()->stringValue(), "网络已恢复，正在重试");
    EXPECT_EQ(radio->count("/j/app/radio/channels"), asked) << "on the next turn, not inside";
    scheduler->runDue();  // the clock has not moved: the wait did not end by itself
    ASSERT_TRUE(controller->player());
    EXPECT_EQ(radio->count("/j/app/radio/channels"), asked + 1);
    EXPECT_TRUE(media->isPlaying());
    EXPECT_NE(controller->songArtist()->stringValue(), "网络已恢复，正在重试");
}

TEST_F(Controller, TheNetworkBackWithoutAWaitAsksNothing) {
    launch();
    const std::size_t asked = radio->requests.size();
    machine->networkState(20);
    machine->networkState(70);
    // A sleep and a wake after them: once the lock is taken again, both were handled.
    machine->prepareForSleep(true);
    machine->prepareForSleep(false);
    ASSERT_TRUE(runUntil([&] { return machine->locksGiven() == 2 && machine->locksHeld() == 1; },
                         kBusLimit));
    scheduler->runDue();
    EXPECT_EQ(radio->requests.size(), asked);
    EXPECT_TRUE(media->isPlaying());
}

}  // namespace
}  // namespace lumo
