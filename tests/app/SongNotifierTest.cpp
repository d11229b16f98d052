// Notices of new songs: when one goes (the switch, the active window, the wait for the
// cover), and what a real notification server (dunst, on a private session bus and a
// virtual X display) shows of it: one notice at a time, the song's title and artist, the
// cover drawn beside them; and nothing at all where no server listens.

#include "app/SongNotifier.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusReply>
#include <QImage>
#include <QVariantMap>

#include "app/DesktopNotifications.hpp"
#include "foundation/Timings.hpp"
#include "tests/support/DunstView.hpp"
#include "tests/support/RunUntil.hpp"
#include "tests/support/ScriptedScheduler.hpp"
#include "tests/support/SessionEnvironment.hpp"

namespace lumo {
namespace {

using namespace std::chrono_literals;

// Initialised before main, so the environment is requested before tests run. The RealServer
// fixture takes its session from this pointer, while the test without a server starts a bus of its
// own.
test::SessionEnvironment* const session = test::SessionEnvironment::add({.notifications = true});

SongPtr song(const std::string& title, const std::string& artist) {
    auto made = std::make_shared<CSong>();
    made->setTitle(Value(title));
    made->setArtist(Value(artist));
    return made;
}

// Larger than the 128 pixels a notice's image may measure, so it has to be scaled down on its way
// to the server.
tk::ImagePtr solidCover(QColor colour) {
    QImage pixels(300, 300, QImage::Format_RGB32);
    pixels.fill(colour);
    return std::make_shared<tk::Image>(pixels);
}

// ---- When a notice goes ---------------------------------------------------------------

class Notices : public ::testing::Test {
  protected:
    Notices() {
        // Asks for the flag at each call instead of copying it, so a test can change windowActive
        // at any time.
        notifier.windowIsActive = [this] { return windowActive; };
        notifier.setSwitchedOn(true);
    }

    std::vector<SongNotice> shown;
    bool windowActive = false;
    // Must be declared before the notifier, whose initialiser copies this pointer; members are
    // initialised in the order of declaration. Time moves only when a test advances this
    // scheduler.
    std::shared_ptr<ScriptedScheduler> clock = std::make_shared<ScriptedScheduler>();
    SongNotifier notifier{[this](const SongNotice& notice) { shown.push_back(notice); }, clock};
};

TEST_F(Notices, ANewSongIsToldWithItsCoverOnceTheCoverHasCome) {
    const SongPtr first = song("Morning", "Lumo Trio");
    const tk::ImagePtr cover = solidCover(Qt::red);
    notifier.songChanged(first);
    EXPECT_TRUE(shown.empty()) << "the notice waits for the cover";
    notifier.coverArrived(first, cover);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Morning");
    EXPECT_EQ(shown[0].artist, "Lumo Trio");
    EXPECT_EQ(shown[0].cover, cover);
    // Goes well past the time limit for the cover. If the arrival had left the timer running, a
    // second notice would appear here.
    clock->advance(timing::kCoverForNotice * 2);
    EXPECT_EQ(shown.size(), 1u) << "told once";
}

TEST_F(Notices, ACoverThatTakesTooLongIsNotWaitedFor) {
    const SongPtr first = song("Morning", "Lumo Trio");
    notifier.songChanged(first);
    // Tests both sides of the limit: one millisecond before it nothing is told, and exactly on it
    // the notice goes out, without a cover.
    clock->advance(timing::kCoverForNotice - 1ms);
    EXPECT_TRUE(shown.empty());
    clock->advance(1ms);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].cover);
    notifier.coverArrived(first, solidCover(Qt::red));
    EXPECT_EQ(shown.size(), 1u) << "a late cover brings no second notice";
}

TEST_F(Notices, OnlyTheSongThatPlaysIsTold) {
    const SongPtr first = song("Morning", "Lumo Trio");
    const SongPtr second = song("Noon", "Lumo Trio");
    notifier.songChanged(first);
    notifier.songChanged(second);
    notifier.coverArrived(first, solidCover(Qt::red));
    EXPECT_TRUE(shown.empty()) << "the cover of a song that no longer plays";
    // A null cover means that none will come. The notice then goes at once, with no need to
    // advance the clock.
    notifier.coverArrived(second, nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Noon");
    notifier.songChanged(nullptr);  // nothing plays
    clock->advance(timing::kCoverForNotice * 2);
    EXPECT_EQ(shown.size(), 1u);
}

// Follows one notifier through four songs, of which only the last may be told. The switch is
// turned off while Noon is waiting, and Evening starts while it is off.
TEST_F(Notices, NoneWhileTheWindowIsActiveOrTheSwitchIsOff) {
    windowActive = true;
    notifier.songChanged(song("Morning", "Lumo Trio"));
    clock->advance(timing::kCoverForNotice);
    EXPECT_TRUE(shown.empty()) << "the window shows the song itself";

    windowActive = false;
    notifier.songChanged(song("Noon", "Lumo Trio"));
    notifier.setSwitchedOn(false);
    clock->advance(timing::kCoverForNotice);
    notifier.songChanged(song("Evening", "Lumo Trio"));
    clock->advance(timing::kCoverForNotice);
    EXPECT_TRUE(shown.empty()) << "switched off, also for the notice that was waiting";
    // The waiting notice was cancelled, not just silenced: no timer is left that could fire after
    // the switch is on again.
    EXPECT_EQ(clock->pendingCount(), 0u);

    notifier.setSwitchedOn(true);
    // Turning the switch on brings back nothing that was missed; telling starts with the next
    // change of song.
    notifier.songChanged(song("Night", "Lumo Trio"));
    clock->advance(timing::kCoverForNotice);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Night");
}

// The longer side is brought to 128 and the ratio kept: 400 x 200 is scaled by 0.32 to 128 x 64.
// An image that fits already keeps its size, and a null image gives a width of 0.
TEST(NotificationImageData, CarriesTheCoverAsRowsOfRgbaFittedToTheNoticesSize) {
    QImage wide(400, 200, QImage::Format_RGB32);
    wide.fill(QColor(10, 200, 30));
    const NotificationImage image = NotificationImage::from(wide, DesktopNotifications::kImageSide);
    EXPECT_EQ(image.width, 128);
    EXPECT_EQ(image.height, 64);
    EXPECT_EQ(image.channels, 4);
    EXPECT_EQ(image.bitsPerSample, 8);
    EXPECT_TRUE(image.hasAlpha);
    // The rows are counted by their stride, which may exceed width x 4 if they are padded.
    ASSERT_EQ(image.data.size(), qsizetype(image.rowstride) * image.height);
    // Read as unsigned, because plain char may be signed and would turn 200 into -56. The bytes
    // come in the order red, green, blue, alpha, and a source without alpha gets 255.
    const auto* first = reinterpret_cast<const unsigned char*>(image.data.constData());
    EXPECT_EQ(int(first[0]), 10);
    EXPECT_EQ(int(first[1]), 200);
    EXPECT_EQ(int(first[2]), 30);
    EXPECT_EQ(int(first[3]), 255);

    QImage small(20, 30, QImage::Format_ARGB32);
    small.fill(Qt::transparent);
    const NotificationImage kept = NotificationImage::from(small, DesktopNotifications::kImageSide);
    EXPECT_EQ(kept.width, 20) << "never scaled up";
    EXPECT_EQ(kept.height, 30);
    EXPECT_EQ(NotificationImage::from(QImage(), 128).width, 0);
}

// ---- What a real server shows ----------------------------------------------------------

class RealServer : public ::testing::Test {
  protected:
    std::vector<QVariantMap> newNotices() { return dunst.closeAllAndReadNew(); }
    QImage screen() { return dunst.screen(); }
    // Built anew for each test, by which time the environment has set up the session it refers to.
    test::DunstView dunst{session->session()};
};

TEST_F(RealServer, ShowsOneNoticeAtATimeWithTheSongAndItsCover) {
    DesktopNotifications notifications;
    const QColor magenta(255, 0, 255);
    notifications.show("Morning", "Lumo Trio", solidCover(Qt::red)->bitmap());
    // The server numbers a notice in its reply. Waiting for that number means the second notice
    // can name the first as the one to replace.
    ASSERT_TRUE(test::runUntil([&] { return notifications.shownId() != 0; }));
    const uint32_t first = notifications.shownId();
    notifications.show("Noon", "Simon & Garfunkel <live>", solidCover(magenta)->bitmap());
    ASSERT_TRUE(test::runUntil([&] { return dunst.displayed() == 1; }));
    EXPECT_EQ(notifications.shownId(), first) << "the new notice took the old one's place";

    // The cover is drawn beside the text, at the server's icon size.
    const QImage shown = screen();
    ASSERT_FALSE(shown.isNull());
    // A cover drawn at 48 x 48 covers at least 2304 pixels. Magenta and red are told apart
    // exactly, so the next check can demand that no red is left.
    EXPECT_GE(test::DunstView::pixelsOf(shown, magenta), 48 * 48);
    EXPECT_EQ(test::DunstView::pixelsOf(shown, Qt::red), 0) << "the first notice's cover is gone";

    const std::vector<QVariantMap> history = newNotices();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].value("appname").toString(), "lumo");
    EXPECT_EQ(history[0].value("summary").toString(), "Noon");
    // Markup in the body stands for itself: the artist's own "&" and "<" are kept as text.
    EXPECT_EQ(history[0].value("body").toString(), "Simon &amp; Garfunkel &lt;live&gt;");
}

// Notices asked for one after another, before the server has numbered the first, still take
// each other's place; each offers 下一首, which the server's menu hands back.
TEST_F(RealServer, NoticesInARowLeaveOneThatOffersTheNextSong) {
    DesktopNotifications notifications;
    int nextChosen = 0;
    notifications.setNextChosen([&] { ++nextChosen; });
    // What the server can do is learnt from a reply of its own. The notices are sent only after
    // it, so that they carry the action.
    ASSERT_TRUE(test::runUntil([&] { return notifications.serverShowsActions(); }));
    // No events are handled between these calls, so the reply with the first notice's number can't
    // have been read when the second and third are asked for.
    for (const char* title : {"One", "Two", "Three"})
        notifications.show(title, "Lumo Trio", QImage());
    ASSERT_TRUE(test::runUntil([&] { return notifications.shownId() != 0; }));
    EXPECT_EQ(dunst.displayed(), 1u);
    dunst.openContextMenu();
    ASSERT_TRUE(test::runUntil([&] { return nextChosen > 0; }));
    // The wait above ends at one or more; this makes sure that a single choice is reported once.
    EXPECT_EQ(nextChosen, 1);
    const std::vector<QVariantMap> history = newNotices();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].value("summary").toString(), "Three");
}

TEST_F(RealServer, WithoutACoverTheNoticeHasTheTextAlone) {
    DesktopNotifications notifications;
    notifications.show("Evening", "Lumo Trio", QImage());
    ASSERT_TRUE(test::runUntil([&] { return dunst.displayed() == 1; }));
    const std::vector<QVariantMap> history = newNotices();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].value("summary").toString(), "Evening");
}

TEST(NoServer, NothingHappensAndNothingIsSaid) {
    test::DesktopSession bare;
    ASSERT_TRUE(bare.startBus()) << bare.error();
    // Static because Qt takes the message handler as a plain function pointer, and only a lambda
    // without captures converts to one.
    static std::vector<QString> said;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { said.push_back(text); });
    {
        // The inner block destroys the notifications while the handler is still in place, so a
        // message from their destructor would be recorded too.
        DesktopNotifications notifications(bare.connect("lumo-no-server"));
        notifications.show("Morning", "Lumo Trio", solidCover(Qt::red)->bitmap());
        // The bus answers in order: once a later call on the same connection has its answer,
        // the notice's has come too, and what it brought has been handled.
        QDBusPendingCall ping = bare.connect("lumo-no-server")
                                    .asyncCall(QDBusMessage::createMethodCall(
                                        "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "GetId"));
        // The bus itself answers this call, so it finishes although no notification server is
        // there.
        ASSERT_TRUE(test::runUntil([&] { return ping.isFinished(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(notifications.shownId(), 0u);
    }
    qInstallMessageHandler(previous);
    // The text after the check is evaluated only when it fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(said.empty()) << said.front().toStdString();
    // The connection is dropped by name once the objects that used it are gone.
    QDBusConnection::disconnectFromBus(QStringLiteral("lumo-no-server"));
}

}  // namespace
}  // namespace lumo
