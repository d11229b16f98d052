// What one run leaves for the next, and the notices of new songs, with everything real: the
// client made from the interface file as the program makes it, against the demo radio
// service; the settings file in the test's own configuration folder; gnome-keyring's Secret
// Service and dunst on a private session bus. A restart is the controller made anew, or the
// lumo program itself started on what the last run left.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QWidget>
#include <QWindow>

#include <nlohmann/json.hpp>

#include "app/AppDelegate.hpp"
#include "app/AppMemory.hpp"
#include "app/DesktopNotifications.hpp"
#include "app/InterfaceFile.hpp"
#include "app/KeyringStore.hpp"
#include "app/LoginKeeper.hpp"
#include "app/SettingsStore.hpp"
#include "app/SongNotifier.hpp"
#include "foundation/BlockingWait.hpp"
#include "foundation/TextForm.hpp"
#include "foundation/Timings.hpp"
#include "model/SongValues.hpp"
#include "resources/Resources.hpp"
#include "tests/support/CaseName.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/DemoServiceProcess.hpp"
#include "tests/support/DunstView.hpp"
#include "tests/support/RunUntil.hpp"
#include "tests/support/RunningClient.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"
#include "tests/support/ScriptedScheduler.hpp"
#include "tests/support/SessionEnvironment.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace lumo {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Created during static initialisation, before main runs. The keyring is what the login tests read
// back, and the notification service is what DunstView looks at; with either flag off, the tests
// resting on it have nothing to observe.
test::SessionEnvironment* const session =
    test::SessionEnvironment::add({.keyring = true, .notifications = true});

using test::fileText;
using test::kDemoAccount;
using test::kDemoPassword;
using test::lumoBinary;
using test::settingsFile;
// A channel that needs a login: the cases below expect a start without one to fall back to channel
// "1".
constexpr const char* kRedHeart = "-3";

class Remember : public test::RunningClient {};

// The radio's requests of a run that starts with a login kept or none: the first ones go
// before the keyring has answered, and from the first that carries the kept login on,
// every one carries it, the last one too. Without a login kept none carries one.
void expectLoginCarriedFromItsArrival(const std::vector<nlohmann::json>& run, bool kept) {
    bool arrived = false;
    for (const auto& line : run) {
        if (line.value("path", "") != "/j/app/radio/people")
            continue;
        const bool carries = line["form"].contains("user_id");
        EXPECT_TRUE(carries ? kept : !arrived) << line.dump();
        arrived = arrived || carries;
    }
    EXPECT_EQ(arrived, kept);
}

// ---- A restart -------------------------------------------------------------------------

struct RestartCase {
    const char* name;
    bool rememberLogin;
    // Has an effect only together with rememberLogin; with that false the switch is not touched.
    bool switchedOnAfterTheLogin;
    const char* channel;  // played last
    bool loggedInAfter;
    // Differs from channel where the last channel cannot be played without the login that was
    // lost.
    const char* channelAfter;
};

// GoogleTest finds this through argument-dependent lookup and prints the case's name in failures;
// without it the struct would be shown as raw bytes.
void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

// Remember brings the fixture, WithParamInterface adds GetParam() to it.
class Restart : public Remember, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(Restart, PlaysTheChannelLastPlayedAtTheVolumeLastSet) {
    const RestartCase& c = GetParam();
    launch();
    EXPECT_EQ(menuItem("rememberLoginAction:").state(), 0) << "off by default";
    EXPECT_TRUE(menuItem("rememberLoginAction:").isEnabled());
    if (c.rememberLogin && !c.switchedOnAfterTheLogin)
        choose("rememberLoginAction:");
    logIn();
    if (c.rememberLogin && c.switchedOnAfterTheLogin)
        choose("rememberLoginAction:");
    EXPECT_EQ(menuItem("rememberLoginAction:").state(), c.rememberLogin ? 1 : 0);
    // The red-heart channel plays the songs liked.
    controller->rateSongAction(nullptr);
    changeChannelTo(c.channel);
    ASSERT_EQ(playingChannel(), c.channel);
    for (int i = 0; i < 3; ++i)
        choose("volumeDownAction:");
    // The first run's refill, sent as a one-song list starts, has come back.
    ASSERT_TRUE(test::runUntil([&] { return player().PlayList().size() > 1; }));
    const std::size_t firstRun = service.logLines().size();

    restart();
    ASSERT_TRUE(controller->player());
    EXPECT_FALSE(sheetIsUp());
    EXPECT_EQ(player().islogined(), c.loggedInAfter);
    EXPECT_EQ(accountShown(), c.loggedInAfter ? kDemoAccount : "");
    EXPECT_EQ(playingChannel(), c.channelAfter);
    EXPECT_NEAR(media->volume(), 0.7, 1e-9);
    EXPECT_NEAR(controller->volume(), 0.7, 1e-9);
    EXPECT_EQ(menuItem("rememberLoginAction:").state(), c.rememberLogin ? 1 : 0);
    const std::vector<nlohmann::json> secondRun = requests(firstRun);
    EXPECT_EQ(count(secondRun, "/j/app/login"), 0) << "no login asked for";
    if (c.loggedInAfter) {
        // A like, or on the red-heart channel its taking back: a request sent once the login
        // was taken up.
        controller->rateSongAction(nullptr);
    }
    expectLoginCarriedFromItsArrival(requests(firstRun), c.loggedInAfter);
    // The password is never kept, in the keyring or anywhere else.
    const std::optional<std::string> kept = keyringHolds();
    EXPECT_EQ(kept.has_value(), c.rememberLogin);
    if (kept) {
        EXPECT_EQ(kept->find(kDemoPassword), std::string::npos);
    }
    EXPECT_EQ(fileText(settingsFile()).find(kDemoPassword), std::string::npos);
}

// The last two cases separate channel from login: "6" comes back without a login, while the
// red-heart channel, equally unremembered, gives way to "1".
INSTANTIATE_TEST_SUITE_P(
    Cases, Restart,
    ::testing::Values(
        RestartCase{"RememberedOnTheRedHeartChannel", true, false, kRedHeart, true, kRedHeart},
        RestartCase{"SwitchedOnAfterTheLogin", true, true, "2", true, "2"},
        RestartCase{"NotRemembered", false, false, "6", false, "6"},
        RestartCase{"NotRememberedOnTheRedHeartChannel", false, false, kRedHeart, false, "1"}),
    test::NamedCase());

// Covers both ways a kept login is removed. Logging out clears the keyring but leaves the switch
// on; switching off clears the keyring but leaves the running client logged in. A restart after
// each shows that the login does not return.
TEST_F(Remember, LoggingOutAndSwitchingOffEachTakeTheLoginOutOfTheKeyring) {
    launch();
    choose("rememberLoginAction:");
    logIn();
    ASSERT_TRUE(keyringHolds());
    choose("logoutAction:");
    EXPECT_FALSE(keyringHolds());
    restart();
    EXPECT_FALSE(player().islogined());
    EXPECT_EQ(menuItem("rememberLoginAction:").state(), 1) << "the switch itself stays on";

    // The switch is still on from the first run, so this login is kept without choosing the menu
    // entry again. That entry is chosen next to switch off.
    logIn();
    ASSERT_TRUE(keyringHolds());
    choose("rememberLoginAction:");
    EXPECT_EQ(menuItem("rememberLoginAction:").state(), 0);
    EXPECT_FALSE(keyringHolds());
    EXPECT_TRUE(player().islogined()) << "this run keeps its login";
    restart();
    EXPECT_FALSE(player().islogined());
    EXPECT_FALSE(keyringHolds());
}

// A kept login the service refuses, or whose expiry has passed, is taken out of the keyring,
// and the next like asks for a login as it does for anyone logged out.
struct LapsedLoginCase {
    const char* name;
    const char* token;  // null: the demo account's real one
    // Negative for a login already expired: -60 puts the expiry one minute in the past.
    int64_t expiresIn;  // seconds from now
    const char* channel;
};

void PrintTo(const LapsedLoginCase& c, std::ostream* os) {
    *os << c.name;
}

class LapsedLogin : public Remember, public ::testing::WithParamInterface<LapsedLoginCase> {};

// Makes a real login, alters the kept copy between two runs, and expects the second run to drop it
// whichever way it fails. A like then has to lead through the login sheet and end with the song
// liked and the new login kept.
TEST_P(LapsedLogin, IsRemovedAndTheNextLikeAsksAgain) {
    const LapsedLoginCase& c = GetParam();
    launch();
    choose("rememberLoginAction:");
    logIn();
    // Fetched before quit() because the record is needed after that run has ended.
    UserInfoPtr login = player().DoubanFMAPI().userinfo();
    changeChannelTo(c.channel);
    quit();

    // The round trip through text gives a record that can be altered apart from the one the first
    // run used.
    const UserInfoPtr kept = loginRecordFromText(loginRecordText(*login));
    if (c.token)
        kept->setToken(Value(c.token));
    // Whole seconds since the Unix epoch, the unit in which the expiry is set below.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    kept->setExpire(Value(now + c.expiresIn));
    // Has to come between quit() and launch(): the next start must find the altered login, not the
    // one the first run kept.
    keepInKeyring(kept);

    launch();
    ASSERT_TRUE(controller->player());
    // Entered only if the start left the login standing. A login already dropped by then skips the
    // like, and both ways meet at the same checks below.
    if (player().islogined()) {
        // A refusal shows only once the service sees the login: at the first like.
        controller->rateSongAction(nullptr);
        EXPECT_FALSE(isLiked(player().currentsong()->like()));
    }
    EXPECT_FALSE(player().islogined());
    EXPECT_EQ(accountShown(), "");
    EXPECT_FALSE(keyringHolds());
    // The std::string makes this a comparison of text; two const char pointers would be compared
    // by address. The red-heart channel gives way to "1", while "2" stays.
    EXPECT_EQ(playingChannel(), c.channel == std::string(kRedHeart) ? "1" : c.channel);
    // The refused like may have opened the sheet already. Closing it makes sure that the sheet
    // seen below was opened by the next like.
    if (sheetIsUp())
        controller->CloseSheetAction(nullptr);
    controller->rateSongAction(nullptr);
    EXPECT_TRUE(sheetIsUp());
    // The purpose is what lets the client go on to the like once the login succeeds, as checked
    // after the click.
    EXPECT_EQ(controller->loginaction(), LoginPurpose::Like);
    controller->loginwindow()->UserNameTbx()->setStringValue(kDemoAccount);
    controller->loginwindow()->PasswordTbx()->setStringValue(kDemoPassword);
    controller->loginwindow()->YesButton()->performClick();
    EXPECT_TRUE(isLiked(player().currentsong()->like())) << "then the like is made";
    EXPECT_TRUE(keyringHolds()) << "and the new login kept";
}

// Each case spoils one thing. "Expired" keeps the real token and moves the expiry into the past;
// the other two keep the expiry a day ahead (86,400 s) and replace the token.
INSTANTIATE_TEST_SUITE_P(Cases, LapsedLogin,
                         ::testing::Values(LapsedLoginCase{"Expired", nullptr, -60, "2"},
                                           LapsedLoginCase{"RefusedAtTheFirstLike", "0000000000",
                                                           86'400, "2"},
                                           LapsedLoginCase{"RefusedOnTheRedHeartChannel",
                                                           "0000000000", 86'400, kRedHeart}),
                         test::NamedCase());

// The kept login comes while the start cannot have the channels: the next attempt carries it.
TEST_F(Remember, AKeptLoginThatComesWhileTheStartFailsGoesWithTheNextAttempt) {
    const auto fault = [&](const char* mode) {
        auto reply = service.client()->Post("/_demo/fault", std::string("mode=") + mode,
                                            "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply && reply->status == 200) << mode;
    };
    launch();
    choose("rememberLoginAction:");
    logIn();
    quit();
    const std::size_t secondRun = service.logLines().size();
    fault("not_json");
    launch(false);
    ASSERT_FALSE(controller->player()) << "the start had the channels";
    settleKeyring();
    ASSERT_FALSE(controller->player());
    fault("none");
    scheduler->advance(std::chrono::minutes(2));
    ASSERT_TRUE(controller->player()) << "no next attempt";
    EXPECT_TRUE(player().islogined());
    EXPECT_EQ(accountShown(), kDemoAccount);
    expectLoginCarriedFromItsArrival(requests(secondRun), true);
}

TEST_F(Remember, ADamagedSettingsFileStartsAsAFirstStartAndIsWrittenAnew) {
    // Cut off in the middle of a key. The volume 40 and channel "2" before the cut are still
    // legible, so the checks for 1.0 and "1" show that nothing is salvaged from a damaged file.
    writeSettings("{\"volume\": 40, \"channel\": \"2\", \"rememberLog");
    launch();
    ASSERT_TRUE(controller->player());
    EXPECT_EQ(playingChannel(), "1");
    EXPECT_DOUBLE_EQ(media->volume(), 1.0);
    EXPECT_EQ(menuItem("rememberLoginAction:").state(), 0);
    choose("volumeDownAction:");
    // This form of parse throws on bad JSON, which fails the test if the file is still damaged.
    const nlohmann::json written = nlohmann::json::parse(fileText(settingsFile()));
    // The file holds the volume in percent: one step down from 1.0 is 0.9, written as 90. The
    // channel is written with it although only the volume was changed.
    EXPECT_EQ(written.value("volume", -1), 90);
    EXPECT_EQ(written.value("channel", ""), "1");
}

// 音量均衡 is on at a first start; switched off, the media player levels no more, and the next
// run starts with it off.
TEST_F(Remember, TheLoudnessSwitchIsOnAtFirstAndRemembered) {
    launch();
    ASSERT_TRUE(controller->player());
    EXPECT_EQ(menuItem("loudnessLevellingAction:").state(), 1) << "on by default";
    EXPECT_TRUE(media->loudnessLevelling());
    choose("loudnessLevellingAction:");
    EXPECT_EQ(menuItem("loudnessLevellingAction:").state(), 0);
    EXPECT_FALSE(media->loudnessLevelling());
    EXPECT_FALSE(nlohmann::json::parse(fileText(settingsFile())).value("loudnessLevelling", true));
    restart();
    EXPECT_EQ(menuItem("loudnessLevellingAction:").state(), 0) << "the switch is remembered";
    EXPECT_FALSE(media->loudnessLevelling());
}

// The levelling gain the last songs played at is kept once a song and at quit, and the next
// run's first song starts from it.
TEST_F(Remember, TheGainOfTheLastSongsIsKeptForTheNextRun) {
    launch();
    ASSERT_TRUE(controller->player());
    EXPECT_FALSE(media->gainOfLastSongs()) << "a first start has none";
    const auto gainInFile = [&] {
        const auto file = nlohmann::json::parse(fileText(settingsFile()), nullptr, false);
        return file.is_object() ? file.value("levellingGainDb", 99.0) : 99.0;
    };
    media->setGainOfLastSongs(0.5);
    const SongPtr before = player().currentsong();
    choose("playNextAction:");
    ASSERT_TRUE(test::runUntil([&] { return player().currentsong() != before; }));
    EXPECT_NEAR(gainInFile(), -6.0, 0.05) << "written at the song change";
    // A song at -12 dB moves what is kept a quarter of the way, from -6 to -7.5 dB.
    media->setGainOfLastSongs(0.25);
    restart();
    EXPECT_NEAR(gainInFile(), -7.5, 0.05) << "written at quit";
    ASSERT_TRUE(media->gainOfLastSongs());
    EXPECT_NEAR(*media->gainOfLastSongs(), std::pow(10.0, -7.5 / 20), 0.01);
}

// ---- Notices of new songs ------------------------------------------------------------------

TEST_F(Remember, ANewSongIsToldWhileTheWindowIsNotTheActiveOne) {
    test::DunstView dunst(session->session());
    launch();
    QWindow* window = interface->window->widget()->windowHandle();
    const auto activate = [&](QWindow* which) {
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
            which);
        ASSERT_EQ(interface->window->isKeyWindow(), which != nullptr);
    };
    // The next song, once its cover has come (the application's icon is made from it).
    const auto nextSong = [&] {
        const tk::ImagePtr icon = tk::Application::sharedApplication()->applicationIconImage();
        choose("playNextAction:");
        ASSERT_TRUE(test::runUntil(
            [&] { return tk::Application::sharedApplication()->applicationIconImage() != icon; }));
        // A notice asked for before the server numbered the one before waits for that number.
        ASSERT_TRUE(test::runUntil([&] { return memory->notifications().allSent(); }));
    };
    EXPECT_EQ(menuItem("songNotificationsAction:").state(), 0) << "off by default";
    activate(nullptr);
    nextSong();
    EXPECT_EQ(dunst.displayed(), 0u) << "switched off";

    choose("songNotificationsAction:");
    EXPECT_EQ(menuItem("songNotificationsAction:").state(), 1);
    nextSong();
    EXPECT_EQ(dunst.displayed(), 1u);
    nextSong();
    EXPECT_EQ(dunst.displayed(), 1u) << "the next song's notice takes the place of the first";
    const std::vector<QVariantMap> told = dunst.closeAllAndReadNew();
    ASSERT_EQ(told.size(), 1u) << "one notice, not one per song";
    EXPECT_EQ(told[0].value("summary").toString().toStdString(),
              textForm(player().currentsong()->title()));
    EXPECT_EQ(told[0].value("body").toString().toStdString(),
              textForm(player().currentsong()->artist()));
    EXPECT_EQ(told[0].value("appname").toString(), "lumo");

    activate(window);
    nextSong();
    scheduler->advance(timing::kCoverForNotice);
    EXPECT_EQ(dunst.displayed(), 0u) << "the active window shows the song itself";

    restart();
    EXPECT_EQ(menuItem("songNotificationsAction:").state(), 1) << "the switch is remembered";
}

// ---- The program itself ------------------------------------------------------------------------

// The lumo program on the test's session bus and configuration folder.
class LumoProgram {
  public:
    bool start(const std::string& service) {
        const std::vector<std::pair<const char*, const char*>> env = {
            {"QT_QPA_PLATFORM", "offscreen"}};
        return process_.start({lumoBinary(), "--service", service},
                              test::ChildProcess::Output::StdoutAndStderr, env);
    }
    // The desktop's view of the radio (MPRIS), once it plays.
    bool waitUntilPlaying() {
        // The desktop controls are on the bus from the start, before the first song.
        return test::runUntil(
            [&] { return property("PlaybackStatus").toString() == QStringLiteral("Playing"); },
            30s);
    }
    double volume() { return property("Volume").toDouble(); }
    void setVolume(double volume) {
        QDBusMessage set = QDBusMessage::createMethodCall(
            kBus, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("Volume")
            << QVariant::fromValue(QDBusVariant(volume));
        bus().call(set);
    }
    void next() {
        bus().call(QDBusMessage::createMethodCall(
            kBus, kPath, QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Next")));
    }
    // Quits through the desktop's controls; the exit status and all the program said.
    int quit(std::string& said) {
        bus().call(QDBusMessage::createMethodCall(
            kBus, kPath, QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit")));
        said = process_.readAll(20s);
        return process_.wait(20s);
    }

  private:
    static inline const QString kBus = QStringLiteral("org.mpris.MediaPlayer2.lumo");
    static inline const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");

    QDBusConnection bus() { return QDBusConnection::sessionBus(); }
    // Reads one property of the player interface. An error, such as the program not being on the
    // bus yet, gives an invalid QVariant; its toString() is empty, so waitUntilPlaying() simply
    // tries again.
    QVariant property(const char* name) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kBus, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QString::fromLatin1(name);
        const QDBusReply<QDBusVariant> reply = bus().call(get);
        if (!reply.isValid())
            return {};
        const QVariant value = reply.value().variant();
        // QtDBus delivers containers still packed in a QDBusArgument, which has to be read out
        // into a map. Plain values such as the status string and the volume skip this.
        if (value.canConvert<QDBusArgument>()) {
            QVariantMap map;
            value.value<QDBusArgument>() >> map;
            return map.isEmpty() ? QVariant() : QVariant(map);
        }
        return value;
    }

    test::ChildProcess process_;
};

class RealRestart : public Remember, public ::testing::WithParamInterface<bool> {};

TEST_P(RealRestart, TheProgramStartsWhereTheLastRunLeft) {
    const bool remembered = GetParam();
    launch();
    if (remembered)
        choose("rememberLoginAction:");
    logIn();
    changeChannelTo("9");
    for (int i = 0; i < 4; ++i)
        choose("volumeDownAction:");
    quit();
    const std::size_t firstRun = service.logLines().size();

    LumoProgram lumo;
    ASSERT_TRUE(lumo.start(baseAddress));
    ASSERT_TRUE(lumo.waitUntilPlaying());
    EXPECT_NEAR(lumo.volume(), 0.6, 1e-9);
    // The kept login comes after the first requests: songs skipped until a request goes
    // that carries it, the refill of a list played through.
    const auto loginCarried = [&] {
        for (const auto& line : requests(firstRun)) {
            if (line.value("path", "") == "/j/app/radio/people" && line["form"].contains("user_id"))
                return true;
        }
        return false;
    };
    for (int skips = 0; remembered && skips < 30 && !loginCarried(); ++skips) {
        lumo.next();
        test::runUntil(loginCarried, 1s);
    }
    std::string said;
    EXPECT_EQ(lumo.quit(said), 0) << said;
    const std::vector<nlohmann::json> secondRun = requests(firstRun);
    EXPECT_EQ(count(secondRun, "/j/app/login"), 0);
    int playlists = 0;
    for (const auto& line : secondRun) {
        if (line.value("path", "") != "/j/app/radio/people")
            continue;
        ++playlists;
        EXPECT_EQ(line["form"].value("channel", ""), "9") << line.dump();
    }
    EXPECT_GE(playlists, 1);
    expectLoginCarriedFromItsArrival(secondRun, remembered);
    EXPECT_EQ(said.find(kDemoPassword), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, RealRestart, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "LoginRemembered" : "LoginNotRemembered");
});

// Damage must not stop the program from starting. It has to name the settings file once in its
// output, and a later change of volume has to leave a readable file behind.
TEST_F(Remember, TheProgramWithADamagedSettingsFileSaysSoOnceAndWritesItAnew) {
    writeSettings("\x01\x02 not settings \xff");
    LumoProgram lumo;
    ASSERT_TRUE(lumo.start(baseAddress));
    ASSERT_TRUE(lumo.waitUntilPlaying());
    lumo.setVolume(0.25);
    // Waits until the program reports the new volume, so that the quit cannot overtake the change.
    ASSERT_TRUE(test::runUntil([&] { return std::abs(lumo.volume() - 0.25) < 1e-9; }));
    std::string said;
    EXPECT_EQ(lumo.quit(said), 0) << said;
    std::size_t lines = 0;
    // Counts how often the file's path occurs in the output, resuming one character past each
    // find. Zero would mean the damage went unmentioned, two that it was reported again.
    for (std::size_t at = said.find(settingsFile().string()); at != std::string::npos;
         at = said.find(settingsFile().string(), at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << said;
    // With exceptions off, bad JSON gives a discarded value instead of a throw, so the assertion
    // below fails with the file's text in its message.
    const nlohmann::json written = nlohmann::json::parse(fileText(settingsFile()), nullptr, false);
    ASSERT_TRUE(written.is_object()) << fileText(settingsFile());
    // 0.25 set over the bus is 25 percent in the file.
    EXPECT_EQ(written.value("volume", -1), 25);
}

}  // namespace
}  // namespace lumo
