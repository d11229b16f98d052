// The desktop's media controls against the window: both show a song with the same length,
// and the desktop hears of a length measured after the song started, on the same track.

#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>

#include <gtest/gtest.h>

#include "app/AppDelegate.hpp"
#include "app/MprisService.hpp"
#include "resources/Resources.hpp"
#include "tests/support/ControllerRig.hpp"
#include "tests/support/DesktopSession.hpp"
#include "tests/support/FakeRadioTransport.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"
#include "tests/support/ScriptedScheduler.hpp"

namespace desktop_length_test {

// Writes down each Metadata the player announces.
class MetadataListener : public QObject {
    Q_OBJECT
  public:
    // Announcements in order of arrival. It fills only while Qt events are processed, so a test
    // has to run the event loop before reading it.
    std::vector<QVariantMap> heard;
  public Q_SLOTS:
    // The parameters follow the PropertiesChanged signal: interface name, changed values, names of
    // invalidated properties. A signal without Metadata, such as one for another property, is
    // skipped. The nested map arrives still in its D-Bus encoding, so qdbus_cast has to unpack it.
    void changed(const QString&, const QVariantMap& properties, const QStringList&) {
        if (properties.contains("Metadata"))
            heard.push_back(qdbus_cast<QVariantMap>(properties.value("Metadata")));
    }
};

}  // namespace desktop_length_test

namespace lumo {
namespace {

using desktop_length_test::MetadataListener;

struct LengthCase {
    const char* name;
    const char* length;                   // the song's "length" as the service sends it
    // With nullopt the test sets no duration on the media player, so the expected values rest on
    // the service's length alone.
    std::optional<double> streamSeconds;  // what the media player measures, if anything
    const char* windowText;               // the total time the window shows then
    qlonglong desktopLength;              // mpris:length then, in µs; 0 for none
    // False where the measured length comes to the same whole second as the one already announced:
    // "187" and 187.2 both give 187'000'000.
    bool retold;                          // the desktop hears the change, on the same track
};

// Whole seconds are expected everywhere: 6.4 gives 00:06 and 6'000'000, with the fraction dropped
// in both places. 187 is 3 * 60 + 7, hence 03:07, and 215 is 3 * 60 + 35, hence 03:35.
const LengthCase kCases[] = {
    {"too short a length", "2", 6.4, "00:06", 6'000'000, true},
    {"no length", "null", 6.4, "00:06", 6'000'000, true},
    {"a negative length", "-5", 6.4, "00:06", 6'000'000, true},
    {"a length as text, as measured", R"("187")", 187.2, "03:07", 187'000'000, false},
    {"a length and no measure", "215", std::nullopt, "03:35", 215'000'000, false},
};

// Yields an empty path when the key is absent, so a comparison of two tracks means something only
// once the metadata is known to be filled.
QString trackId(const QVariantMap& metadata) {
    return metadata.value("mpris:trackid").value<QDBusObjectPath>().path();
}

// Reads the property over the bus as a desktop panel would, not from the object directly. An error
// reply or one without arguments gives an empty map, which the title check after the launch turns
// into a failure.
QVariantMap busMetadata(QDBusConnection& connection, const QString& service) {
    QDBusMessage get = QDBusMessage::createMethodCall(service, "/org/mpris/MediaPlayer2",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QString("org.mpris.MediaPlayer2.Player") << QString("Metadata");
    // The service answering this call lives in the same thread. BlockWithGui keeps the event loop
    // running while it waits; a plain block would keep the service from replying until the call
    // timed out.
    const QDBusMessage reply = connection.call(get, QDBus::BlockWithGui);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get wraps its result in a variant, so that comes off first and the map inside is cast after
    // it.
    return qdbus_cast<QVariantMap>(reply.arguments().first().value<QDBusVariant>().variant());
}

TEST(DesktopLength, TheDesktopShowsTheLengthTheWindowShows) {
    initResources();
    test::DesktopSession bus;
    ASSERT_TRUE(bus.startBus()) << bus.error();
    for (const LengthCase& c : kCases) {
        SCOPED_TRACE(c.name);
        test::ControllerRig rig;
        rig.radio->channels = R"({"channels":[{"name":"A","channel_id":1}]})";
        rig.radio->songs["1"] = {
            std::string(R"({"r":0,"song":[{"sid":"1","title":"One","length":)") + c.length +
            R"(,"url":"http://radio.test/1.mp3"}]})"};
        rig.make();
        AppDelegate* const controller = rig.controller.get();
        ScriptedMediaPlayer* const media = rig.media.get();

        MprisService desktop(MprisControls{});
        // The position in the table makes the name: player-0 and panel-player-0 for the first
        // case, so no two cases share a connection name.
        const std::string id = std::string("player-") + std::to_string(&c - kCases);
        ASSERT_TRUE(desktop.registerOn(bus.connect(QString::fromStdString(id))));
        controller->setDesktopControls(&desktop);
        QDBusConnection panel = bus.connect(QString::fromStdString("panel-" + id));
        MetadataListener listener;
        // Subscribed before the launch, since a signal sent earlier would be lost and the count of
        // announcements below would be one short.
        ASSERT_TRUE(panel.connect(desktop.busName(), "/org/mpris/MediaPlayer2",
                                  "org.freedesktop.DBus.Properties", "PropertiesChanged", &listener,
                                  SLOT(changed(QString, QVariantMap, QStringList))));

        controller->applicationDidFinishLaunching();
        const QVariantMap atStart = busMetadata(panel, desktop.busName());
        ASSERT_EQ(atStart.value("xesam:title").toString(), "One");

        media->setCurrentSeconds(1);
        if (c.streamSeconds)
            media->setDurationSeconds(*c.streamSeconds);
        media->fireTick();
        // A second tick with the duration unchanged: it must not lead to another announcement,
        // which the exact count below would show.
        media->setCurrentSeconds(2);
        media->fireTick();

        EXPECT_EQ(controller->songTotleTime()->stringValue(), c.windowText);
        const QVariantMap now = busMetadata(panel, desktop.busName());
        EXPECT_EQ(now.value("mpris:length").toLongLong(), c.desktopLength);
        // A missing key also reads as 0 in the line above, so presence is checked separately.
        EXPECT_EQ(now.contains("mpris:length"), c.desktopLength > 0);
        EXPECT_EQ(trackId(now), trackId(atStart)) << "the same song is the same track";

        // The announcement of the song itself, then of its measured length, once.
        auto heardLengths = [&] {
            std::vector<qlonglong> lengths;
            for (const QVariantMap& m : listener.heard) {
                if (trackId(m) == trackId(atStart))
                    lengths.push_back(m.value("mpris:length").toLongLong());
            }
            return lengths;
        };
        const std::size_t expected = c.retold ? 2 : 1;
        // Signals arrive asynchronously, so this waits up to 100 rounds of at most 20 ms, about
        // two seconds, and stops as soon as enough have come.
        for (int i = 0; i < 100 && heardLengths().size() < expected; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
        // Whatever else comes in the meantime is heard too.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const std::vector<qlonglong> lengths = heardLengths();
        ASSERT_EQ(lengths.size(), expected);
        EXPECT_EQ(lengths.back(), c.desktopLength);
        // The service is declared after the rig and so is destroyed before it; the controller must
        // let go of the pointer first.
        controller->setDesktopControls(nullptr);
    }
}

}  // namespace
}  // namespace lumo

#include "DesktopLengthTest.moc"
