/*
 * Checks the media player interface that MprisService offers on D-Bus, from the side of a desktop
 * that calls it. The fixture starts a bus and fills the controls with counters. A test then
 * registers a service on one connection, and a Desktop on another sends it method calls and
 * property reads. Requests travel from the desktop through the service into the counters, while
 * tracks, play state, position and volume are set on the service and read back, mostly over the
 * bus. Both sides live in one thread, so a blocking call has to keep the event loop turning or its
 * answer would never come.
 */
#include "app/MprisService.hpp"

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEventLoop>

#include <gtest/gtest.h>

#include "tests/support/DesktopSession.hpp"

namespace mpris_test {

// Hears what the player announces of its volume.
class VolumeListener : public QObject {
    Q_OBJECT
  public:
    std::vector<double> heard;
  public Q_SLOTS:
    // The parameters follow the PropertiesChanged signal: the interface name, the changed
    // properties with their values, and the names of invalidated ones. Signals that carry no
    // Volume are passed over, so the list holds volume announcements alone.
    void changed(const QString&, const QVariantMap& properties, const QStringList&) {
        if (properties.contains("Volume"))
            heard.push_back(properties.value("Volume").toDouble());
    }
};

}  // namespace mpris_test

namespace {

using lumo::MprisControls;
using lumo::MprisService;
using lumo::MprisTrack;

using lumo::test::DesktopSession;

// The desktop's side. Calls block with the event loop running, since the service answers
// from this same thread.
class Desktop {
  public:
    Desktop(QDBusConnection connection, QString service)
        : connection_(std::move(connection)), service_(std::move(service)) {}

    // The reply is dropped, errors included. What a request did is judged by the fixture's
    // counters, which are up to date on return because the call waits for the service's answer.
    void call(const QString& interface, const QString& method) {
        connection_.call(
            QDBusMessage::createMethodCall(service_, "/org/mpris/MediaPlayer2", interface, method),
            QDBus::BlockWithGui);
    }
    void player(const QString& method) { call("org.mpris.MediaPlayer2.Player", method); }
    void root(const QString& method) { call("org.mpris.MediaPlayer2", method); }

    QVariant property(const QString& interface, const QString& name) {
        QDBusMessage get = QDBusMessage::createMethodCall(service_, "/org/mpris/MediaPlayer2",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << interface << name;
        const QDBusMessage reply = connection_.call(get, QDBus::BlockWithGui);
        // A failed Get gives an invalid QVariant, which converts to an empty string or 0. A check
        // for "Stopped" or 1.0 then fails in the ordinary way instead of reading an argument that
        // is not there.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // Get wraps its result in a D-Bus variant, so the value has to be taken out of the
        // QDBusVariant before it can be converted.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QVariant playerProperty(const QString& name) {
        return property("org.mpris.MediaPlayer2.Player", name);
    }

  private:
    QDBusConnection connection_;
    QString service_;
};

class MprisServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test's body, so no test runs without a
        // bus.
        ASSERT_TRUE(bus.startBus()) << bus.error();
        // The callbacks capture the fixture. The services are locals of the test bodies, so they
        // are gone before the counters are. The volume callback is left unset here, and the volume
        // test adds its own.
        controls.playPause = [this] { ++playPauses; };
        controls.next = [this] { ++nexts; };
        controls.raise = [this] { ++raises; };
        controls.quit = [this] { ++quits; };
        controls.play = [this] { ++plays; };
        controls.pause = [this] { ++pauses; };
    }

    DesktopSession bus;
    MprisControls controls;
    int playPauses = 0, nexts = 0, raises = 0, quits = 0, plays = 0, pauses = 0;
};

TEST_F(MprisServiceTest, DesktopSeesTheSongAndTheStateAndCanControlIt) {
    MprisService service(controls);
    ASSERT_TRUE(service.registerOn(bus.connect("player")));
    EXPECT_EQ(service.busName(), "org.mpris.MediaPlayer2.lumo");

    Desktop desktop(bus.connect("desktop"), service.busName());
    EXPECT_EQ(desktop.playerProperty("PlaybackStatus").toString(), "Stopped");

    // Nothing plays yet: the desktop's buttons do nothing.
    for (const char* method : {"PlayPause", "Next", "Play", "Pause", "Stop"})
        desktop.player(method);
    // No track has been set yet, so none of the five requests above may reach a control.
    EXPECT_EQ(playPauses + nexts + plays + pauses, 0);

    // The length is in seconds, while MPRIS counts in microseconds: 187 becomes 187000000 in the
    // metadata, and the position of 65 becomes 65000000.
    MprisTrack track{"晚风", "小乐队", "夏天", "http://127.0.0.1/img/lpic/1.jpg", 187};
    service.setTrack(&track);
    service.setPlaying(true);
    service.setPositionSeconds(65);
    EXPECT_EQ(desktop.playerProperty("PlaybackStatus").toString(), "Playing");
    EXPECT_EQ(desktop.playerProperty("Position").toLongLong(), 65000000);
    const QVariantMap meta = service.metadata();
    EXPECT_EQ(meta.value("xesam:title").toString(), QString::fromUtf8("晚风"));
    EXPECT_EQ(meta.value("xesam:artist").toStringList(), QStringList{QString::fromUtf8("小乐队")});
    EXPECT_EQ(meta.value("mpris:length").toLongLong(), 187000000);
    EXPECT_EQ(meta.value("mpris:artUrl").toString(), "http://127.0.0.1/img/lpic/1.jpg");

    // Each request reaches the radio as itself, whatever the state the desktop was shown:
    // what it does is decided when the radio carries it out.
    desktop.player("PlayPause");
    desktop.player("Next");
    desktop.player("Play");
    desktop.player("Pause");
    desktop.player("Pause");
    desktop.player("Stop");  // a radio cannot go back to the start: it pauses
    EXPECT_EQ(playPauses, 1);
    EXPECT_EQ(nexts, 1);
    EXPECT_EQ(plays, 1);
    // Two Pause requests and one Stop make three. The second Pause is passed on although the first
    // came just before it.
    EXPECT_EQ(pauses, 3);

    desktop.root("Raise");
    desktop.root("Quit");
    EXPECT_EQ(raises, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(desktop.property("org.mpris.MediaPlayer2", "Identity").toString(), "lumo");
}

TEST_F(MprisServiceTest, EachSongIsANewTrackAndNoSongIsStopped) {
    MprisService service(controls);
    ASSERT_TRUE(service.registerOn(bus.connect("player2")));
    Desktop desktop(bus.connect("desktop2"), service.busName());

    MprisTrack track{"Song", "Artist", "", "", 30};
    service.setTrack(&track);
    service.setPlaying(true);
    // A map inside a variant arrives still marshalled as a QDBusArgument, so it needs qdbus_cast
    // to become a QVariantMap.
    const QVariantMap first = qdbus_cast<QVariantMap>(desktop.playerProperty("Metadata"));
    service.setTrack(&track);
    const QVariantMap second = qdbus_cast<QVariantMap>(desktop.playerProperty("Metadata"));
    EXPECT_NE(first.value("mpris:trackid").value<QDBusObjectPath>().path(),
              second.value("mpris:trackid").value<QDBusObjectPath>().path())
        << "the same song played again is a new track";
    EXPECT_FALSE(second.contains("xesam:album")) << "an empty album is left out";

    // Playing was never set back to false, so the status must become Stopped from the missing
    // track alone.
    service.setTrack(nullptr);
    EXPECT_EQ(desktop.playerProperty("PlaybackStatus").toString(), "Stopped");
    EXPECT_FALSE(desktop.playerProperty("CanGoNext").toBool());
}

// The desktop reads and sets the radio's volume, and hears when it changes.
TEST_F(MprisServiceTest, VolumeIsReadWrittenAndAnnounced) {
    std::vector<double> asked;
    // Set before the service is constructed from the controls, so that it is there however the
    // service holds them.
    controls.setVolume = [&](double v) { asked.push_back(v); };
    MprisService service(controls);
    ASSERT_TRUE(service.registerOn(bus.connect("volume-player")));
    // Kept in a variable because the same connection makes the calls and subscribes to the signal.
    QDBusConnection desktopBus = bus.connect("volume-desktop");
    Desktop desktop(desktopBus, service.busName());
    EXPECT_DOUBLE_EQ(desktop.playerProperty("Volume").toDouble(), 1.0);

    mpris_test::VolumeListener listener;
    ASSERT_TRUE(desktopBus.connect(service.busName(), "/org/mpris/MediaPlayer2",
                                   "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                   &listener, SLOT(changed(QString, QVariantMap, QStringList))));

    const double inf = std::numeric_limits<double>::infinity();
    // In order, 0.25 passes unchanged, 7.0 becomes 1.0, -1.0 becomes 0.0, the infinities become
    // 1.0 and 0.0, and NaN is dropped: six requests, five calls of the control.
    for (double wanted : {0.25, 7.0, -1.0, inf, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        QDBusMessage set = QDBusMessage::createMethodCall(
            service.busName(), "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Set");
        // Set takes its value as a variant, hence the QDBusVariant inside the QVariant; a bare
        // double would give the message another signature.
        set << QString("org.mpris.MediaPlayer2.Player") << QString("Volume")
            << QVariant::fromValue(QDBusVariant(wanted));
        desktopBus.call(set, QDBus::BlockWithGui);
    }
    // Asked within the radio's range, and nothing for what is not a number; the radio
    // itself says what it plays at.
    EXPECT_EQ(asked, (std::vector<double>{0.25, 1.0, 0.0, 1.0, 0.0}));
    // The control only recorded the requests, so the property stays at 1.0 until setVolume reports
    // a new value.
    EXPECT_DOUBLE_EQ(desktop.playerProperty("Volume").toDouble(), 1.0);
    service.setVolume(0.4);
    EXPECT_DOUBLE_EQ(desktop.playerProperty("Volume").toDouble(), 0.4);
    // The signal comes on its own time after setVolume, so events are processed until it is heard,
    // for at most 50 waits of 20 ms, about a second.
    for (int i = 0; i < 50 && listener.heard.empty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // An announcement made for one of the Set requests would have been sent earlier and would
    // stand before 0.4.
    EXPECT_EQ(listener.heard, std::vector<double>{0.4});
}

TEST_F(MprisServiceTest, OnlyWebAddressesOfPicturesReachTheDesktop) {
    MprisService service(controls);
    ASSERT_TRUE(service.registerOn(bus.connect("player3")));
    Desktop desktop(bus.connect("desktop3"), service.busName());
    const struct {
        const char* artUrl;
        bool shown;
    } cases[] = {
        {"http://img3.douban.com/lpic/s1.jpg", true},
        {"HTTPS://img3.douban.com/lpic/s1.jpg", true},
        {"file:///home/ann/.ssh/id_rsa", false},
        {"/home/ann/secret.png", false},
        {"ftp://example.com/a.jpg", false},
        {"javascript:alert(1)", false},
        {"http://", false},
        {"", false},
    };
    // One service goes through all the cases, so a refused address following an accepted one also
    // shows that the earlier picture does not linger in the metadata.
    for (const auto& c : cases) {
        MprisTrack track{"Song", "Artist", "", c.artUrl, 30};
        service.setTrack(&track);
        const QVariantMap seen = qdbus_cast<QVariantMap>(desktop.playerProperty("Metadata"));
        EXPECT_EQ(seen.contains("mpris:artUrl"), c.shown) << c.artUrl;
        if (c.shown) {
            // The address is passed on as written: the upper-case HTTPS stays upper-case.
            EXPECT_EQ(seen.value("mpris:artUrl").toString(), c.artUrl);
        }
    }
}

TEST_F(MprisServiceTest, ASecondCopyTakesANameOfItsOwn) {
    // Both are built from the same controls but register on separate connections, as two running
    // players would.
    MprisService first(controls), second(controls);
    ASSERT_TRUE(first.registerOn(bus.connect("first")));
    ASSERT_TRUE(second.registerOn(bus.connect("second")));
    EXPECT_NE(first.busName(), second.busName());
    EXPECT_TRUE(second.busName().startsWith("org.mpris.MediaPlayer2.lumo.instance"));
}

}  // namespace

#include "MprisServiceTest.moc"

// Qt's event loop needs an application object, and the tests process events, so it is created
// before they run and outlives them.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
