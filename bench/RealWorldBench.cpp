// The radio over hours, each figure beside a floor measured in the same run:
//   expired: after a pause past the audio addresses' lifetime, ⏭ onto a song whose address
//            has expired → the next song's first tick; floor: one playlist request plus one
//            song's start in a fresh media player.
//   network: NetworkManager's StateChanged(connected) during a back-off → the next attempt's
//            request; floor: the same signal reaching a bare subscriber.
//   output:  a sound server started again under a waiting song → the song's playhead moving
//            again, and how far from where it stopped; floor: a bare playbin's first sound
//            through the new server.
// Prints one Markdown table. Needs pulseaudio and dbus-daemon.

#include <gio/gio.h>
#include <gst/gst.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/MachineWatch.hpp"
#include "foundation/KeyValueObserving.hpp"
#include "player/AudioOutput.hpp"
#include "player/CLumoPlayer.hpp"
#include "player/GstMediaPlayer.hpp"
#include "tests/player/ToneMp3.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/DemoServiceProcess.hpp"
#include "tests/support/FakeRadioTransport.hpp"
#include "tests/support/GLibScheduler.hpp"
#include "tests/support/LoopbackServer.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"

namespace {

using namespace lumo;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Upper bound for a single wait, so an event that doesn't come ends the wait instead of hanging
// the run.
constexpr auto kLimit = std::chrono::seconds(30);

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Runs GLib's default context until `done`, waking at least every millisecond.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kLimit) {
    const auto deadline = Clock::now() + limit;
    // The source does nothing but fire. Without it the blocking iteration below could sleep until
    // some other source is ready, and neither the deadline nor a condition that polls a position
    // would be looked at again.
    const guint wake = g_timeout_add(
        1, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && Clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    // The callback asks to continue, so the source would stay in the default context and go on
    // waking it after this wait.
    g_source_remove(wake);
    // Asked once more, so a condition met by the last iteration counts even if the deadline has
    // passed. `done` may therefore run again after it has returned true, and must bear that.
    return done();
}

// Takes a copy, so the sort leaves the caller's samples in their order. An even count gives the
// upper of the two middle values: for 1, 2, 3, 4 the index is 2 and the result 3. With no samples
// it gives -1, which the table prints as -1.0.
double median(std::vector<double> v) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Converts before dividing, so fractions survive: 3 over a timescale of 2 is 1.5. An unknown time
// gives -1, which keeps a wait for a position such as 1.5 waiting.
double seconds(MediaTime t) {
    return t.isKnown() ? double(t.value) / t.timescale : -1;
}

// Counts changes by key. Whatever isn't "currenttime" counts as a song change, so it must be
// registered for no third key. Callers reset `ticks` or compare `songs` with an earlier count to
// see what happened after a given moment.
class TimeWatch : public KeyValueObserver {
  public:
    void observeValueForKeyPath(const std::string& key, const KeyValueObservable*,
                                const KeyValueChange&, const std::string&) override {
        if (key == "currenttime")
            ++ticks;
        else
            ++songs;
    }
    int ticks = 0, songs = 0;
};

// One line of the table. `goal` is only printed; nothing compares the figures with it.
struct Row {
    std::string figure;
    double client, floor;
    std::string goal;
};

// ---- expired addresses ----

void expired(std::vector<Row>& rows, int repetitions) {
    test::DemoServiceProcess service;
    if (!service.start()) {
        std::fprintf(stderr, "demo service: %s\n", service.error().c_str());
        return;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(service.port());
    // Drives the demo service's own switches, its faults and its clock, over the same HTTP port
    // the player uses.
    auto post = [&](const std::string& path, const std::string& body) {
        service.client()->Post(path, body, "application/x-www-form-urlencoded");
    };
    std::vector<double> client, floor;
    int passedOver = 0;
    for (int i = 0; i < repetitions; ++i) {
        post("/_demo/fault", "mode=audio_expiry&lifetime_s=12");
        auto scheduler = std::make_shared<GLibScheduler>();
        auto media = std::make_shared<GstMediaPlayer>(scheduler, "fakesink sync=true");
        // Only the song that plays is held: the next one's address is the one to expire.
        media->setHoldingOptions({HeldSongs::kBudgetBytes, false});
        PlayerSetup setup;
        setup.serviceBaseAddress = base;
        setup.mediaPlayer = media;
        setup.scheduler = scheduler;
        auto player = CLumoPlayer::init(setup);
        if (!player)
            return;
        TimeWatch watch;
        player->addObserver(&watch, "currenttime", KeyValueObservingOptionNew, "");
        player->addObserver(&watch, "currentsong", KeyValueObservingOptionNew, "");
        player->Play();
        // The song has to be playing before the pause, and a first tick shows that it is.
        pumpUntil([&] { return watch.ticks > 0; });
        player->Pause();
        // Moves the service's clock instead of waiting: 16 s is more than the 12 s lifetime set
        // above, so the addresses handed out before this point have run out.
        post("/_demo/clock", "advance_s=16");
        player->Continue();
        // Both marks are taken just before the Skip, so the wait below counts only what follows
        // them.
        const int songsBefore = watch.songs;
        watch.ticks = 0;
        const auto began = Clock::now();
        player->Skip();
        // Needs two song changes after the Skip, the song with the expired address and the one
        // that replaces it, as well as a tick. With songsBefore at 1 it ends once songs reaches 3.
        pumpUntil([&] { return watch.ticks > 0 && watch.songs > songsBefore + 1; });
        client.push_back(msSince(began));
        // Song changes beyond the two expected: from 1 to 4 adds one song passed over.
        passedOver += watch.songs - songsBefore - 2;
        // The player was given the address of `watch`, which is destroyed before the player at the
        // end of this pass, so it is taken off first.
        player->removeObserver(&watch);

        // The floor: one playlist request, then one fresh song's start.
        CDoubanFMAPI api(base);
        const auto asked = Clock::now();
        const auto songs = api.FetchSongs(player->currentchannel());
        const double request = msSince(asked);
        // Without a song or an address there is nothing to start, so this pass adds no floor
        // sample although its client sample is already in.
        if (!songs || songs->empty() || !(*songs)[0]->url())
            continue;
        // Declared before `bare`, so it outlives the player whose callback refers to it.
        int ticks = 0;
        GstMediaPlayer bare(scheduler, "fakesink sync=true");
        bare.addPeriodicTimeObserver(MediaTimeMake(1, 1), [&](MediaTime) { ++ticks; });
        const auto started = Clock::now();
        bare.replaceCurrentItem((*songs)[0]->url()->get<std::string>());
        bare.play();
        pumpUntil([&] { return ticks > 0; });
        // The request and the start are timed apart and added, which leaves out the work between
        // them: 5 ms and 40 ms give 45.
        floor.push_back(request + msSince(started));
    }
    post("/_demo/fault", "mode=none");
    rows.push_back({"⏭ onto an expired address → next song's first tick (ms)", median(client),
                    median(floor),
                    "one request plus a start; songs passed over: " + std::to_string(passedOver)});
}

// ---- the network back ----

std::string startBus(test::ChildProcess& bus) {
    // Returns the address the daemon prints as its first line, or an empty string on failure. With
    // --nofork the daemon stays the direct child, and setpriv has the kernel send it TERM if this
    // process dies. The caller owns `bus` and has to keep it for as long as the address is used.
    std::string address;
    if (!bus.start({"setpriv", "--pdeathsig", "TERM", "dbus-daemon", "--session", "--nofork",
                    "--nopidfile", "--print-address=1"}) ||
        bus.readLine(address, kLimit) != test::ChildProcess::Read::Line)
        return {};
    return address;
}

// Opens a separate connection on each call, so the sender and the bare subscriber are distinct
// peers on the bus. The message bus flag makes GLib register with the daemon, which is needed to
// own a name or have signals routed. The caller owns the reference; a failure gives null.
GDBusConnection* connectTo(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

class TimedTransport : public test::FakeRadioTransport {
  public:
    std::optional<std::string> post(const std::string& url, const std::string& body,
                                    std::chrono::milliseconds timeout) override {
        // Stamped before the answer is made, so the figure ends when the request is issued and not
        // when it returns.
        lastAt = Clock::now();
        return FakeRadioTransport::post(url, body, timeout);
    }
    Clock::time_point lastAt;
};

void network(std::vector<Row>& rows, int repetitions) {
    test::ChildProcess bus;
    const std::string address = startBus(bus);
    if (address.empty())
        return;
    // GLib takes the system bus address from this variable, so it has to be set before the watch
    // below looks for that bus. That way the signals come from this private daemon and not from
    // the machine's own.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    GDBusConnection* manager = connectTo(address);
    // Subscribers filter on the sender's name, so this connection must own it for its signals to
    // match. The call is synchronous, so the name is settled before the first signal goes out.
    g_dbus_connection_call_sync(manager, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "RequestName",
                                g_variant_new("(su)", "org.freedesktop.NetworkManager", 4u),
                                nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    auto emit = [&](guint32 state) {
        g_dbus_connection_emit_signal(manager, nullptr, "/org/freedesktop/NetworkManager",
                                      "org.freedesktop.NetworkManager", "StateChanged",
                                      g_variant_new("(u)", state), nullptr);
        // Emitting only queues the message; the flush writes it out before emit() returns, without
        // waiting for the main loop.
        g_dbus_connection_flush_sync(manager, nullptr, nullptr);
    };

    // The floor's subscriber.
    GDBusConnection* bare = connectTo(address);
    Clock::time_point heardAt;
    int heard = 0;
    // The GLib callback is a plain function pointer and can't capture, so it reaches the two
    // variables through this struct. All three must stay in place while the subscription can fire.
    struct Heard {
        Clock::time_point* at;
        int* count;
    } note{&heardAt, &heard};
    g_dbus_connection_signal_subscribe(
        bare, "org.freedesktop.NetworkManager", "org.freedesktop.NetworkManager", "StateChanged",
        nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer data) {
            auto* n = static_cast<Heard*>(data);
            *n->at = Clock::now();
            ++*n->count;
        },
        &note, nullptr);

    auto scheduler = std::make_shared<GLibScheduler>();
    auto transport = std::make_shared<TimedTransport>();
    transport->channels = R"({"channels":[{"name":"A","channel_id":1}]})";
    transport->songs["1"].push_back(
        R"({"r":0,"song":[{"sid":"1","title":"1","url":"http://127.0.0.1:9/1.mp3"}]})");
    auto player = CLumoPlayer::init(
        {"http://radio.test", transport, std::make_shared<ScriptedMediaPlayer>(), scheduler});
    if (!player)
        return;
    player->Play();
    MachineWatch watch({nullptr, nullptr, [&] { player->TryAgainNow(); }});
    // A signal sent before the watch has subscribed would be lost, since the bus doesn't keep
    // signals for later listeners.
    pumpUntil([&] { return watch.isListening(); });
    std::vector<double> client, floor;
    for (int i = 0; i < repetitions; ++i) {
        // Nothing plays and the service cannot be reached: the radio waits before it asks.
        transport->down = true;
        player->Skip();
        // The next attempt's time has a value once the failed request has put the player into its
        // back-off, which is the state to be cut short.
        pumpUntil([&] { return player->nextattempt().has_value(); });
        // Counted after the failed request and before the signal, so a larger size means a new
        // attempt.
        const std::size_t asked = transport->requests.size();
        // Lifted before the signal goes out, so that the attempt it prompts finds the service
        // reachable.
        transport->down = false;
        transport->songsFallback =
            R"({"r":0,"song":[{"sid":"2","title":"2","url":"http://127.0.0.1:9/2.mp3"}]})";
        emit(20);
        const int heardBefore = heard;
        const auto sent = Clock::now();
        emit(70);
        pumpUntil([&] { return transport->requests.size() > asked && heard > heardBefore + 0; });
        // Uses the instant noted inside the transport, not the moment the wait returns, so the
        // pump's wake interval adds nothing to the figure.
        client.push_back(
            std::chrono::duration<double, std::milli>(transport->lastAt - sent).count());
        floor.push_back(std::chrono::duration<double, std::milli>(heardAt - sent).count());
        transport->songsFallback.reset();
    }
    g_object_unref(bare);
    g_object_unref(manager);
    rows.push_back({"network connected during a back-off → next attempt's request (ms)",
                    median(client), median(floor), "within 1000"});
}

// ---- the sound server back ----

struct Pulse {
    // Serves as both the home and the runtime directory of the server, so its socket and pid file
    // lie beneath it, apart from any server the user runs.
    std::string home;
    pid_t pid = 0;
    bool start() {
        // The launched process is not the server: it hands over to a daemon and exits, with 0 once
        // that daemon is up. Hence the wait for its exit, and the pid read from the file
        // afterwards.
        test::ChildProcess starting;
        if (!starting.start(
                {"pulseaudio", "--daemonize=yes", "--use-pid-file=yes", "--exit-idle-time=-1", "-n",
                 "--disallow-exit", "--log-target=syslog", "--load=module-null-sink sink_name=rec",
                 "--load=module-native-protocol-unix auth-anonymous=1"},
                test::ChildProcess::Output::Stdout,
                {{"XDG_RUNTIME_DIR", home.c_str()}, {"HOME", home.c_str()}}) ||
            starting.wait(kLimit) != 0)
            return false;
        std::ifstream(home + "/pulse/pid") >> pid;
        return pid > 0;
    }
    void kill() {
        // Clears `pid` as it kills, so a second call sends no signal. The check matters because a
        // pid of 0 would address this whole process group.
        if (pid > 0)
            ::kill(std::exchange(pid, 0), SIGKILL);
        // SIGKILL leaves the server no chance to tidy up, so its pid file is removed here; the
        // next start() then can't read the old number.
        std::error_code ignored;
        std::filesystem::remove(home + "/pulse/pid", ignored);
    }
};

void output(std::vector<Row>& rows, int repetitions) {
    // mkdtemp replaces the X's in place, so from here on `pattern` holds the path of the new
    // directory.
    std::string pattern = (std::filesystem::temp_directory_path() / "lumo-pulse-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return;
    Pulse pulse{pattern};
    // Clients look for the server's socket under the runtime directory, but PULSE_SERVER would
    // take precedence, so it is cleared. Both changes come before the first player is made.
    setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    unsetenv("PULSE_SERVER");
    test::LoopbackServer server;
    server.serveMedia();
    test::makeGaplessTone(server.mediaDir / "tone.mp3", 6 * 44100, 440.0);
    server.start();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/media/tone.mp3";
    auto scheduler = std::make_shared<GLibScheduler>();
    std::vector<double> back, sound, offset, floor;
    for (int i = 0; i < repetitions; ++i) {
        if (!pulse.start())
            return;
        GstMediaPlayer media(scheduler);
        media.replaceCurrentItem(url);
        media.play();
        // Well past the start, so a song that began again from zero would show up as a distance of
        // about 1500 ms.
        pumpUntil([&] { return seconds(media.currentTime()) >= 1.5; });
        pulse.kill();
        pumpUntil([&] { return !media.hasOutput(); });
        // Read only after the output is reported gone, and before the new server can move the
        // playhead.
        const double stoppedAt = seconds(media.currentTime());
        pulse.start();
        // start() returns once the server is up, so its launch time isn't part of the figures.
        const auto answering = Clock::now();
        pumpUntil([&] { return media.hasOutput(); });
        back.push_back(msSince(answering));
        const double resumedAt = seconds(media.currentTime());
        // An open output doesn't prove the song is moving, so the playhead has to pass the resumed
        // position by 10 ms. The clock still runs from `answering`, so this figure includes the
        // one above.
        pumpUntil([&] { return seconds(media.currentTime()) > resumedAt + 0.01; });
        sound.push_back(msSince(answering));
        // Seconds to milliseconds, in either direction: stopped at 1.62 and resumed at 1.60 gives
        // 20.
        offset.push_back(1000 * std::abs(resumedAt - stoppedAt));

        // The floor: a bare playbin through the server that now answers.
        GstElement* playbin = gst_element_factory_make("playbin", nullptr);
        g_object_set(playbin, "uri", url.c_str(), "audio-sink",
                     gst_element_factory_make("pulsesink", nullptr), nullptr);
        const auto started = Clock::now();
        gst_element_set_state(playbin, GST_STATE_PLAYING);
        gint64 position = 0;
        pumpUntil([&] {
            return gst_element_query_position(playbin, GST_FORMAT_TIME, &position) && position > 0;
        });
        floor.push_back(msSince(started));
        // GStreamer requires an element to be back in the NULL state before its last reference is
        // dropped.
        gst_element_set_state(playbin, GST_STATE_NULL);
        gst_object_unref(playbin);
        pulse.kill();
    }
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    // This row and the next share one floor, the bare playbin's first sound; the distance has none
    // and shows 0.
    rows.push_back({"sound server answering again → output open (ms)", median(back), median(floor),
                    "within 2000"});
    rows.push_back({"sound server answering again → the song's playhead moving (ms)", median(sound),
                    median(floor), "within 2000"});
    rows.push_back({"distance from where the song stopped (ms)", median(offset), 0, "within 500"});
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    // gst_init has already taken its own options out of argv, so argv[1] is the repetition count.
    // Text that isn't a number reads as 0 and is raised to 1.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<Row> rows;
    // The order counts: network() and output() change environment variables for the whole process
    // and don't restore them. With the default of 5 the three run 5, 10 and 2 times; the lower
    // bound keeps a count of 1 from halving to 0.
    expired(rows, repetitions);
    network(rows, repetitions * 2);
    output(rows, std::max(1, repetitions / 2));
    std::printf(
        "| figure | client (median) | floor (median) | goal |\n| --- | --- | --- | --- |\n");
    for (const Row& r : rows)
        std::printf("| %s | %.1f | %.1f | %s |\n", r.figure.c_str(), r.client, r.floor,
                    r.goal.c_str());
    return 0;
}
