// The whole client, made from the interface file as the program makes it, against the demo
// radio service on loopback: the controller, the player, the service client over libcurl,
// the views and the login sheet. The media player is scripted unless a test plays for real.

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "app/AppDelegate.hpp"
#include "app/InterfaceFile.hpp"
#include "foundation/BlockingWait.hpp"
#include "foundation/TextForm.hpp"
#include "foundation/Timings.hpp"
#include "model/SongValues.hpp"
#include "player/GstMediaPlayer.hpp"
#include "resources/Resources.hpp"
#include "tests/support/DemoServiceProcess.hpp"
#include "tests/support/ProgramClient.hpp"
#include "tests/support/RunUntil.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"
#include "tests/support/ScriptedScheduler.hpp"
#include "ui/toolkit/QtScheduler.hpp"
#include "ui/toolkit/Translations.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace lumo {
namespace {

using tk::Event;
using tk::EventType;

constexpr const char* kAccount = "demo@lumo.fm";
constexpr const char* kPassword = "lumo-demo";
constexpr const char* kLoginError = "用户名或者密码错误。";
constexpr const char* kUnreachableError = "无法连接电台服务，请稍后再试。";

using test::runUntil;

class ClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.error();
        baseAddress = "http://127.0.0.1:" + std::to_string(service.port());
    }

    void TearDown() override {
        setBlockingWaiter(nullptr);
        tk::Application::sharedApplication()->setScheduler(nullptr);
        tk::Application::sharedApplication()->setDelegate(nullptr);
        controller.reset();
        interface.reset();
    }

    void launch(const std::string& address, std::shared_ptr<MediaPlayer> mediaPlayer = nullptr,
                std::shared_ptr<Scheduler> timers = nullptr) {
        PlayerSetup setup;
        setup.serviceBaseAddress = address;
        setup.mediaPlayer = mediaPlayer ? mediaPlayer : media;
        setup.scheduler = timers ? timers : scheduler;
        ASSERT_NO_FATAL_FAILURE(test::makeProgramClient(interface, controller, std::move(setup)));
        connectInterface(*interface, *tk::Application::sharedApplication(), *controller);
        controller->applicationDidFinishLaunching();
    }

    CLumoPlayer& player() { return *controller->player(); }
    SongPtr song() { return controller->player() ? controller->player()->currentsong() : nullptr; }
    std::string shownTitle() { return controller->songTitle()->stringValue(); }
    std::string menuTitle() { return interface->menuPalyPause->title(); }
    bool pauseImageShown() { return !controller->playButtonView()->isHidden(); }

    void fault(const std::string& mode) {
        auto client = service.client();
        auto reply =
            client->Post("/_demo/fault", "mode=" + mode, "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply && reply->status == 200) << mode;
    }

    // What the service keeps of the logged-in listener: "liked", "banned", "skipped".
    nlohmann::json listenerState() {
        auto reply = service.client()->Get("/_demo/state");
        const std::string user = textForm(*player().DoubanFMAPI().userinfo()->user_id());
        return reply ? nlohmann::json::parse(reply->body).value(user, nlohmann::json())
                     : nlohmann::json();
    }

    // A click on the cover: the window did not move between press and release.
    void clickCover() {
        tk::Window* window = interface->window.get();
        controller->channleSelector()->mouseDown(
            Event(EventType::LeftMouseDown, {200, 150}, window));
        controller->channleSelector()->mouseUp(Event(EventType::LeftMouseUp, {200, 150}, window));
    }

    // A scroll gesture over the cover that walks to the channel at `index` and ends there.
    void gestureTo(int64_t index) {
        auto& selector = *controller->channleSelector();
        tk::Window* window = interface->window.get();
        selector.beginGestureWithEvent(Event(EventType::BeginGesture, {200, 150}, window));
        while (selector.channelIndex() != index) {
            const double delta = selector.channelIndex() < index ? 1 : -1;
            selector.scrollWheel(Event(EventType::ScrollWheel, {200, 150}, window, delta));
        }
        selector.endGestureWithEvent(Event(EventType::EndGesture, {200, 150}, window));
    }

    tk::Button& windowButton(const std::string& action) {
        for (const tk::ViewPtr& view : interface->window->contentView()->subviews()) {
            if (auto* button = dynamic_cast<tk::Button*>(view.get());
                button && button->action() == action)
                return *button;
        }
        throw std::runtime_error("no button sends " + action);
    }

    void chooseMenuItem(const std::string& action) {
        tk::MenuItem* item = interface->mainMenu->itemWithAction(action);
        ASSERT_NE(item, nullptr) << action;
        item->performAction();
    }

    bool sheetIsUp() {
        return controller->loginwindow() && controller->loginwindow()->isVisible() &&
               interface->window->attachedSheet() == controller->loginwindow().get();
    }

    void confirmLogin(const std::string& account, const std::string& password) {
        ASSERT_TRUE(controller->loginwindow());
        controller->loginwindow()->UserNameTbx()->setStringValue(account);
        controller->loginwindow()->PasswordTbx()->setStringValue(password);
        controller->loginwindow()->YesButton()->performClick();
    }

    // The sheet's error line, when it is shown.
    std::optional<std::string> shownError() {
        for (const tk::ViewPtr& view : controller->loginwindow()->contentView()->subviews()) {
            auto* field = dynamic_cast<tk::TextField*>(view.get());
            if (field && !field->isEditable() && !field->isHidden() &&
                !field->stringValue().empty() &&
                field != controller->loginwindow()->PurposeHolder().get())
                return field->stringValue();
        }
        return std::nullopt;
    }

    int loginRequests() {
        int count = 0;
        for (const auto& line : service.logLines())
            count += line.value("path", "") == "/j/app/login";
        return count;
    }

    void logIn() {
        chooseMenuItem("MenuLoginAction:");
        confirmLogin(kAccount, kPassword);
        ASSERT_TRUE(player().islogined());
        ASSERT_FALSE(sheetIsUp());
    }

    // The demo account starts with no liked songs, and so with an empty red-heart channel:
    // this likes the song that plays and logs out again, so that the channel has a song.
    void likeOneSongAndLogOut() {
        logIn();
        windowButton("rateSongAction:").performClick();
        ASSERT_TRUE(isLiked(song()->like()));
        chooseMenuItem("logoutAction:");
        ASSERT_FALSE(player().islogined());
    }

    std::string bandText() {
        return controller->channleSelector()->middleChannelHolder()->stringValue();
    }

    test::DemoServiceProcess service;
    std::string baseAddress;
    std::shared_ptr<ScriptedMediaPlayer> media = std::make_shared<ScriptedMediaPlayer>();
    std::shared_ptr<ScriptedScheduler> scheduler = std::make_shared<ScriptedScheduler>();
    std::optional<Interface> interface;
    std::unique_ptr<AppDelegate> controller;
};

TEST_F(ClientTest, LaunchShowsAndPlaysTheFirstSongOfTheFirstListedChannel) {
    launch(baseAddress);
    ASSERT_TRUE(controller->player());

    const ChannelListPtr channels = controller->channels();
    ASSERT_TRUE(channels && channels->size() >= 3);
    EXPECT_EQ(controller->channleSelector()->selection(), channels);
    EXPECT_EQ(textForm(*(*channels)[0]->channel_id()), "-3");
    EXPECT_EQ(player().currentchannel(), (*channels)[1]);

    ASSERT_TRUE(song());
    EXPECT_EQ(shownTitle(), textForm(*song()->title()));
    EXPECT_FALSE(shownTitle().empty());
    EXPECT_EQ(controller->songArtist()->stringValue(), textForm(*song()->artist()));
    EXPECT_EQ(media->currentUrl(), textForm(*song()->url()));
    EXPECT_TRUE(media->isPlaying());
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_FALSE(pauseImageShown());
    EXPECT_EQ(menuTitle(), "暂停");
    EXPECT_EQ(interface->window->title(),
              textForm(*song()->title()) + " — " + textForm(*song()->artist()));
    EXPECT_TRUE(interface->window->isVisible());

    // A tick shows the elapsed time.
    media->setDurationSeconds(300);
    media->setCurrentSeconds(65.4);
    media->fireTick();
    EXPECT_EQ(controller->songCurrentPlayTime()->stringValue(), "01:05");
}

TEST_F(ClientTest, NextPlaysTheFollowingSong) {
    launch(baseAddress);
    const SongPtr first = song();
    windowButton("playNextAction:").performClick();
    ASSERT_TRUE(song());
    EXPECT_NE(song(), first);
    EXPECT_EQ(shownTitle(), textForm(*song()->title()));
    EXPECT_EQ(media->currentUrl(), textForm(*song()->url()));
}

TEST_F(ClientTest, ClickOnTheCoverPausesAndResumesWithTheMenuTitle) {
    launch(baseAddress);
    clickCover();
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(media->isPlaying());
    EXPECT_TRUE(pauseImageShown());
    EXPECT_EQ(menuTitle(), "播放");

    clickCover();
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_TRUE(media->isPlaying());
    EXPECT_FALSE(pauseImageShown());
    EXPECT_EQ(menuTitle(), "暂停");

    // The menu entry does the same.
    chooseMenuItem("PlayPause:");
    EXPECT_FALSE(media->isPlaying());
    EXPECT_EQ(menuTitle(), "播放");
}

TEST_F(ClientTest, PausedThenNextPlaysOnAndKeepsTheTitle) {
    launch(baseAddress);
    const SongPtr first = song();
    clickCover();
    ASSERT_EQ(menuTitle(), "播放");

    windowButton("playNextAction:").performClick();
    EXPECT_NE(song(), first);
    EXPECT_TRUE(media->isPlaying());
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_FALSE(pauseImageShown());
    EXPECT_EQ(menuTitle(), "播放");

    // The next toggle pauses, since the controller plays.
    clickCover();
    EXPECT_FALSE(media->isPlaying());
    EXPECT_TRUE(pauseImageShown());
    EXPECT_EQ(menuTitle(), "播放");
}

TEST_F(ClientTest, GestureChangesChannelAndOneOnThePlayingChannelChangesNothing) {
    launch(baseAddress);
    const SongPtr first = song();
    const ChannelListPtr channels = controller->channels();

    gestureTo(1);
    EXPECT_EQ(song(), first);
    EXPECT_EQ(player().currentchannel(), (*channels)[1]);

    clickCover();  // paused
    gestureTo(2);
    EXPECT_EQ(player().currentchannel(), (*channels)[2]);
    ASSERT_TRUE(song());
    EXPECT_NE(song(), first);
    EXPECT_EQ(shownTitle(), textForm(*song()->title()));
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_FALSE(pauseImageShown());
    EXPECT_EQ(menuTitle(), "播放");
}

TEST_F(ClientTest, RedHeartWhileLoggedOutAsksForALoginWhileTheOldChannelPlays) {
    launch(baseAddress);
    likeOneSongAndLogOut();
    const SongPtr first = song();
    const ChannelListPtr channels = controller->channels();

    gestureTo(0);
    EXPECT_TRUE(sheetIsUp());
    EXPECT_EQ(controller->loginaction(), LoginPurpose::RedHeartChannel);
    EXPECT_EQ(player().currentchannel(), (*channels)[1]);
    EXPECT_EQ(song(), first);
    EXPECT_TRUE(media->isPlaying());
    EXPECT_FALSE(shownError());

    confirmLogin(kAccount, "not-the-password");
    EXPECT_EQ(shownError(), kLoginError);
    EXPECT_TRUE(sheetIsUp());
    EXPECT_FALSE(player().islogined());
    EXPECT_EQ(player().currentchannel(), (*channels)[1]);

    confirmLogin(kAccount, kPassword);
    EXPECT_TRUE(player().islogined());
    EXPECT_FALSE(sheetIsUp());
    EXPECT_FALSE(controller->loginwindow()->isVisible());
    EXPECT_EQ(player().currentchannel(), (*channels)[0]);
    EXPECT_EQ(loginRequests(), 3);

    // Logged in, the red-heart channel no longer asks.
    gestureTo(1);
    gestureTo(0);
    EXPECT_FALSE(sheetIsUp());
    EXPECT_EQ(player().currentchannel(), (*channels)[0]);
}

TEST_F(ClientTest, CancelChangesNothing) {
    launch(baseAddress);
    const SongPtr first = song();
    gestureTo(0);
    ASSERT_TRUE(sheetIsUp());

    controller->loginwindow()->CancelButton()->performClick();
    EXPECT_FALSE(sheetIsUp());
    EXPECT_FALSE(player().islogined());
    EXPECT_EQ(player().currentchannel(), (*controller->channels())[1]);
    EXPECT_EQ(song(), first);
    EXPECT_TRUE(media->isPlaying());
    EXPECT_EQ(loginRequests(), 0);
}

TEST_F(ClientTest, LikeThenUnlikeFlipsTheHeartOnlyWhenTheServiceAccepts) {
    launch(baseAddress);
    logIn();
    tk::Button& heart = windowButton("rateSongAction:");
    const std::string sid = textForm(*song()->sid());
    ASSERT_FALSE(isLiked(song()->like()));
    ASSERT_EQ(heart.image(), controller->RateButtonImage());

    heart.performClick();
    EXPECT_TRUE(isLiked(song()->like()));
    EXPECT_EQ(heart.image(), controller->UnrateButtonImage());
    EXPECT_EQ(listenerState()["liked"], nlohmann::json::array({sid}));

    heart.performClick();
    EXPECT_EQ(song()->like(), MaybeValue(0));
    EXPECT_EQ(heart.image(), controller->RateButtonImage());
    EXPECT_EQ(listenerState()["liked"], nlohmann::json::array());

    // A like the service refuses changes neither the song nor the heart.
    fault("not_json");
    heart.performClick();
    fault("none");
    EXPECT_EQ(song()->like(), MaybeValue(0));
    EXPECT_EQ(heart.image(), controller->RateButtonImage());
    EXPECT_EQ(listenerState()["liked"], nlohmann::json::array());
}

TEST_F(ClientTest, LikeWhileLoggedOutLikesOnceTheLoginSucceeds) {
    launch(baseAddress);
    windowButton("rateSongAction:").performClick();
    ASSERT_TRUE(sheetIsUp());
    EXPECT_EQ(controller->loginaction(), LoginPurpose::Like);
    EXPECT_FALSE(isLiked(song()->like()));

    confirmLogin(kAccount, kPassword);
    EXPECT_FALSE(sheetIsUp());
    EXPECT_TRUE(isLiked(song()->like()));
    EXPECT_EQ(windowButton("rateSongAction:").image(), controller->UnrateButtonImage());
}

TEST_F(ClientTest, BanWhileLoggedOutAsksForALoginThenBansAndKeepsThePause) {
    launch(baseAddress);
    const SongPtr first = song();
    clickCover();  // paused
    ASSERT_FALSE(media->isPlaying());

    windowButton("byeSongAction:").performClick();
    EXPECT_TRUE(sheetIsUp());
    EXPECT_EQ(controller->loginaction(), LoginPurpose::Ban);
    EXPECT_EQ(song(), first);
    // Nothing changed yet, and the window says so.
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_TRUE(pauseImageShown());
    EXPECT_FALSE(media->isPlaying());

    confirmLogin(kAccount, kPassword);
    EXPECT_FALSE(sheetIsUp());
    ASSERT_TRUE(song());
    EXPECT_NE(song(), first);
    EXPECT_EQ(shownTitle(), textForm(*song()->title()));
    EXPECT_EQ(media->currentUrl(), textForm(*song()->url()));
    EXPECT_FALSE(media->isPlaying());
    EXPECT_TRUE(pauseImageShown());

    // Logged in, a ban asks nothing and moves on at once, and plays.
    const SongPtr second = song();
    windowButton("byeSongAction:").performClick();
    EXPECT_FALSE(sheetIsUp());
    EXPECT_NE(song(), second);
    EXPECT_TRUE(media->isPlaying());
    EXPECT_FALSE(pauseImageShown());
}

TEST_F(ClientTest, MenuLoginWhileLoggedInOnlyClosesTheSheetAfterSuccess) {
    launch(baseAddress);
    logIn();
    const SongPtr playing = song();
    const ChannelPtr channel = player().currentchannel();

    chooseMenuItem("MenuLoginAction:");
    EXPECT_TRUE(sheetIsUp());
    EXPECT_EQ(controller->loginaction(), LoginPurpose::LoginOnly);
    confirmLogin(kAccount, "wrong");
    EXPECT_EQ(shownError(), kLoginError);
    EXPECT_TRUE(sheetIsUp());

    confirmLogin(kAccount, kPassword);
    EXPECT_FALSE(sheetIsUp());
    EXPECT_EQ(song(), playing);
    EXPECT_EQ(player().currentchannel(), channel);
}

TEST_F(ClientTest, ServiceDownAtLaunchKeepsTheWindowAndEveryActionIsHarmless) {
    const int refusedPort = service.port();
    ASSERT_EQ(service.stop(), 0);
    launch("http://127.0.0.1:" + std::to_string(refusedPort));

    EXPECT_FALSE(controller->player());
    EXPECT_FALSE(controller->channels());
    EXPECT_FALSE(controller->channleSelector()->selection());
    EXPECT_TRUE(interface->window->isVisible());
    EXPECT_EQ(shownTitle(), "无法连接电台服务");
    EXPECT_EQ(controller->songArtist()->stringValue(), "2 秒后重试");
    EXPECT_TRUE(media->replacedUrls().empty());
    EXPECT_FALSE(media->isPlaying());

    clickCover();
    EXPECT_EQ(menuTitle(), "播放");
    chooseMenuItem("PlayPause:");
    EXPECT_EQ(menuTitle(), "暂停");
    windowButton("playNextAction:").performClick();
    // With no song, the heart and the ban are disabled, on the window and in the menu.
    for (const char* action : {"rateSongAction:", "byeSongAction:"}) {
        tk::Button& button = windowButton(action);
        EXPECT_FALSE(button.isEnabled()) << action;
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(button.widget())->state().disabled)
            << action;
        EXPECT_FALSE(interface->mainMenu->itemWithAction(action)->isEnabled()) << action;
        button.performClick();
        chooseMenuItem(action);
        EXPECT_FALSE(sheetIsUp()) << action;
    }
    gestureTo(0);
    EXPECT_FALSE(sheetIsUp());
    chooseMenuItem("MenuLoginAction:");
    ASSERT_TRUE(sheetIsUp());
    confirmLogin(kAccount, kPassword);
    EXPECT_EQ(shownError(), kUnreachableError);
    EXPECT_TRUE(interface->window->isVisible());
    EXPECT_TRUE(media->replacedUrls().empty());
}

TEST_F(ClientTest, AServiceDownAtLaunchAndUpLaterPlaysWithoutATouch) {
    const int port = service.port();
    ASSERT_EQ(service.stop(), 0);
    launch("http://127.0.0.1:" + std::to_string(port));
    ASSERT_FALSE(controller->player());
    EXPECT_EQ(shownTitle(), "无法连接电台服务");

    scheduler->advance(std::chrono::milliseconds(2000));  // down still: the next wait is 4 s
    EXPECT_EQ(controller->songArtist()->stringValue(), "4 秒后重试");
    ASSERT_TRUE(service.start({"--port", std::to_string(port)})) << service.error();
    scheduler->advance(std::chrono::milliseconds(4000));
    ASSERT_TRUE(controller->player());
    ASSERT_TRUE(song());
    EXPECT_EQ(shownTitle(), textForm(*song()->title()));
    EXPECT_EQ(media->currentUrl(), textForm(*song()->url()));
    EXPECT_TRUE(media->isPlaying());
    EXPECT_EQ(player().currentchannel(), (*controller->channels())[1]);
    // A song plays: the heart and the ban act on it.
    for (const char* action : {"rateSongAction:", "byeSongAction:"}) {
        EXPECT_TRUE(windowButton(action).isEnabled()) << action;
        EXPECT_TRUE(interface->mainMenu->itemWithAction(action)->isEnabled()) << action;
    }
    windowButton("rateSongAction:").performClick();
    EXPECT_TRUE(sheetIsUp());
}

// The channel menu: every channel, the playing one checked; choosing one changes channel as
// a gesture does, the red-heart channel asking for a login first.
TEST_F(ClientTest, TheChannelMenuListsEveryChannelAndChangesChannel) {
    launch(baseAddress);
    likeOneSongAndLogOut();
    ASSERT_NE(interface->channelMenu, nullptr);
    const ChannelListPtr channels = controller->channels();
    std::vector<tk::MenuItem*> entries;
    for (const auto& item : interface->channelMenu->itemArray())
        if (item->action() == "chooseChannelAction:")
            entries.push_back(item.get());
    ASSERT_EQ(entries.size(), channels->size());
    auto checked = [&] {
        std::vector<int> on;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->state() == 1)
                on.push_back(static_cast<int>(i));
        return on;
    };
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i]->title(), textForm((*channels)[i]->name())) << i;
    EXPECT_EQ(checked(), std::vector<int>{1});

    const SongPtr first = song();
    entries[2]->performAction();
    EXPECT_EQ(player().currentchannel(), (*channels)[2]);
    EXPECT_NE(song(), first);
    EXPECT_EQ(checked(), std::vector<int>{2});

    entries[0]->performAction();  // the red-heart channel, logged out
    EXPECT_TRUE(sheetIsUp());
    EXPECT_EQ(player().currentchannel(), (*channels)[2]);
    EXPECT_EQ(checked(), std::vector<int>{2});
    confirmLogin(kAccount, kPassword);
    EXPECT_EQ(player().currentchannel(), (*channels)[0]);
    EXPECT_EQ(checked(), std::vector<int>{0});

    // The previous and next channel entries move one channel from the one playing.
    chooseMenuItem("nextChannelAction:");
    EXPECT_EQ(player().currentchannel(), (*channels)[1]);
    chooseMenuItem("previousChannelAction:");
    chooseMenuItem("previousChannelAction:");  // none before the first
    EXPECT_EQ(player().currentchannel(), (*channels)[0]);
}

// The keys of the menu's entries act in the main window as choosing the entries does.
TEST_F(ClientTest, KeysInTheWindowReachTheirActions) {
    launch(baseAddress);
    QWindow* w = interface->window->widget()->windowHandle();
    ASSERT_NE(w, nullptr);
    auto activate = [&] {
        w->requestActivate();
        return runUntil([&] { return QGuiApplication::focusWindow() == w; },
                        std::chrono::seconds(5));
    };
    ASSERT_TRUE(activate());
    auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& text = {}) {
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            w, QEvent::KeyPress, key, modifiers, text);
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            w, QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::processEvents();
    };
    const ChannelListPtr channels = controller->channels();

    press(Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_FALSE(controller->isPlaying());
    press(Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_TRUE(controller->isPlaying());

    SongPtr before = song();
    press(Qt::Key_Right);
    EXPECT_NE(song(), before);
    before = song();
    press(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_NE(song(), before);

    press(Qt::Key_Down);
    EXPECT_EQ(player().currentchannel(), (*channels)[2]);
    press(Qt::Key_Up);
    EXPECT_EQ(player().currentchannel(), (*channels)[1]);

    press(Qt::Key_Minus, Qt::NoModifier, "-");
    press(Qt::Key_Minus, Qt::NoModifier, "-");
    EXPECT_DOUBLE_EQ(controller->volume(), 0.8);
    EXPECT_DOUBLE_EQ(media->volume(), 0.8);
    press(Qt::Key_Plus, Qt::NoModifier, "+");
    EXPECT_DOUBLE_EQ(media->volume(), 0.9);

    press(Qt::Key_L, Qt::NoModifier, "l");  // logged out: the like asks for a login
    ASSERT_TRUE(sheetIsUp());
    EXPECT_EQ(controller->loginaction(), LoginPurpose::Like);
    controller->loginwindow()->CancelButton()->performClick();
    logIn();
    ASSERT_TRUE(activate());
    before = song();
    press(Qt::Key_L, Qt::NoModifier, "l");
    EXPECT_TRUE(isLiked(song()->like()));
    EXPECT_EQ(interface->menuRateSong->title(), "取消喜欢");
    press(Qt::Key_B);  // a ban needs its modifier
    EXPECT_EQ(song(), before);
    press(Qt::Key_B, Qt::ControlModifier);
    EXPECT_NE(song(), before);
    EXPECT_EQ(interface->menuRateSong->title(), "喜欢");
    // Ctrl+Z takes the ban back while the band offers it, and M silences the radio and back.
    EXPECT_TRUE(interface->menuUndoBan->isEnabled());
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(song(), before);
    EXPECT_FALSE(interface->menuUndoBan->isEnabled());
    EXPECT_TRUE(controller->banBand()->isHidden());
    press(Qt::Key_M, Qt::NoModifier, "m");
    EXPECT_EQ(interface->menuMute->state(), 1);
    EXPECT_EQ(media->volume(), 0.0);
    press(Qt::Key_M, Qt::NoModifier, "m");
    EXPECT_EQ(interface->menuMute->state(), 0);
    EXPECT_GT(media->volume(), 0.0);
    press(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(player().islogined());
    EXPECT_TRUE(interface->menuLogout->isHidden());
}

// The menu names every key of an entry beside it, in the words of the interface's language
// as Qt's own translation has them.
TEST_F(ClientTest, TheMenuNamesItsKeysInTheInterfacesLanguage) {
    ASSERT_TRUE(tk::installTranslations("zh_CN")) << "Qt's translations are not installed";
    launch(baseAddress);
    const struct {
        const char* action;
        const char* keys;
    } cases[] = {
        {"PlayPause:", "空格"},
        {"playNextAction:", "右方向, Ctrl+右方向"},
        {"previousChannelAction:", "上方向"},
        {"byeSongAction:", "Ctrl+B"},
        {"MenuLoginAction:", "Ctrl+L"},
        {"logoutAction:", "Ctrl+Shift+L"},
        {"terminate:", "Ctrl+Q"},
    };
    for (const auto& c : cases) {
        const tk::MenuItem* item = interface->mainMenu->itemWithAction(c.action);
        ASSERT_NE(item, nullptr) << c.action;
        EXPECT_EQ(item->shortcutText(), c.keys) << c.action;
        // What the menu draws: the first key by itself, or every key after a tab.
        const QString drawn = item->qaction()->text();
        if (item->qaction()->shortcuts().size() > 1)
            EXPECT_EQ(drawn.toStdString(), item->title() + "\t" + c.keys) << c.action;
        else
            EXPECT_EQ(drawn.toStdString(), item->title()) << c.action;
    }
}

// While the login sheet is up the window takes nothing but the sheet's input and Ctrl+Q:
// its buttons, the cover, the wheel and the keys of the menu do nothing, while the music
// and the desktop's controls go on.
TEST_F(ClientTest, TheLoginSheetIsModalToTheWindowAndTheMusicGoesOn) {
    launch(baseAddress);
    QWindow* w = interface->window->widget()->windowHandle();
    ASSERT_NE(w, nullptr);
    w->requestActivate();
    ASSERT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == w; }));
    using System = QWindowSystemInterface;
    auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& text = {}) {
        System::handleKeyEvent<System::SynchronousDelivery>(w, QEvent::KeyPress, key, modifiers,
                                                            text);
        System::handleKeyEvent<System::SynchronousDelivery>(w, QEvent::KeyRelease, key, modifiers,
                                                            text);
        QCoreApplication::processEvents();
    };
    // Where a view of the window lies, in the window's top-down pixels.
    auto centreOf = [&](const tk::View& view) {
        const QWidget* widget = view.widget();
        return QPointF(widget->mapTo(interface->window->widget(), widget->rect().center()));
    };
    auto click = [&](QPointF at) {
        System::handleMouseEvent<System::SynchronousDelivery>(
            w, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
        System::handleMouseEvent<System::SynchronousDelivery>(
            w, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
        QCoreApplication::processEvents();
    };

    windowButton("rateSongAction:").performClick();
    ASSERT_TRUE(sheetIsUp());
    const CLumoLoginWindowPtr sheet = controller->loginwindow();
    const SongPtr asked = song();
    const ChannelPtr channel = player().currentchannel();
    // What the window asked of the radio service (covers come on their own).
    auto apiRequests = [&] {
        int count = 0;
        for (const auto& line : service.logLines())
            count += line.value("path", "").rfind("/j/app/", 0) == 0;
        return count;
    };
    const int requests = apiRequests();

    click(centreOf(windowButton("playNextAction:")));
    click(centreOf(windowButton("byeSongAction:")));
    click(centreOf(*controller->channleSelector()) + QPointF(0, 60));  // the cover, below the sheet
    System::handleWheelEvent(w, QPointF(20, 150), w->mapToGlobal(QPointF(20, 150)), QPoint(),
                             QPoint(0, -120));
    System::flushWindowSystemEvents();
    sheet->makeFirstResponder(nullptr);  // with the keyboard nowhere in the sheet, too
    press(Qt::Key_Space, Qt::NoModifier, " ");
    press(Qt::Key_Right);
    press(Qt::Key_Right, Qt::ControlModifier);
    press(Qt::Key_Down);
    press(Qt::Key_B, Qt::ControlModifier);
    press(Qt::Key_L, Qt::ControlModifier);
    press(Qt::Key_Minus, Qt::NoModifier, "-");
    QAccessible::queryAccessibleInterface(controller->channleSelector()->widget())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());

    EXPECT_EQ(controller->loginwindow(), sheet);
    EXPECT_TRUE(sheetIsUp());
    EXPECT_EQ(controller->loginaction(), LoginPurpose::Like);
    EXPECT_EQ(song(), asked);
    EXPECT_EQ(player().currentchannel(), channel);
    EXPECT_EQ(controller->channleSelector()->channelIndex(), 1);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_TRUE(media->isPlaying());
    EXPECT_DOUBLE_EQ(controller->volume(), 1.0);
    EXPECT_EQ(apiRequests(), requests);

    // The music goes on: a song that ends gives way to the next one under the sheet.
    media->setDurationSeconds(30);
    media->setCurrentSeconds(30);
    media->fireTick();
    EXPECT_NE(song(), asked);
    EXPECT_EQ(shownTitle(), textForm(*song()->title()));
    // The desktop's controls send their actions from outside the window.
    tk::Application::sharedApplication()->sendAction("PlayPause:", nullptr);
    EXPECT_FALSE(media->isPlaying());
    tk::Application::sharedApplication()->sendAction("PlayPause:", nullptr);
    EXPECT_TRUE(media->isPlaying());

    // Escape is the sheet's; the window's keys work again once it is gone.
    press(Qt::Key_Escape);
    EXPECT_FALSE(sheetIsUp());
    press(Qt::Key_Down);
    EXPECT_EQ(player().currentchannel(), (*controller->channels())[2]);
}

// The login sheet is opaque: over a bright cover, the paused badge and the heart beneath
// it change none of its pixels; and it casts a shadow along its edges.
TEST_F(ClientTest, TheLoginSheetIsOpaqueWithAShadowOverABrightCover) {
    launch(baseAddress);
    auto background = [](QColor colour) {
        QImage image(400, 400, QImage::Format_ARGB32);
        image.fill(colour);
        return std::make_shared<tk::Image>(image);
    };
    QWidget* window = interface->window->widget();
    auto grabbed = [&] { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    clickCover();  // the paused badge shows, under the sheet
    ASSERT_TRUE(pauseImageShown());
    controller->UpdateAppBackground(background(Qt::white));
    const QImage before = grabbed();

    windowButton("rateSongAction:").performClick();
    ASSERT_TRUE(sheetIsUp());
    // The caret's blink is no part of the test.
    controller->loginwindow()->makeFirstResponder(nullptr);
    const QRect sheet = controller->loginwindow()->widget()->geometry();
    const QImage bright = grabbed();
    controller->UpdateAppBackground(background(QColor(40, 10, 10)));
    controller->playButtonView()->setHidden(true);
    const QImage dark = grabbed();
    EXPECT_EQ(bright.copy(sheet), dark.copy(sheet)) << "something shows through the sheet";

    const int middle = sheet.center().y();
    for (const QPoint at : {QPoint(sheet.left() - 2, middle), QPoint(sheet.right() + 2, middle),
                            QPoint(sheet.center().x(), sheet.bottom() + 2)}) {
        const QColor cover = before.pixelColor(at), shaded = bright.pixelColor(at);
        EXPECT_LT(shaded.value(), cover.value() * 0.9) << at.x() << "," << at.y();
        EXPECT_EQ(shaded.hue(), cover.hue()) << "a shadow darkens, it does not tint";
    }
    // Farther out, the cover is as it was.
    const QPoint away(sheet.left() - 40, middle);
    EXPECT_EQ(bright.pixelColor(away), before.pixelColor(away));
}

// What a screen reader meets in the window, through Qt's accessibility interfaces.
QAccessibleInterface* reader(const tk::View& view) {
    return QAccessible::queryAccessibleInterface(view.widget());
}
std::string said(QAccessibleInterface* iface, QAccessible::Text text = QAccessible::Name) {
    return iface ? iface->text(text).toStdString() : "<none>";
}

// The window is named after the song and described by its channel; the cover's button is
// reached with Tab and pressed from the keyboard, with a focus ring; the progress bar says
// its value; the hidden band is hidden; descriptions only add to names.
TEST_F(ClientTest, AScreenReaderHearsTheSongTheChannelAndTheControls) {
    tk::Application::sharedApplication()->setScheduler(scheduler);  // the band's timers too
    launch(baseAddress);
    QAccessibleInterface* window =
        QAccessible::queryAccessibleInterface(interface->window->widget());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(said(window), interface->window->title());
    EXPECT_EQ(said(window), textForm(*song()->title()) + " — " + textForm(*song()->artist()));
    EXPECT_EQ(said(window, QAccessible::Description),
              "频道：" + textForm(*player().currentchannel()->name()));
    windowButton("playNextAction:").performClick();
    EXPECT_EQ(said(window), interface->window->title());
    gestureTo(2);
    EXPECT_EQ(said(window, QAccessible::Description),
              "频道：" + textForm(*(*controller->channels())[2]->name()));

    // Descriptions: a tooltip that says the name again is left out.
    for (const tk::View* view : {static_cast<const tk::View*>(controller->channleSelector().get()),
                                 static_cast<const tk::View*>(&windowButton("playNextAction:"))}) {
        EXPECT_FALSE(said(reader(*view)).empty());
        EXPECT_EQ(said(reader(*view), QAccessible::Description), "");
    }

    // The progress bar: its role, its range and value, and the times in words.
    QAccessibleInterface* bar = reader(*controller->progressBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
    EXPECT_EQ(said(bar), "播放进度");
    ASSERT_NE(bar->valueInterface(), nullptr);
    const int length = intValue(song()->length());
    ASSERT_GE(length, 3);
    media->setDurationSeconds(length);
    media->setCurrentSeconds(2.4);
    media->fireTick();
    EXPECT_DOUBLE_EQ(bar->valueInterface()->currentValue().toDouble(), 2);
    EXPECT_DOUBLE_EQ(bar->valueInterface()->maximumValue().toDouble(), length);
    EXPECT_EQ(said(bar, QAccessible::Value), "00:02 / " + TimeText(length));

    // The band over the cover is hidden until it shows a name.
    QAccessibleInterface* band = reader(*controller->channleSelector()->middleChannelHolder());
    ASSERT_NE(band, nullptr);
    scheduler->advance(XRChannleSelector::kBriefly);
    EXPECT_TRUE(band->state().invisible);
    chooseMenuItem("volumeDownAction:");
    EXPECT_FALSE(band->state().invisible);
    EXPECT_EQ(said(band), "音量 90%");

    // Tab reaches the cover as it reaches the buttons; Return presses it, Space pauses there
    // as anywhere, and a focus ring shows where the keyboard is.
    QWindow* w = interface->window->widget()->windowHandle();
    w->requestActivate();
    ASSERT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == w; }));
    using System = QWindowSystemInterface;
    auto press = [&](int key, const QString& text = {}) {
        System::handleKeyEvent<System::SynchronousDelivery>(w, QEvent::KeyPress, key,
                                                            Qt::NoModifier, text);
        System::handleKeyEvent<System::SynchronousDelivery>(w, QEvent::KeyRelease, key,
                                                            Qt::NoModifier, text);
        QCoreApplication::processEvents();
    };
    std::set<const QWidget*> reached;
    for (int i = 0; i < 8; ++i) {
        press(Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    for (const QWidget* expected :
         {controller->channleSelector()->widget(), windowButton("rateSongAction:").widget(),
          windowButton("playNextAction:").widget(), windowButton("byeSongAction:").widget()})
        EXPECT_EQ(reached.count(expected), 1u);
    ASSERT_TRUE(runUntil([&] {
        press(Qt::Key_Tab);
        return QApplication::focusWidget() == controller->channleSelector()->widget();
    }));
    // The brightest pixel along the cover's left edge, where nothing else draws.
    auto edge = [&] {
        const QImage shown = interface->window->widget()->grab().toImage();
        int brightest = 0;
        for (int x = 0; x < 8; ++x)
            brightest = std::max(brightest, shown.pixelColor(x, 120).value());
        return brightest;
    };
    QImage grey(400, 400, QImage::Format_ARGB32);
    grey.fill(QColor(90, 90, 90));
    ASSERT_TRUE(runUntil([&] { return tk::ImageDownload::running() == 0; }));
    QCoreApplication::processEvents();  // a cover that came is shown, and then covered
    controller->UpdateAppBackground(std::make_shared<tk::Image>(grey));
    const int withRing = edge();
    const QImage ringShown = interface->window->widget()->grab().toImage();
    press(Qt::Key_Return);
    EXPECT_FALSE(controller->isPlaying());
    press(Qt::Key_Space, " ");
    EXPECT_TRUE(controller->isPlaying());
    controller->channleSelector()->widget()->clearFocus();
    controller->UpdateAppBackground(std::make_shared<tk::Image>(grey));
    EXPECT_GT(withRing, edge() + 60) << "the focus ring shows";
    // It keeps off the song's texts and buttons along the bottom, and off the window's edge.
    const QImage noRing = interface->window->widget()->grab().toImage();
    ASSERT_EQ(noRing.size(), ringShown.size());
    const double scale = noRing.devicePixelRatio();
    const int textsTop = static_cast<int>((260 - 82) * scale);
    int changed = 0;
    for (int y = textsTop; y < noRing.height(); ++y)
        for (int x = 0; x < noRing.width(); ++x)
            changed += noRing.pixel(x, y) != ringShown.pixel(x, y);
    EXPECT_EQ(changed, 0) << "the ring crosses the texts";
    for (int x = 0; x < noRing.width(); ++x)
        EXPECT_EQ(noRing.pixel(x, 0), ringShown.pixel(x, 0)) << x;

    // Space on a focused button pauses or resumes as well, and never presses the button.
    for (const char* name : {"byeSongAction:", "playNextAction:", "rateSongAction:"}) {
        const SongPtr before = song();
        const bool playing = controller->isPlaying();
        windowButton(name).widget()->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), windowButton(name).widget());
        press(Qt::Key_Space, " ");
        EXPECT_NE(controller->isPlaying(), playing) << name;
        EXPECT_EQ(song(), before) << name;
        EXPECT_EQ(controller->loginwindow(), nullptr) << name;
    }
}

// The statuses on the title line are announced as they appear, each once; a countdown that
// ticks or starts again is not said again.
TEST_F(ClientTest, AScreenReaderHearsEachStatusOnceAsItAppears) {
    const int port = service.port();
    ASSERT_EQ(service.stop(), 0);
    launch("http://127.0.0.1:" + std::to_string(port));
    const tk::Announcer* announcer = controller->announcer();
    ASSERT_NE(announcer, nullptr);
    EXPECT_EQ(announcer->lastAnnouncement(), "无法连接电台服务，2 秒后重试");
    EXPECT_EQ(announcer->announcementCount(), 1);
    QAccessibleInterface* notice = QAccessible::queryAccessibleInterface(announcer->widget());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->role(), QAccessible::Notification);
    EXPECT_EQ(said(notice), "无法连接电台服务，2 秒后重试");
    EXPECT_FALSE(notice->state().invisible);

    scheduler->advance(std::chrono::milliseconds(1000));
    scheduler->advance(std::chrono::milliseconds(1000));  // tried again: 4 s now
    EXPECT_EQ(controller->songArtist()->stringValue(), "4 秒后重试");
    EXPECT_EQ(announcer->announcementCount(), 1);

    // A wait that lasts says so; the service then comes back and a song plays.
    tk::WaitLoop::shared().onSlowWait(true);
    EXPECT_EQ(announcer->lastAnnouncement(), "正在连接…");
    EXPECT_EQ(announcer->announcementCount(), 2);
    tk::WaitLoop::shared().onSlowWait(false);
    ASSERT_TRUE(service.start({"--port", std::to_string(port)})) << service.error();
    scheduler->advance(std::chrono::milliseconds(4000));
    ASSERT_TRUE(song());
    const int heard = announcer->announcementCount();
    // Down again later: the status is new, and heard.
    ASSERT_EQ(service.stop(), 0);
    windowButton("playNextAction:").performClick();
    scheduler->advance(std::chrono::milliseconds(60000));
    if (!song()) {
        // Besides the songs that played on from memory meanwhile, each said as it began.
        const auto& said = announcer->announcements();
        const auto statuses = std::count_if(
            said.begin() + heard, said.end(),
            [](const std::string& text) { return text.rfind("无法连接电台服务，", 0) == 0; });
        EXPECT_EQ(statuses, 1);
        EXPECT_EQ(announcer->lastAnnouncement().rfind("无法连接电台服务，", 0), 0u);
    }
}

// While the pointer rests on the cover, the band names the channel that plays; over the
// title or a button it is still on the cover, and the band goes when the pointer leaves.
TEST_F(ClientTest, ThePlayingChannelShowsWhileThePointerRestsOnTheCover) {
    tk::Application::sharedApplication()->setScheduler(scheduler);  // the band's timers too
    launch(baseAddress);
    QWindow* w = interface->window->widget()->windowHandle();
    const tk::TextField& band = *controller->channleSelector()->middleChannelHolder();
    auto moveTo = [&](QPointF at) {
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::SynchronousDelivery>(
            w, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, QEvent::MouseMove);
        QCoreApplication::processEvents();
    };
    auto leaveWindow = [&] {
        QWindowSystemInterface::handleLeaveEvent<QWindowSystemInterface::SynchronousDelivery>(w);
        QCoreApplication::processEvents();
    };
    auto playing = [&] { return textForm(player().currentchannel()->name()); };
    scheduler->advance(XRChannleSelector::kBriefly);  // the launch's channel name has gone
    ASSERT_EQ(band.alphaValue(), 0.0);

    moveTo({300, 60});
    EXPECT_EQ(band.alphaValue(), 0.0) << "passing over is not resting";
    scheduler->advance(XRChannleSelector::kRestAfter);
    EXPECT_EQ(band.alphaValue(), 1.0);
    EXPECT_EQ(band.stringValue(), playing());
    moveTo({60, 210});   // over the title, which lies on the cover
    moveTo({320, 213});  // over the next button
    EXPECT_EQ(band.alphaValue(), 1.0);

    // A channel change names the new channel, and the resting band follows it.
    gestureTo(2);
    scheduler->advance(XRChannleSelector::kBriefly);
    EXPECT_EQ(band.alphaValue(), 1.0);
    EXPECT_EQ(band.stringValue(), playing());

    moveTo({200, 250});  // the times' strip below the cover
    EXPECT_EQ(band.alphaValue(), 0.0);
    moveTo({200, 100});
    scheduler->advance(XRChannleSelector::kRestAfter);
    EXPECT_EQ(band.alphaValue(), 1.0);
    leaveWindow();
    EXPECT_EQ(band.alphaValue(), 0.0);
}

// The menu shows the account while logged in, and logging out forgets it.
TEST_F(ClientTest, TheMenuShowsTheLoginAndLogsOut) {
    launch(baseAddress);
    EXPECT_TRUE(interface->menuAccount->isHidden());
    EXPECT_TRUE(interface->menuLogout->isHidden());
    logIn();
    EXPECT_FALSE(interface->menuAccount->isHidden());
    EXPECT_FALSE(interface->menuAccount->isEnabled());
    EXPECT_EQ(interface->menuAccount->title(), kAccount);
    EXPECT_FALSE(interface->menuLogout->isHidden());

    chooseMenuItem("logoutAction:");
    EXPECT_FALSE(player().islogined());
    EXPECT_TRUE(interface->menuAccount->isHidden());
    EXPECT_TRUE(interface->menuLogout->isHidden());
    windowButton("rateSongAction:").performClick();
    EXPECT_TRUE(sheetIsUp());
    EXPECT_EQ(controller->loginaction(), LoginPurpose::Like);
}

// What becomes of a good login: a second attempt that fails keeps it; a logout, a token
// the service refuses and an expiry end it. Once it has ended the menu drops the account,
// and the next like asks for a login and then likes the song it was asked on.
enum class AfterLogin { WrongPassword, SecondLoginUnanswered, Logout, TokenRefused, Expiry };

struct AfterLoginCase {
    const char* name;
    AfterLogin what;
    bool keepsLogin;
};

void PrintTo(const AfterLoginCase& c, std::ostream* os) {
    *os << c.name;
}

class Login : public ClientTest, public ::testing::WithParamInterface<AfterLoginCase> {
  protected:
    // Plays on for `seconds` of the test's clock, the playhead moving as a stream's does.
    void playFor(int seconds) {
        for (int i = 1; i <= seconds; ++i) {
            media->setDurationSeconds(600);
            media->setCurrentSeconds(i);
            media->fireTick();
            scheduler->advance(std::chrono::seconds(1));
        }
    }
};

TEST_P(Login, AFailedAttemptKeepsItAndAnEndedOneAsksAgainForTheLike) {
    const AfterLoginCase& c = GetParam();
    launch(baseAddress);
    if (c.what == AfterLogin::Expiry)
        fault("token_expiry&lifetime_s=30");
    // The time of day moves with the test's clock, from the moment the login is asked for.
    const WallClock::time_point loginAsked = WallClock::now();
    player().DoubanFMAPI().wallClock = [this, loginAsked] { return loginAsked + scheduler->now(); };
    logIn();
    fault("none");
    const SongPtr asked = song();

    switch (c.what) {
        case AfterLogin::WrongPassword:
            chooseMenuItem("MenuLoginAction:");
            confirmLogin(kAccount, "wrong");
            EXPECT_EQ(shownError(), kLoginError);
            controller->loginwindow()->CancelButton()->performClick();
            break;
        case AfterLogin::SecondLoginUnanswered:
            chooseMenuItem("MenuLoginAction:");
            fault("html_error");
            confirmLogin(kAccount, kPassword);
            fault("none");
            EXPECT_EQ(shownError(), kUnreachableError);
            controller->loginwindow()->CancelButton()->performClick();
            break;
        case AfterLogin::Logout:
            chooseMenuItem("logoutAction:");
            break;
        case AfterLogin::TokenRefused:
            fault("token_refused");  // noticed at the next request: the like below
            break;
        case AfterLogin::Expiry:
            // The service's expire is its time of the login plus 30 s, rounded down to a
            // whole second: after 29 s from the ask, and before 30 s and the login's own
            // time.
            playFor(29);
            EXPECT_TRUE(player().islogined());
            for (int second = 0; second < 3 && player().islogined(); ++second)
                playFor(1);
            break;
    }
    ASSERT_EQ(song(), asked);
    if (c.what != AfterLogin::TokenRefused) {
        EXPECT_EQ(player().islogined(), c.keepsLogin);
        EXPECT_EQ(interface->menuAccount->isHidden(), !c.keepsLogin);
        EXPECT_EQ(interface->menuLogout->isHidden(), !c.keepsLogin);
    }

    windowButton("rateSongAction:").performClick();
    fault("none");
    if (c.keepsLogin) {
        EXPECT_FALSE(sheetIsUp());
    } else {
        EXPECT_FALSE(player().islogined());
        EXPECT_TRUE(interface->menuAccount->isHidden());
        ASSERT_TRUE(sheetIsUp());
        EXPECT_EQ(controller->loginaction(), LoginPurpose::Like);
        confirmLogin(kAccount, kPassword);
        EXPECT_FALSE(sheetIsUp());
        EXPECT_FALSE(interface->menuAccount->isHidden());
    }
    EXPECT_TRUE(isLiked(asked->like()));
    EXPECT_EQ(windowButton("rateSongAction:").image(), controller->UnrateButtonImage());
    EXPECT_EQ(listenerState()["liked"], nlohmann::json::array({textForm(asked->sid())}));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Login,
    ::testing::Values(AfterLoginCase{"WrongPassword", AfterLogin::WrongPassword, true},
                      AfterLoginCase{"SecondLoginUnanswered", AfterLogin::SecondLoginUnanswered,
                                     true},
                      AfterLoginCase{"Logout", AfterLogin::Logout, false},
                      AfterLoginCase{"TokenRefused", AfterLogin::TokenRefused, false},
                      AfterLoginCase{"Expiry", AfterLogin::Expiry, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The login ends while the red-heart channel plays: the radio goes on with the service's
// first channel, and the band says why; it does not fall silent blaming the network.
class LoginEndsOnTheRedHeartChannel : public ClientTest,
                                      public ::testing::WithParamInterface<bool> {};

TEST_P(LoginEndsOnTheRedHeartChannel, MovesTheRadioToTheFirstChannel) {
    const bool byTheService = GetParam();
    launch(baseAddress);
    likeOneSongAndLogOut();
    logIn();
    gestureTo(0);
    ASSERT_EQ(player().currentchannel(), (*controller->channels())[0]);
    const SongPtr heart = song();

    if (byTheService) {
        fault("token_refused");
        // The refill that the song now starting sends is refused; its answer is taken once
        // the step is over.
        windowButton("playNextAction:").performClick();
        ASSERT_TRUE(runUntil([&] { return !player().islogined(); }, std::chrono::seconds(10)));
        fault("none");
    } else {
        chooseMenuItem("logoutAction:");
    }
    EXPECT_FALSE(player().islogined());
    EXPECT_TRUE(interface->menuAccount->isHidden());
    EXPECT_EQ(player().currentchannel(), (*controller->channels())[1]);
    ASSERT_TRUE(song());
    EXPECT_NE(song(), heart);
    EXPECT_EQ(shownTitle(), textForm(*song()->title()));
    EXPECT_EQ(media->currentUrl(), textForm(*song()->url()));
    EXPECT_TRUE(media->isPlaying());
    EXPECT_EQ(bandText(), "未登录：" + textForm((*controller->channels())[1]->name()));
    EXPECT_EQ(controller->channleSelector()->channelIndex(), 1);
    EXPECT_FALSE(player().nextattempt());
}

INSTANTIATE_TEST_SUITE_P(Ways, LoginEndsOnTheRedHeartChannel, ::testing::Bool(),
                         [](const auto& info) {
                             return std::string(info.param ? "TokenRefused" : "Logout");
                         });

// A like or a ban asked for while logged out belongs to the song it was asked on, also when
// another song plays by the time the login succeeds.
TEST_F(ClientTest, TheActionALoginIsForGoesToTheSongItWasAskedOn) {
    launch(baseAddress);
    auto endTheSong = [&] {
        media->setDurationSeconds(5);
        media->setCurrentSeconds(5);
        media->fireTick();
    };
    const SongPtr likedOne = song();
    windowButton("rateSongAction:").performClick();
    ASSERT_TRUE(sheetIsUp());
    endTheSong();
    const SongPtr next = song();
    ASSERT_NE(next, likedOne);
    confirmLogin(kAccount, kPassword);
    EXPECT_FALSE(sheetIsUp());
    EXPECT_EQ(song(), next);
    EXPECT_EQ(listenerState()["liked"], nlohmann::json::array({textForm(likedOne->sid())}));
    EXPECT_FALSE(isLiked(next->like()));
    EXPECT_EQ(windowButton("rateSongAction:").image(), controller->RateButtonImage());

    chooseMenuItem("logoutAction:");
    const SongPtr bannedOne = song();
    windowButton("byeSongAction:").performClick();
    ASSERT_TRUE(sheetIsUp());
    endTheSong();
    const SongPtr playing = song();
    ASSERT_NE(playing, bannedOne);
    confirmLogin(kAccount, kPassword);
    EXPECT_EQ(song(), playing) << "the ban does not skip the song that plays";
    EXPECT_EQ(media->currentUrl(), textForm(*playing->url()));
    controller->applicationWillTerminate();
    EXPECT_EQ(listenerState()["banned"], nlohmann::json::array({textForm(bannedOne->sid())}));
}

// The selector starts on the channel that plays and follows it, so one notch moves one
// channel from there; a change that fails leaves it on the channel still playing.
TEST_F(ClientTest, TheSelectorStepsFromThePlayingChannel) {
    launch(baseAddress);
    const ChannelListPtr channels = controller->channels();
    auto& selector = *controller->channleSelector();
    EXPECT_EQ(selector.channelIndex(), 1);
    auto notch = [&](double delta) {
        tk::Window* window = interface->window.get();
        selector.beginGestureWithEvent(Event(EventType::BeginGesture, {200, 150}, window));
        selector.scrollWheel(Event(EventType::ScrollWheel, {200, 150}, window, delta));
        selector.endGestureWithEvent(Event(EventType::EndGesture, {200, 150}, window));
    };
    notch(1);
    EXPECT_EQ(player().currentchannel(), (*channels)[2]);
    EXPECT_FALSE(sheetIsUp());
    // The band names the channel just changed to, for a moment.
    EXPECT_EQ(selector.middleChannelHolder()->stringValue(), textForm((*channels)[2]->name()));
    EXPECT_DOUBLE_EQ(selector.middleChannelHolder()->alphaValue(), 1.0);

    chooseMenuItem("previousChannelAction:");  // a key or the menu moves it too
    EXPECT_EQ(selector.channelIndex(), 1);

    fault("not_json");
    notch(1);
    EXPECT_EQ(player().currentchannel(), (*channels)[1]);
    EXPECT_EQ(selector.channelIndex(), 1);
    EXPECT_EQ(selector.middleChannelHolder()->stringValue(), "无法连接电台服务");
    fault("none");
}

// An account without liked songs has an empty red-heart channel: asking for it is answered,
// and the channel and song that play stay, the band saying why for a moment.
TEST_F(ClientTest, AnEmptyRedHeartChannelLeavesTheChannelThatPlays) {
    launch(baseAddress);
    logIn();
    const SongPtr first = song();
    const std::string title = interface->window->title();
    gestureTo(0);
    EXPECT_FALSE(sheetIsUp());
    EXPECT_EQ(player().currentchannel(), (*controller->channels())[1]);
    EXPECT_EQ(song(), first);
    EXPECT_EQ(shownTitle(), textForm(*first->title()));
    EXPECT_EQ(interface->window->title(), title);
    EXPECT_TRUE(media->isPlaying());
    EXPECT_EQ(controller->channleSelector()->channelIndex(), 1);
    EXPECT_EQ(bandText(), "还没有红心歌曲");
    EXPECT_FALSE(player().nextattempt());
    EXPECT_FALSE(player().pendingchannel());

    // Once a song is liked, the channel plays it.
    windowButton("rateSongAction:").performClick();
    chooseMenuItem("previousChannelAction:");
    EXPECT_EQ(player().currentchannel(), (*controller->channels())[0]);
    EXPECT_EQ(textForm(song()->sid()), textForm(first->sid()));
}

// One bad value does not sink an answer: a title with a byte that is not UTF-8 and a length
// past double's range, and the rest of the playlist plays.
TEST_F(ClientTest, OneBadValueDoesNotSinkThePlaylist) {
    fault("bad_values");
    launch(baseAddress);
    ASSERT_TRUE(controller->player());
    ASSERT_GE(player().PlayList().size(), 3u);
    const SongPtr first = song();
    EXPECT_EQ(textForm(*first->title()).rfind("\xEF\xBF\xBD", 0), 0u);  // U+FFFD in front
    EXPECT_EQ(shownTitle(), textForm(*first->title()));
    windowButton("playNextAction:").performClick();
    EXPECT_TRUE(song()->length() && song()->length()->is_null());
    EXPECT_EQ(controller->songTotleTime()->stringValue(), "--:--");
    EXPECT_EQ(media->currentUrl(), textForm(*song()->url()));
    fault("none");
}

TEST_F(ClientTest, AnEmptyFieldIsNotSent) {
    launch(baseAddress);
    chooseMenuItem("MenuLoginAction:");
    confirmLogin("", kPassword);
    EXPECT_TRUE(sheetIsUp());
    EXPECT_EQ(controller->loginwindow()->firstResponder(),
              controller->loginwindow()->UserNameTbx().get());
    confirmLogin(kAccount, "");
    EXPECT_TRUE(sheetIsUp());
    EXPECT_EQ(controller->loginwindow()->firstResponder(),
              controller->loginwindow()->PasswordTbx().get());
    EXPECT_EQ(loginRequests(), 0);
    confirmLogin(kAccount, kPassword);
    EXPECT_FALSE(sheetIsUp());
    EXPECT_EQ(loginRequests(), 1);
}

// The last ban goes out when the program ends, with the history it belongs to.
TEST_F(ClientTest, TheLastBanGoesOutWhenTheProgramEnds) {
    launch(baseAddress);
    logIn();
    // Past the refill, so that the ban goes with no request of the radio's own.
    windowButton("playNextAction:").performClick();
    ASSERT_TRUE(runUntil([&] { return player().PlayList().size() > 3; }));
    const std::string banned = textForm(*song()->sid());
    windowButton("byeSongAction:").performClick();
    ASSERT_GT(player().PlayList().size(), 2u);
    const nlohmann::json before = listenerState()["banned"];
    EXPECT_TRUE(before.is_null() || before.empty()) << before.dump();
    controller->applicationWillTerminate();
    EXPECT_EQ(listenerState()["banned"], nlohmann::json::array({banned}));
}

TEST_F(ClientTest, TheVolumeShowsForAMomentInTheBand) {
    tk::Application::sharedApplication()->setScheduler(scheduler);  // the views' timers too
    launch(baseAddress);
    chooseMenuItem("volumeDownAction:");
    EXPECT_DOUBLE_EQ(media->volume(), 0.9);
    EXPECT_EQ(controller->channleSelector()->middleChannelHolder()->stringValue(), "音量 90%");
    EXPECT_DOUBLE_EQ(controller->channleSelector()->middleChannelHolder()->alphaValue(), 1.0);
    for (int i = 0; i < 15; ++i)
        chooseMenuItem("volumeDownAction:");
    EXPECT_DOUBLE_EQ(media->volume(), 0.0);
    EXPECT_EQ(controller->channleSelector()->middleChannelHolder()->stringValue(), "音量 0%");
    // It goes again by itself.
    scheduler->advance(XRChannleSelector::kBriefly - std::chrono::milliseconds(1));
    EXPECT_DOUBLE_EQ(controller->channleSelector()->middleChannelHolder()->alphaValue(), 1.0);
    scheduler->advance(std::chrono::milliseconds(1));
    EXPECT_DOUBLE_EQ(controller->channleSelector()->middleChannelHolder()->alphaValue(), 0.0);
}

// While the service holds a request, the window paints and the wait shows after a moment;
// a click on the cover, an action from the desktop's controls and a timer that falls due
// all wait for the request and are carried out after it.
TEST_F(ClientTest, ARequestHeldByTheServiceKeepsTheWindowAliveAndServesWhatNeedsNoAnswer) {
    launch(baseAddress);
    logIn();
    const SongPtr first = song();
    QWidget* windowWidget = interface->window->widget();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    windowWidget->installEventFilter(&counter);
    QtScheduler timers;
    bool timerRan = false, timerRanInsideWait = false;
    int paintsDuringWait = 0;
    std::string titleDuringWait;
    bool untouchedDuringWait = false;
    media->clearEvents();

    fault("hold");
    int phase = 0;
    QElapsedTimer since;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!tk::WaitLoop::shared().isWaiting())
            return;
        if (phase == 0) {
            phase = 1;
            since.start();
            counter.paints = 0;
            windowWidget->update();
            QWindow* w = windowWidget->windowHandle();
            const QPointF at(200, 100);  // over the cover
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QWindowSystemInterface::handleMouseEvent<
                    QWindowSystemInterface::AsynchronousDelivery>(
                    w, at, w->mapToGlobal(at),
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                    Qt::LeftButton, type);
            }
            tk::Application::sharedApplication()->sendAction("PlayPause:", nullptr);
            timers.startTimer(std::chrono::milliseconds(0), false, [&] {
                timerRan = true;
                timerRanInsideWait = tk::WaitLoop::shared().isWaiting();
            });
        } else if (phase == 1 && since.elapsed() > timing::kSlowWait.count() + 100) {
            phase = 2;
            paintsDuringWait = counter.paints;
            titleDuringWait = shownTitle();
            // The click and the desktop's play/pause need no answer: both toggled at once.
            untouchedDuringWait =
                controller->isPlaying() && media->events().size() == 2 && !timerRan;
            auto released =
                service.client()->Post("/_demo/release", "", "application/x-www-form-urlencoded");
            ASSERT_TRUE(released && released->status == 200);
        }
    });
    probe.start();
    windowButton("rateSongAction:").performClick();  // the like waits for the service
    probe.stop();

    ASSERT_EQ(phase, 2);
    EXPECT_GT(paintsDuringWait, 0);
    EXPECT_EQ(titleDuringWait, textForm(*first->title())) << "the wait took the song's title";
    EXPECT_TRUE(untouchedDuringWait);
    EXPECT_TRUE(isLiked(first->like()));
    EXPECT_EQ(shownTitle(), textForm(*first->title()));

    // Once the request is over, the timer that waited fires; the toggles are not made again.
    fault("none");
    ASSERT_TRUE(runUntil([&] { return timerRan; }, std::chrono::seconds(10)));
    EXPECT_FALSE(timerRanInsideWait);
    ASSERT_EQ(media->events().size(), 2u);
    EXPECT_EQ(media->events()[0].call, ScriptedMediaPlayer::Call::Pause);
    EXPECT_EQ(media->events()[1].call, ScriptedMediaPlayer::Call::Play);
    EXPECT_EQ(song(), first);
    windowWidget->removeEventFilter(&counter);
}

// A stream that starts and then only trickles neither fails nor ends; the radio passes over
// it once its playhead has stood still long enough, on the player's clock.
TEST_F(ClientTest, AStreamThatTricklesIsPassedOver) {
    auto mediaTimers = std::make_shared<QtScheduler>();
    auto gst = std::make_shared<GstMediaPlayer>(mediaTimers, "fakesink sync=true");
    ASSERT_TRUE(gst->isUsable());
    fault("stream_trickle");
    launch(baseAddress, gst, scheduler);
    ASSERT_TRUE(song());
    const SongPtr first = song();
    const std::string firstAudio = textForm(*first->url());
    auto requested = [&](const std::string& url) {
        for (const auto& line : service.logLines())
            if (url.size() > line.value("path", "x").size() &&
                url.ends_with(line.value("path", "")) &&
                line.value("path", "").starts_with("/audio/"))
                return true;
        return false;
    };
    ASSERT_TRUE(runUntil([&] { return requested(firstAudio); }, std::chrono::seconds(20)));
    EXPECT_EQ(song(), first);

    scheduler->advance(timing::kStreamStall);
    scheduler->runDue();
    ASSERT_TRUE(song());
    EXPECT_NE(song(), first);
    EXPECT_EQ(shownTitle(), textForm(*song()->title()));
    fault("none");
    const std::string nextAudio = textForm(*song()->url());
    EXPECT_TRUE(runUntil([&] { return requested(nextAudio); }, std::chrono::seconds(20)));
}

// A cover host that never answers costs a song change nothing: the song goes to the media
// player at once and the window keeps the default background.
TEST_F(ClientTest, ACoverHostThatNeverAnswersDoesNotHoldUpTheSong) {
    launch(baseAddress);
    fault("cover_silent");
    auto apiRequests = [&] {
        int count = 0;
        for (const auto& line : service.logLines())
            count += line.value("path", "").starts_with("/j/app/");
        return count;
    };
    const int waitsBefore = tk::WaitLoop::shared().waitsDone();
    const int requestsBefore = apiRequests();
    for (int i = 0; i < 4; ++i) {
        const SongPtr before = song();
        windowButton("playNextAction:").performClick();
        ASSERT_NE(song(), before);
        EXPECT_EQ(media->currentUrl(), textForm(*song()->url()));
        EXPECT_EQ(shownTitle(), textForm(*song()->title()));
    }
    const int waitsInSteps = tk::WaitLoop::shared().waitsDone() - waitsBefore;
    // The last step sent the refill for the list's last song to travel in the background:
    // until its songs come, whether its request has reached the service yet is a race.
    const std::size_t listAfterSteps = player().PlayList().size();
    ASSERT_TRUE(runUntil([&] { return player().PlayList().size() > listAfterSteps; }));
    EXPECT_EQ(tk::WaitLoop::shared().waitsDone() - waitsBefore, waitsInSteps);
    // Every other request was waited for, and nothing else was: never a cover.
    EXPECT_EQ(waitsInSteps, apiRequests() - requestsBefore - 1);
    EXPECT_GE(waitsInSteps, 1);
    fault("none");
}

// Real playback: GStreamer into a synchronised fake sink, timers on Qt's event loop. The
// demo's short songs end within seconds, and the client moves on by itself.
TEST_F(ClientTest, PlaysForRealAndMovesOnWhenASongEnds) {
    auto timers = std::make_shared<QtScheduler>();
    auto gst = std::make_shared<GstMediaPlayer>(timers, "fakesink sync=true");
    ASSERT_TRUE(gst->isUsable());
    launch(baseAddress, gst, timers);
    ASSERT_TRUE(song());
    const SongPtr first = song();

    ASSERT_TRUE(runUntil([&] { return player().currenttime().value_or(0) >= 1; },
                         std::chrono::seconds(30)));
    EXPECT_NE(controller->songCurrentPlayTime()->stringValue(), "00:00");
    ASSERT_TRUE(runUntil([&] { return song() && song() != first; }, std::chrono::seconds(60)));
    EXPECT_EQ(shownTitle(), textForm(*song()->title()));
}

}  // namespace
}  // namespace lumo
