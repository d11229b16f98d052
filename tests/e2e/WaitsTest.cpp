// Waits that serve the user, with the whole client made from the interface file against the
// demo radio service on loopback, its desktop controls on a private session bus, and the
// scripted media player: what arrives while the service holds a request, when it runs and
// the state after; the retry countdown while an attempt is under way; a slow service that
// still plays; and a quit from the window during a held request.

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>
#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "app/AppActions.hpp"
#include "app/AppDelegate.hpp"
#include "app/DesktopActions.hpp"
#include "app/InterfaceFile.hpp"
#include "app/MprisService.hpp"
#include "foundation/BlockingWait.hpp"
#include "foundation/TextForm.hpp"
#include "foundation/Timings.hpp"
#include "model/SongValues.hpp"
#include "resources/Resources.hpp"
#include "service/CurlTransport.hpp"
#include "tests/support/DemoServiceProcess.hpp"
#include "tests/support/DesktopSession.hpp"
#include "tests/support/ProgramClient.hpp"
#include "tests/support/RunUntil.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"
#include "tests/support/ScriptedScheduler.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace lumo {
namespace {

using namespace std::chrono_literals;
using test::runUntil;

constexpr const char* kAccount = "demo@lumo.fm";
constexpr const char* kPassword = "lumo-demo";
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

class Waits : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.error();
        baseAddress = "http://127.0.0.1:" + std::to_string(service.port());
        ASSERT_TRUE(bus.startBus()) << bus.error();
    }

    // The application object is shared by the tests of this process, so its scheduler and delegate
    // are cleared before the controller goes; a pointer left there would reach a destroyed client
    // in the next test. The bus connections are also kept by name for the whole process and have
    // to be ended by name.
    void TearDown() override {
        desktopControls.reset();
        for (const char* name : {"lumo", "desktop"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
        setBlockingWaiter(nullptr);
        tk::Application::sharedApplication()->setScheduler(nullptr);
        tk::Application::sharedApplication()->setDelegate(nullptr);
        controller.reset();
        interface.reset();
    }

    // The client as the program makes it, up to the launch, which the caller makes.
    void build(std::shared_ptr<HTTPTransport> transport = nullptr) {
        // The media player and the scheduler are shared with the fixture: a test reads what the
        // client did to the one and moves the retry clock by hand with the other, so no retry
        // delay is waited out in real time.
        PlayerSetup setup;
        setup.serviceBaseAddress = baseAddress;
        setup.transport = std::move(transport);
        setup.mediaPlayer = media;
        setup.scheduler = scheduler;
        // The helper fills both `interface` and `controller`, which the next lines dereference, so
        // a fatal failure inside it has to end build() here.
        ASSERT_NO_FATAL_FAILURE(test::makeProgramClient(interface, controller, std::move(setup)));
        tk::Application& app = *tk::Application::sharedApplication();
        connectInterface(*interface, app, *controller);
        desktopControls = std::make_unique<MprisService>(desktopActions(app));
        // The radio and the calling desktop get separate connections, "lumo" and "desktop", so the
        // calls travel over the bus as those of another program would.
        ASSERT_TRUE(desktopControls->registerOn(bus.connect("lumo")));
        controller->setDesktopControls(desktopControls.get());
        desktop = bus.connect("desktop");
    }

    void launch() {
        build();
        controller->applicationDidFinishLaunching();
        ASSERT_TRUE(controller->player());
    }

    // Dereferences without a check, so it is for use only after the radio has started; song()
    // below gives null before that and can be polled.
    CLumoPlayer& player() { return *controller->player(); }
    SongPtr song() { return controller->player() ? controller->player()->currentsong() : nullptr; }
    tk::Window& window() { return *interface->window; }

    // Sets how the service treats requests from now on. A failed assertion in here returns from
    // this helper only; the test that called it goes on.
    void fault(const std::string& mode) {
        auto reply = service.client()->Post("/_demo/fault", "mode=" + mode,
                                            "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply && reply->status == 200) << mode;
    }
    void release() {
        auto reply =
            service.client()->Post("/_demo/release", "", "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply && reply->status == 200);
    }
    // Gives -1 when the service does not answer properly, so a failed query cannot be taken for
    // "nothing held".
    int held() {
        auto reply = service.client()->Get("/_demo/held");
        return reply && reply->status == 200 ? nlohmann::json::parse(reply->body).value("held", -1)
                                             : -1;
    }
    // Counts from the service's log, where a request appears only once it has been answered: one
    // that is still held is not in the count.
    int requestsTo(const std::string& path) {
        int count = 0;
        for (const auto& line : service.logLines())
            count += line.value("path", "") == path;
        return count;
    }

    // Looks only at the direct subviews of the content view and takes the first button with that
    // action; a button nested deeper would not be found.
    tk::Button& windowButton(const std::string& action) {
        for (const tk::ViewPtr& view : window().contentView()->subviews()) {
            if (auto* button = dynamic_cast<tk::Button*>(view.get());
                button && button->action() == action)
                return *button;
        }
        // There is no button to return a reference to, and googletest reports the exception as a
        // failure of the test.
        throw std::runtime_error("no button sends " + action);
    }

    // Goes the user's way through menu and login window. The click returns only when the login
    // request is over, which is why the result can be checked on the next line without running the
    // event loop.
    void logIn() {
        interface->mainMenu->itemWithAction("MenuLoginAction:")->performAction();
        ASSERT_TRUE(controller->loginwindow());
        controller->loginwindow()->UserNameTbx()->setStringValue(kAccount);
        controller->loginwindow()->PasswordTbx()->setStringValue(kPassword);
        controller->loginwindow()->YesButton()->performClick();
        ASSERT_TRUE(player().islogined());
    }

    // The desktop's call, answered once the radio has taken it in.
    QDBusPendingCall call(const QString& interfaceName, const QString& method,
                          const QVariantList& arguments = {}) {
        // Asks the service for its name instead of using the constant, because a radio may hold a
        // name of its own when the usual one is taken.
        QDBusMessage message = QDBusMessage::createMethodCall(desktopControls->busName(), kPath,
                                                              interfaceName, method);
        message.setArguments(arguments);
        // Must be asynchronous: the radio that answers lives on this same thread, so a blocking
        // call would stop the event loop that has to produce its reply.
        return desktop.asyncCall(message);
    }
    // The Set method of the standard properties interface takes a variant as its third argument,
    // so the number is wrapped in QDBusVariant; a bare double would give the message another
    // signature.
    QDBusPendingCall setVolumeOnBus(double volume) {
        return call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                    {kPlayer, QStringLiteral("Volume"),
                     QVariant::fromValue(QDBusVariant(QVariant(volume)))});
    }

    // Runs `during` from the event loop once a wait is under way, then `until` on every
    // later turn until it holds or 10 s have passed (then `timedOut` is set); then `done`.
    struct Probe {
        std::function<void()> during;
        // With this default, `done` runs on the first tick after `during`.
        std::function<bool()> until = [] { return true; };
        std::function<void()> done;
    };
    void whileWaiting(Probe probe) {
        auto timer = std::make_shared<QTimer>();
        timer->setInterval(10);
        auto since = std::make_shared<QElapsedTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [this, timer = timer.get(), since, probe] {
            if (!tk::WaitLoop::shared().isWaiting())
                return;
            if (!since->isValid()) {
                since->start();
                probe.during();
                return;
            }
            const bool late = since->elapsed() > 10'000;
            if (!late && !probe.until())
                return;
            timedOut = timedOut || late;
            timer->stop();
            if (probe.done)
                probe.done();
        });
        timer->start();
        probes.push_back(timer);
    }
    bool timedOut = false;

    // Service and bus are declared first and so destroyed last, after the client objects that talk
    // to them.
    test::DemoServiceProcess service;
    test::DesktopSession bus;
    std::string baseAddress;
    std::shared_ptr<ScriptedMediaPlayer> media = std::make_shared<ScriptedMediaPlayer>();
    std::shared_ptr<ScriptedScheduler> scheduler = std::make_shared<ScriptedScheduler>();
    std::optional<Interface> interface;
    std::unique_ptr<AppDelegate> controller;
    std::unique_ptr<MprisService> desktopControls;
    // QDBusConnection has no default constructor; this unconnected placeholder stands until
    // build() assigns the real one.
    QDBusConnection desktop{QStringLiteral("unset")};
    std::vector<std::shared_ptr<QTimer>> probes;
};

// ---- What arrives during a held request, when it runs, and the state after -------------

enum class Source {
    // The values up to Raise arrive as D-Bus calls whose replies the test collects. The last three
    // come through the window or its accessibility interface and leave no reply, so their arrival
    // has to be seen at the wait loop instead.
    Play,
    Pause,
    PlayPause,
    Stop,
    Next,
    Volume,      // the desktop sets the volume to `value`
    Raise,       // the desktop, or a second start of the program
    CoverClick,  // the mouse on the cover
    CoverPress,  // a screen reader's press on the cover
    SpaceKey,
};

struct Arrival {
    Source source;
    // Read for Volume only.
    double value = 0;
};

struct HeldCase {
    const char* name;
    bool pausedBefore;
    std::vector<Arrival> arrivals;
    // After the request:
    bool playingAfter;
    int songsPassed;
    double volumeAfter = 1.0;
    bool windowShownAfter = true;
    // While the request still waits, when not as after it: what needs no answer is served
    // at once, and only the steps of the radio (⏭) wait for the request.
    std::optional<bool> playingDuring = std::nullopt;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const HeldCase kHeldCases[] = {
    {"PauseTwicePauses", false, {{Source::Pause}, {Source::Pause}}, false, 0},
    {"PlayWhilePlayingChangesNothing", false, {{Source::Play}, {Source::Play}}, true, 0},
    {"PlayWhilePausedPlays", true, {{Source::Play}}, true, 0},
    {"StopPauses", false, {{Source::Stop}}, false, 0},
    {"PlayPauseTwiceTogglesTwice", false, {{Source::PlayPause}, {Source::PlayPause}}, true, 0},
    {"PauseThenPlayPauseTogglesWhatPauseLeft",
     false,
     {{Source::Pause}, {Source::PlayPause}},
     true,
     0},
    {"NextFourTimesIsOneSong",
     false,
     {{Source::Next}, {Source::Next}, {Source::Next}, {Source::Next}},
     true,
     1},
    {"NextPauseNextPausesAtOnceAndThenPlaysOneSong",
     false,
     {{Source::Next}, {Source::Pause}, {Source::Next}},
     true,
     1,
     1.0,
     true,
     false},
    {"TheLastVolumeHolds", false, {{Source::Volume, 0.3}, {Source::Volume, 0.6}}, true, 0, 0.6},
    {"AVolumeThatIsNoNumberIsRefused",
     false,
     {{Source::Volume, 0.3}, {Source::Volume, kNaN}},
     true,
     0,
     0.3},
    {"AVolumePastTheEndIsTheEnd", false, {{Source::Volume, 7.5}}, true, 0, 1.0},
    {"AVolumeBelowNothingIsNothing", false, {{Source::Volume, -2}}, true, 0, 0.0},
    {"ACoverClickPauses", false, {{Source::CoverClick}}, false, 0},
    {"AScreenReadersPressPauses", false, {{Source::CoverPress}}, false, 0},
    {"ClickThenPressTogglesTwice", false, {{Source::CoverClick}, {Source::CoverPress}}, true, 0},
    {"SpacePauses", false, {{Source::SpaceKey}}, false, 0},
    {"ARaiseShowsTheWindow", false, {{Source::Raise}, {Source::Raise}}, true, 0, 1.0, true},
};

class HeldIntents : public Waits, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldIntents, AreServedAtOnceOrWaitForTheRequestAsTheyNeed) {
    const HeldCase& c = GetParam();
    launch();
    logIn();
    if (c.pausedBefore)
        controller->PlayPause(nullptr);
    const bool raising = std::any_of(c.arrivals.begin(), c.arrivals.end(),
                                     [](const Arrival& a) { return a.source == Source::Raise; });
    if (raising)
        window().orderOut(nullptr);
    const SongPtr first = song();
    const std::vector<SongPtr> upcoming = player().PlayList();
    media->clearEvents();

    const bool stepping = std::any_of(c.arrivals.begin(), c.arrivals.end(),
                                      [](const Arrival& a) { return a.source == Source::Next; });
    const bool playingDuring = c.playingDuring.value_or(c.playingAfter);
    QWindow* w = window().widget()->windowHandle();
    ASSERT_TRUE(w);
    std::vector<QDBusPendingCall> calls;
    bool untouched = false;
    fault("hold");
    whileWaiting({
        [&] {
            const QPointF over(200, 100);  // the cover
            for (const Arrival& a : c.arrivals) {
                switch (a.source) {
                    case Source::Play:
                        calls.push_back(call(kPlayer, "Play"));
                        break;
                    case Source::Pause:
                        calls.push_back(call(kPlayer, "Pause"));
                        break;
                    case Source::PlayPause:
                        calls.push_back(call(kPlayer, "PlayPause"));
                        break;
                    case Source::Stop:
                        calls.push_back(call(kPlayer, "Stop"));
                        break;
                    case Source::Next:
                        calls.push_back(call(kPlayer, "Next"));
                        break;
                    case Source::Volume:
                        calls.push_back(setVolumeOnBus(a.value));
                        break;
                    case Source::Raise:
                        calls.push_back(call("org.mpris.MediaPlayer2", "Raise"));
                        break;
                    case Source::CoverClick:
                        for (const bool press : {true, false})
                            QWindowSystemInterface::handleMouseEvent<
                                QWindowSystemInterface::AsynchronousDelivery>(
                                w, over, w->mapToGlobal(over),
                                press ? Qt::LeftButton : Qt::NoButton, Qt::LeftButton,
                                press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease);
                        break;
                    case Source::CoverPress: {
                        QAccessibleInterface* cover = QAccessible::queryAccessibleInterface(
                            controller->channleSelector()->widget());
                        ASSERT_TRUE(cover && cover->actionInterface());
                        cover->actionInterface()->doAction(
                            QAccessibleActionInterface::pressAction());
                        break;
                    }
                    case Source::SpaceKey:
                        for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease})
                            QWindowSystemInterface::handleKeyEvent<
                                QWindowSystemInterface::AsynchronousDelivery>(
                                w, type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                        break;
                }
            }
        },
        [&] {
            // Each has come: a step of the radio waits at the gate, the rest is served.
            return (!stepping || tk::WaitLoop::shared().holdsActions()) &&
                   std::all_of(calls.begin(), calls.end(),
                               [](const QDBusPendingCall& p) { return p.isFinished(); }) &&
                   controller->isPlaying() == playingDuring &&
                   controller->volume() == c.volumeAfter &&
                   window().isVisible() == c.windowShownAfter;
        },
        [&] {
            // No step of the radio ran during the request.
            untouched = song() == first;
            fault("none");
            release();
        },
    });
    windowButton("rateSongAction:").performClick();
    EXPECT_FALSE(timedOut) << "not everything was served or held during the request";
    EXPECT_TRUE(untouched) << "a step of the radio ran during the request";
    EXPECT_TRUE(isLiked(first->like())) << "the request itself";
    ASSERT_TRUE(runUntil([] { return tk::WaitLoop::shared().isSettled(); }, 10s));

    EXPECT_EQ(controller->isPlaying(), c.playingAfter);
    EXPECT_EQ(media->isPlaying(), c.playingAfter);
    EXPECT_EQ(desktopControls->playbackStatus(), c.playingAfter ? "Playing" : "Paused");
    const SongPtr expected =
        c.songsPassed == 0 ? first : upcoming.at(static_cast<std::size_t>(c.songsPassed));
    EXPECT_EQ(song(), expected);
    EXPECT_DOUBLE_EQ(controller->volume(), c.volumeAfter);
    EXPECT_DOUBLE_EQ(media->volume(), c.volumeAfter);
    EXPECT_EQ(window().isVisible(), c.windowShownAfter);
    EXPECT_EQ(nestedWaits(), 0);
}

INSTANTIATE_TEST_SUITE_P(Arrivals, HeldIntents, ::testing::ValuesIn(kHeldCases),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                             // The name becomes part of the test's name, so each case needs a
                             // unique one without spaces or punctuation.
                             return std::string(info.param.name);
                         });

// While the login's request waits, 取消 and Escape give it up at once and close the sheet;
// the failure of a request the user gave up is not shown.
enum class GiveUp { CancelButton, EscapeKey };

class GivingUpALogin : public Waits, public ::testing::WithParamInterface<GiveUp> {};

TEST_P(GivingUpALogin, EndsItsRequestAtOnceAndClosesTheSheet) {
    launch();
    interface->mainMenu->itemWithAction("MenuLoginAction:")->performAction();
    const auto sheet = controller->loginwindow();
    ASSERT_TRUE(sheet);
    sheet->UserNameTbx()->setStringValue(kAccount);
    sheet->PasswordTbx()->setStringValue(kPassword);
    fault("hold");
    std::string purposeDuring;
    whileWaiting({[&] {
                      purposeDuring = sheet->PurposeHolder()->stringValue();
                      if (GetParam() == GiveUp::CancelButton) {
                          sheet->CancelButton()->performClick();
                          return;
                      }
                      QWindow* w = window().widget()->windowHandle();
                      ASSERT_TRUE(w);
                      for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease})
                          QWindowSystemInterface::handleKeyEvent<
                              QWindowSystemInterface::AsynchronousDelivery>(w, type, Qt::Key_Escape,
                                                                            Qt::NoModifier);
                  },
                  [&] { return !sheet->isVisible(); }, [] {}});
    sheet->YesButton()->performClick();
    EXPECT_FALSE(timedOut) << "the sheet stayed up while the request waited";
    EXPECT_EQ(purposeDuring, "正在登录…") << "the sheet did not say that it logs in";
    // Given up while the service still holds it: no answer ended the wait.
    EXPECT_EQ(held(), 1);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(player().islogined());
    EXPECT_EQ(sheet->PasswordTbx()->stringValue(), "");
    fault("none");
    release();
    EXPECT_EQ(nestedWaits(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, GivingUpALogin,
                         ::testing::Values(GiveUp::CancelButton, GiveUp::EscapeKey),
                         [](const auto& info) {
                             return std::string(info.param == GiveUp::CancelButton ? "CancelButton"
                                                                                   : "EscapeKey");
                         });

// A channel chosen while another channel's playlist waits gives that request up at once and
// wins: the band says which channel is asked for, the song that plays keeps its title, and
// the channel given up is not asked for again.
TEST_F(Waits, ALaterChannelChoiceGivesUpTheEarlierOnesRequestAndWins) {
    launch();
    const ChannelListPtr channels = controller->channels();
    ASSERT_GE(channels->size(), 4u);
    std::vector<tk::MenuItem*> entries;
    for (const auto& item : interface->channelMenu->itemArray()) {
        if (item->action() == "chooseChannelAction:")
            entries.push_back(item.get());
    }
    ASSERT_EQ(entries.size(), channels->size());
    const SongPtr first = song();
    const std::string earlier = "切换到：" + textForm((*channels)[2]->name());
    const std::string later = "切换到：" + textForm((*channels)[3]->name());
    const tk::Announcer& band = *controller->announcer();
    std::string bandEarlier, titleEarlier, bandLater, titleLater;
    bool chosenAgain = false;
    fault("hold");
    // Screen readers hear the band once the wait has lasted; the later choice comes then.
    whileWaiting({[&] { titleEarlier = controller->songTitle()->stringValue(); },
                  [&] {
                      if (!chosenAgain) {
                          if (band.lastAnnouncement() != earlier)
                              return false;
                          bandEarlier = band.lastAnnouncement();
                          chosenAgain = true;
                          entries[3]->performAction();
                          return false;
                      }
                      // The earlier request is still held by the service, the later one too.
                      return held() == 2 && band.lastAnnouncement() == later;
                  },
                  [&] {
                      bandLater = band.lastAnnouncement();
                      titleLater = controller->songTitle()->stringValue();
                      fault("none");
                      release();
                  }});
    entries[2]->performAction();
    ASSERT_TRUE(runUntil([] { return tk::WaitLoop::shared().isSettled(); }, 10s));
    EXPECT_FALSE(timedOut) << "the earlier request was not given up";
    EXPECT_EQ(bandEarlier, earlier);
    EXPECT_EQ(bandLater, later);
    EXPECT_EQ(titleEarlier, textForm(*first->title()));
    EXPECT_EQ(titleLater, textForm(*first->title()));
    EXPECT_EQ(player().currentchannel(), (*channels)[3]);
    EXPECT_FALSE(player().pendingchannel());
    const int asked = requestsTo("/j/app/radio/people");
    scheduler->advance(timing::kFirstRetry * 4);
    EXPECT_EQ(requestsTo("/j/app/radio/people"), asked) << "the channel given up was asked again";
    EXPECT_EQ(player().currentchannel(), (*channels)[3]);
    EXPECT_EQ(nestedWaits(), 0);
}

// The media player goes on to the next song without a gap while a like waits: the window, its
// title and the desktop controls name the song that sounds at once, and the player takes it
// up after the wait without starting it again.
TEST_F(Waits, AGaplessSwitchDuringALikeIsShownAsItSounds) {
    launch();
    logIn();
    const SongPtr first = song();
    ASSERT_GE(player().PlayList().size(), 2u);
    const SongPtr next = player().PlayList()[1];
    const std::string nextTitle = textForm(next->title());
    media->clearEvents();
    std::string titleDuring, windowTitleDuring, desktopTitleDuring;
    bool stepRanDuring = true;
    fault("hold");
    whileWaiting({[&] {
                      ASSERT_TRUE(media->advanceToNextItem());
                      titleDuring = controller->songTitle()->stringValue();
                      windowTitleDuring = window().title();
                      desktopTitleDuring = desktopControls->metadata()
                                               .value(QStringLiteral("xesam:title"))
                                               .toString()
                                               .toStdString();
                      stepRanDuring = player().PlayList().front() != first;
                  },
                  [] { return true; },
                  [&] {
                      fault("none");
                      release();
                  }});
    windowButton("rateSongAction:").performClick();
    ASSERT_TRUE(runUntil([] { return tk::WaitLoop::shared().isSettled(); }, 10s));
    scheduler->runDue();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(titleDuring, nextTitle);
    EXPECT_NE(windowTitleDuring.find(nextTitle), std::string::npos) << windowTitleDuring;
    EXPECT_EQ(desktopTitleDuring, nextTitle);
    EXPECT_FALSE(stepRanDuring) << "the player's step ran inside the wait";
    EXPECT_TRUE(isLiked(first->like())) << "the like was for the song asked on";
    EXPECT_EQ(song(), next);
    EXPECT_EQ(player().PlayList().front(), next);
    EXPECT_TRUE(std::none_of(media->events().begin(), media->events().end(),
                             [](const ScriptedMediaPlayer::Event& e) {
                                 return e.call == ScriptedMediaPlayer::Call::ReplaceItem;
                             }))
        << "the song that sounds was started again";
    EXPECT_EQ(nestedWaits(), 0);
}

// ---- No path makes a nested wait ----------------------------------------------------------

enum class WaitKind { like, channelChange, login, start };

struct NestedCase {
    const char* name;
    WaitKind wait;
};

class EveryActionDuringAWait : public Waits, public ::testing::WithParamInterface<NestedCase> {
  protected:
    // Each action of the table as a user or the desktop sends it: from its menu entry where
    // the menus hold one (a channel, a recent song, a sleep time), else by its name.
    void sendEveryAction() {
        tk::Application& app = *tk::Application::sharedApplication();
        for (const AppAction& entry : appActions()) {
            const std::string name(entry.name);
            if (entry.name == action::Quit)
                continue;
            if (entry.name == action::SetVolume) {
                app.sendAction(name, 0.4);
                continue;
            }
            if (tk::MenuItem* item = interface->mainMenu->itemWithAction(name)) {
                item->performAction();
                continue;
            }
            app.sendAction(name, nullptr);
        }
    }
};

// Whatever arrives while a request waits is served at once or held; none of it, nor what it
// leaves to run after the wait, starts a wait inside another (a debug build aborts at one).
TEST_P(EveryActionDuringAWait, MakesNoNestedWait) {
    const NestedCase& c = GetParam();
    if (c.wait == WaitKind::start) {
        fault("not_json");
        build();
        controller->applicationDidFinishLaunching();
        ASSERT_FALSE(controller->player());
    } else {
        launch();
    }
    if (c.wait == WaitKind::like)
        logIn();
    const int nestedBefore = nestedWaits();
    bool sent = false;
    fault("hold");
    whileWaiting({[&] {
                      sendEveryAction();
                      sent = true;
                  },
                  [] { return true; },
                  [&] {
                      fault("none");
                      release();
                  }});
    switch (c.wait) {
        case WaitKind::like:
            windowButton("rateSongAction:").performClick();
            break;
        case WaitKind::channelChange:
            interface->mainMenu->itemWithAction("nextChannelAction:")->performAction();
            break;
        case WaitKind::login:
            interface->mainMenu->itemWithAction("MenuLoginAction:")->performAction();
            ASSERT_TRUE(controller->loginwindow());
            controller->loginwindow()->UserNameTbx()->setStringValue(kAccount);
            controller->loginwindow()->PasswordTbx()->setStringValue(kPassword);
            controller->loginwindow()->YesButton()->performClick();
            break;
        case WaitKind::start:
            scheduler->advance(timing::kFirstRetry);
            break;
    }
    ASSERT_TRUE(runUntil([] { return tk::WaitLoop::shared().isSettled(); }, 20s));
    EXPECT_TRUE(sent) << "the request did not wait";
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(nestedWaits(), nestedBefore);
    fault("none");
    release();
}

INSTANTIATE_TEST_SUITE_P(Waits, EveryActionDuringAWait,
                         ::testing::Values(NestedCase{"Like", WaitKind::like},
                                           NestedCase{"ChannelChange", WaitKind::channelChange},
                                           NestedCase{"Login", WaitKind::login},
                                           NestedCase{"Start", WaitKind::start}),
                         [](const auto& info) { return std::string(info.param.name); });

// ⏭ pressed four times while the radio tries to start against a service that does not
// answer: one more attempt after the one under way, not four. The attempt under way gets
// the channels and not the first playlist, so each later attempt asks for a playlist only.
TEST_F(Waits, RepeatedNextWhileTheRadioTriesToStartIsOneAttempt) {
    fault("not_json");
    build();
    controller->applicationDidFinishLaunching();
    ASSERT_FALSE(controller->player());

    fault("hold");
    whileWaiting({[&] {
                      for (int i = 0; i < 4; ++i)
                          windowButton("playNextAction:").performClick();
                  },
                  [] { return true; },
                  [&] {
                      fault("not_json");
                      release();
                  }});
    scheduler->advance(timing::kFirstRetry);  // the attempt that waits
    ASSERT_TRUE(runUntil([] { return tk::WaitLoop::shared().isSettled(); }, 10s));
    EXPECT_FALSE(controller->player());
    EXPECT_EQ(requestsTo("/j/app/radio/channels"), 2) << "at the launch, and the held one";
    EXPECT_EQ(requestsTo("/j/app/radio/people"), 2) << "after the held one, and for the ⏭";
    fault("none");
}

// ---- The countdown while an attempt is under way ----------------------------------------

TEST_F(Waits, TheCountdownGoesWhileAnAttemptIsUnderWayAndComesBackAfterIt) {
    fault("not_json");
    build();
    controller->applicationDidFinishLaunching();
    ASSERT_FALSE(controller->player());
    // The labels say that the radio service cannot be reached and that the next try is in 2
    // seconds.
    EXPECT_EQ(controller->songTitle()->stringValue(), "无法连接电台服务");
    EXPECT_EQ(controller->songArtist()->stringValue(), "2 秒后重试");

    fault("hold");
    // The labels are copied during the held attempt and compared after it, because by then the
    // failure has already rewritten them.
    std::string titleEarly, artistEarly, titleLater, artistLater;
    QElapsedTimer since;
    whileWaiting({[&] {
                      since.start();
                      titleEarly = controller->songTitle()->stringValue();
                      artistEarly = controller->songArtist()->stringValue();
                  },
                  [&] { return since.elapsed() > timing::kSlowWait.count() + 100; },
                  [&] {
                      // Sampled 100 ms past the slow-wait threshold, when the title has changed
                      // from the failure to "connecting". The threshold has to stay well under the
                      // probe's 10 s limit.
                      titleLater = controller->songTitle()->stringValue();
                      artistLater = controller->songArtist()->stringValue();
                      fault("not_json");
                      release();
                  }});
    scheduler->advance(timing::kFirstRetry);
    EXPECT_EQ(titleEarly, "无法连接电台服务");
    EXPECT_EQ(artistEarly, "");
    EXPECT_EQ(titleLater, "正在连接…");
    EXPECT_EQ(artistLater, "");
    // The attempt failed: the countdown is back, to the next, longer wait.
    EXPECT_EQ(controller->songTitle()->stringValue(), "无法连接电台服务");
    // The wait has doubled from 2 to 4 seconds.
    EXPECT_EQ(controller->songArtist()->stringValue(), "4 秒后重试");
    fault("none");
}

// ---- A slow service -----------------------------------------------------------------------

// Every answer comes late, just within each request's limit or past it; the limit is made
// short here (a tenth of the program's) so that the test runs in seconds.
struct SlowCase {
    const char* name;
    int delayMs;
    bool plays;
};

class SlowService : public Waits, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowService, PlaysWhileEachAnswerComesWithinItsOwnLimit) {
    const SlowCase& c = GetParam();
    // The delays stand on either side of this: 1100 ms passes and 2000 ms does not. Channels and
    // playlist together take at least 2200 ms, so the first case can only play if the limit counts
    // for each request and not for the whole start.
    constexpr long kLimitMs = 1500;
    auto delay =
        service.client()->Post("/_demo/fault", "mode=delay&delay_ms=" + std::to_string(c.delayMs),
                               "application/x-www-form-urlencoded");
    ASSERT_TRUE(delay && delay->status == 200);
    build(std::make_shared<CurlTransport>(
        net::TransferLimits{.totalTimeout = std::chrono::milliseconds(kLimitMs)}));
    controller->applicationDidFinishLaunching();
    if (!c.plays) {
        EXPECT_FALSE(controller->player());
        EXPECT_EQ(controller->songTitle()->stringValue(), "无法连接电台服务");
        EXPECT_EQ(controller->songArtist()->stringValue(), "2 秒后重试");
        // It tries again by itself, and again the answer comes too late.
        scheduler->advance(timing::kFirstRetry);
        EXPECT_FALSE(controller->player());
        EXPECT_EQ(controller->songArtist()->stringValue(), "4 秒后重试");
        // The service logs a request once it has answered it, after the client gave up.
        EXPECT_TRUE(runUntil([&] { return requestsTo("/j/app/radio/channels") == 2; }, 10s));
        fault("none");
        return;
    }
    ASSERT_TRUE(controller->player()) << "channels and playlist, each just in time";
    ASSERT_TRUE(song());
    // The songs keep changing, a refill among them.
    const std::size_t left = player().PlayList().size();
    // As many presses as the playlist had songs at the start, a number fixed before the loop, so
    // the list runs out on the way and a refill is needed.
    for (std::size_t i = 0; i < left; ++i) {
        const SongPtr before = song();
        windowButton("playNextAction:").performClick();
        ASSERT_TRUE(song());
        EXPECT_NE(song(), before);
        EXPECT_EQ(controller->songTitle()->stringValue(), textForm(*song()->title()));
    }
    // The first playlist and at least one refill.
    EXPECT_GE(requestsTo("/j/app/radio/people"), 2);
    fault("none");
}

INSTANTIATE_TEST_SUITE_P(Answers, SlowService,
                         ::testing::Values(SlowCase{"JustWithinTheLimit", 1100, true},
                                           SlowCase{"PastTheLimit", 2000, false}),
                         [](const ::testing::TestParamInfo<SlowCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- A quit from the window during a held request -----------------------------------------

enum class QuitFrom { CloseButton, ControlQ };

struct QuitCase {
    const char* name;
    QuitFrom from;
};

class QuitFromTheWindow : public Waits, public ::testing::WithParamInterface<QuitCase> {};

// The program's own run: the quit ends it at once, what waited behind it is dropped, and the
// history the held request carried goes out on the way.
TEST_P(QuitFromTheWindow, EndsTheRunAtOnceAndDropsWhatWasHeld) {
    const QuitCase& c = GetParam();
    build();
    tk::Application& app = *tk::Application::sharedApplication();
    QElapsedTimer sinceQuit;
    int heldBefore = -1;
    bool stepped = false;
    // Once the radio plays: songs passed over fill the history, the ⏭ that makes the
    // playlist's last song the next one asks for the songs after it, a request the service
    // holds, and the ⏭ at the last song waits for it.
    QTimer step;
    step.setInterval(10);
    QObject::connect(&step, &QTimer::timeout, [&] {
        if (stepped || !controller->player() || !song())
            return;
        stepped = true;
        step.stop();
        while (player().PlayList().size() > 3)
            windowButton("playNextAction:").performClick();
        fault("hold");
        heldBefore = held();
        windowButton("playNextAction:").performClick();
        windowButton("playNextAction:").performClick();
        // The refill travels in the background: a quit before it reached the service would
        // give it up unsent. The ⏭ below waits for it once the service holds it.
        EXPECT_TRUE(runUntil([&] { return held() - heldBefore == 1; }, 10s));
        whileWaiting({[&] {
                          for (int i = 0; i < 3; ++i)
                              windowButton("playNextAction:").performClick();
                          QWindow* w = window().widget()->windowHandle();
                          sinceQuit.start();
                          if (c.from == QuitFrom::CloseButton) {
                              QWindowSystemInterface::handleCloseEvent<
                                  QWindowSystemInterface::AsynchronousDelivery>(w);
                          } else {
                              for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease})
                                  QWindowSystemInterface::handleKeyEvent<
                                      QWindowSystemInterface::AsynchronousDelivery>(
                                      w, type, Qt::Key_Q, Qt::ControlModifier);
                          }
                      },
                      [&] { return app.isTerminating(); },
                      [&] {
                          if (timedOut)
                              release();
                      }});
        windowButton("playNextAction:").performClick();
    });
    step.start();
    const int code = app.run();
    const auto took = std::chrono::milliseconds(sinceQuit.elapsed());
    EXPECT_FALSE(timedOut) << "the quit was not served during the request";
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(sinceQuit.isValid()) << "the request was never held";
    EXPECT_LT(took, 3s) << took.count() << " ms";
    // The refill that was given up and the farewell with the history: the ⏭ pressed meanwhile
    // asked for nothing.
    EXPECT_EQ(held() - heldBefore, 2);
    release();
    ASSERT_TRUE(runUntil(
        [&] {
            int people = 0;
            std::string last;
            for (const auto& line : service.logLines())
                if (line.value("path", "") == "/j/app/radio/people") {
                    ++people;
                    last = line["form"].value("h", "");
                }
            return people >= 3 && last.find(":s") != std::string::npos;
        },
        10s));
    EXPECT_EQ(nestedWaits(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, QuitFromTheWindow,
                         ::testing::Values(QuitCase{"CloseButton", QuitFrom::CloseButton},
                                           QuitCase{"ControlQ", QuitFrom::ControlQ}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace lumo
