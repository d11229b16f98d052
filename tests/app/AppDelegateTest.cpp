// The controller with a scripted radio service and a scripted media player: the cases the
// demo service cannot easily show (refusals, failed fetches, stale sheets, lifetimes).

#include <chrono>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AppDelegate.hpp"
#include "app/MprisService.hpp"
#include "foundation/TextForm.hpp"
#include "foundation/Timings.hpp"
#include "model/SongValues.hpp"
#include "resources/Resources.hpp"
#include "tests/support/FakeRadioTransport.hpp"
#include "tests/support/ScriptedMediaPlayer.hpp"
#include "tests/support/ScriptedScheduler.hpp"

namespace lumo {
namespace {

using tk::Event;
using tk::EventType;

// A radio service of two channels whose every song list yields three new songs. Each song
// report ("r", "u") is answered from `reportAnswers`, accepted when empty.
std::shared_ptr<test::FakeRadioTransport> twoChannelRadio() {
    auto radio = std::make_shared<test::FakeRadioTransport>();
    radio->channels = R"({"channels":[{"name":"A","channel_id":1},{"name":"B","channel_id":"2"}]})";
    radio->loginSuccess =
        R"({"r":0,"user_id":"7","token":"t","expire":"4102444800","user_name":"u"})";
    radio->loginFailure = R"({"r":1,"err":"wrong"})";
    radio->freshSongsPerList = 3;
    return radio;
}

class ControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        initResources();
        window = std::make_shared<tk::Window>(tk::Rect{0, 0, 400, 260});
        window->makeKeyAndOrderFront();
        controller = std::make_unique<AppDelegate>();
        controller->setWindow(window.get());
        controller->setMenuPalyPause(&menuItem);
        controller->setMainScreenFrame([] { return std::optional<tk::Rect>({0, 0, 1440, 900}); });
        controller->setLoadCover([](const std::string&) { return tk::ImagePtr(); });
        PlayerSetup setup;
        setup.serviceBaseAddress = "http://radio.test";
        setup.transport = radio;
        setup.mediaPlayer = media;
        setup.scheduler = scheduler;
        controller->setPlayerSetup(std::move(setup));
        tk::Application::sharedApplication()->setDelegate(controller.get());
    }

    void TearDown() override {
        tk::Application::sharedApplication()->setDelegate(nullptr);
        controller.reset();
    }

    void launch() { controller->applicationDidFinishLaunching(); }
    SongPtr song() { return controller->player()->currentsong(); }

    void logIn() {
        controller->MenuLoginAction(nullptr);
        confirm("right");
        ASSERT_TRUE(controller->player()->islogined());
    }

    void confirm(const std::string& password) {
        controller->loginwindow()->UserNameTbx()->setStringValue("someone@example.org");
        controller->loginwindow()->PasswordTbx()->setStringValue(password);
        controller->loginwindow()->YesButton()->performClick();
    }

    std::shared_ptr<test::FakeRadioTransport> radio = twoChannelRadio();
    std::shared_ptr<ScriptedMediaPlayer> media = std::make_shared<ScriptedMediaPlayer>();
    std::shared_ptr<ScriptedScheduler> scheduler = std::make_shared<ScriptedScheduler>();
    tk::WindowPtr window;
    tk::MenuItem menuItem{"暂停", "PlayPause:"};
    std::unique_ptr<AppDelegate> controller;
};

TEST_F(ControllerTest, LaunchRegistersTheFourObservationsAndPlaysOnce) {
    launch();
    ASSERT_TRUE(controller->player());
    EXPECT_EQ(controller->player()->observerCount("currentsong"), 1u);
    EXPECT_EQ(controller->player()->observerCount("currenttime"), 1u);
    EXPECT_EQ(controller->channleSelector()->observerCount("currentindex"), 1u);
    EXPECT_EQ(controller->channleSelector()->observerCount("isPlaying"), 1u);
    EXPECT_EQ(media->replacedUrls(), std::vector<std::string>{"http://radio.test/1.mp3"});
    EXPECT_EQ(controller->songTitle()->stringValue(), "Song 1");
    EXPECT_EQ(controller->songTotleTime()->stringValue(), "03:07");
    EXPECT_EQ(controller->RateButtonImage()->size(), (tk::Size{22, 22}));
    EXPECT_EQ(controller->UnrateButtonImage()->size(), (tk::Size{22, 22}));
    EXPECT_EQ(window->frame(), (tk::Rect{520, 370, 400, 260}));
}

TEST_F(ControllerTest, EverySetOfTheSelectorsPlayStateTogglesWhateverItsValue) {
    launch();
    controller->channleSelector()->setIsPlaying(1);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(media->isPlaying());
    controller->channleSelector()->setIsPlaying(1);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_TRUE(media->isPlaying());
    EXPECT_EQ(menuItem.title(), "暂停");
}

TEST_F(ControllerTest, TheDesktopsMediaControlsFollowTheSongAndThePlayState) {
    int playPauses = 0;
    MprisService desktop(MprisControls{[&] { ++playPauses; }, {}, {}, {}, {}, {}, {}});
    controller->setDesktopControls(&desktop);
    launch();
    EXPECT_EQ(desktop.playbackStatus(), "Playing");
    EXPECT_EQ(desktop.metadata().value("xesam:title").toString(), "Song 1");
    EXPECT_EQ(desktop.metadata().value("mpris:length").toLongLong(), 187000000);

    controller->PlayPause(nullptr);
    EXPECT_EQ(desktop.playbackStatus(), "Paused");
    controller->playNextAction(nullptr);
    EXPECT_EQ(desktop.playbackStatus(), "Playing") << "a song change ends the pause";
    EXPECT_EQ(desktop.metadata().value("xesam:title").toString(), "Song 2");

    media->setCurrentSeconds(65);
    media->fireTick();
    EXPECT_EQ(desktop.positionMicroseconds(), 65000000);
    controller->setDesktopControls(nullptr);
}

TEST_F(ControllerTest, ButtonsAndMenuReachTheirActionsByName) {
    launch();
    auto findButton = [&](const std::string& action) -> tk::Button* {
        for (const tk::ViewPtr& view : window->contentView()->subviews())
            if (auto* b = dynamic_cast<tk::Button*>(view.get()); b && b->action() == action)
                return b;
        return nullptr;
    };
    ASSERT_NE(findButton("playNextAction:"), nullptr);
    findButton("playNextAction:")->performClick();
    EXPECT_EQ(controller->songTitle()->stringValue(), "Song 2");

    menuItem.performAction();
    EXPECT_EQ(menuItem.title(), "播放");

    findButton("rateSongAction:")->performClick();
    ASSERT_TRUE(controller->loginwindow());
    EXPECT_EQ(controller->loginaction(), LoginPurpose::Like);
    EXPECT_EQ(controller->loginwindow()->frame().width, 210);
    EXPECT_EQ(controller->loginwindow()->frame().height, 245);
    controller->loginwindow()->CancelButton()->performClick();
    EXPECT_FALSE(controller->loginwindow()->isVisible());

    findButton("byeSongAction:")->performClick();
    EXPECT_EQ(controller->loginaction(), LoginPurpose::Ban);
    EXPECT_FALSE(controller->tryToPerform("noSuchAction:", nullptr));
}

TEST_F(ControllerTest, ARefusedUnlikeKeepsTheLikeAndTheHeart) {
    radio->likedSids[1] = true;
    launch();
    logIn();
    ASSERT_TRUE(isLiked(song()->like()));
    ASSERT_EQ(controller->rateSongButton()->image(), controller->UnrateButtonImage());

    radio->reportAnswers = {R"({"r":1,"err":"no"})"};
    controller->rateSongAction(nullptr);
    EXPECT_EQ(radio->reports, std::vector<std::string>{"u"});
    EXPECT_TRUE(isLiked(song()->like()));
    EXPECT_EQ(controller->rateSongButton()->image(), controller->UnrateButtonImage());

    controller->rateSongAction(nullptr);
    EXPECT_EQ(radio->reports, (std::vector<std::string>{"u", "u"}));
    EXPECT_EQ(song()->like(), MaybeValue(0));
    EXPECT_EQ(controller->rateSongButton()->image(), controller->RateButtonImage());
}

TEST_F(ControllerTest, AFailedChannelChangeKeepsThePauseTheChannelAndTheSong) {
    launch();
    controller->PlayPause(nullptr);
    radio->failSongLists = true;
    controller->channelChange((*controller->channels())[2]);
    EXPECT_EQ(controller->player()->currentchannel(), (*controller->channels())[1]);
    EXPECT_EQ(controller->player()->pendingchannel(), (*controller->channels())[2]);
    EXPECT_EQ(controller->songTitle()->stringValue(), "Song 1");
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(controller->playButtonView()->isHidden());
    EXPECT_FALSE(media->isPlaying());
    EXPECT_EQ(menuItem.title(), "播放");

    // When the channel answers later it comes in, still paused.
    radio->failSongLists = false;
    scheduler->advance(timing::kFirstRetry);
    EXPECT_EQ(controller->player()->currentchannel(), (*controller->channels())[2]);
    EXPECT_EQ(controller->songTitle()->stringValue(), "Song 4");
    EXPECT_FALSE(media->isPlaying());
    EXPECT_FALSE(controller->playButtonView()->isHidden());
}

TEST_F(ControllerTest, ANewLoginRequestReplacesTheSheetThatIsUp) {
    launch();
    controller->MenuLoginAction(nullptr);
    const CLumoLoginWindowPtr first = controller->loginwindow();
    controller->rateSongAction(nullptr);
    const CLumoLoginWindowPtr second = controller->loginwindow();
    ASSERT_NE(first, second);
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(window->attachedSheet(), second.get());

    // The purpose is the last one asked for, and carried out once.
    confirm("right");
    EXPECT_EQ(radio->reports, std::vector<std::string>{"r"});
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(radio->count("/j/app/login"), 1);
}

TEST_F(ControllerTest, EmptyPlaylistSaysWhyAndActionsStayHarmless) {
    launch();
    logIn();
    radio->failSongLists = true;
    for (int i = 0; i < 3; ++i)
        controller->playNextAction(nullptr);
    ASSERT_EQ(song(), nullptr);
    EXPECT_EQ(controller->songTitle()->stringValue(), "无法连接电台服务");
    EXPECT_EQ(controller->songArtist()->stringValue(), "2 秒后重试");
    scheduler->advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(controller->songArtist()->stringValue(), "1 秒后重试");
    scheduler->advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(controller->songArtist()->stringValue(), "4 秒后重试");
    controller->rateSongAction(nullptr);
    controller->byeSongAction(nullptr);  // asks again at once, as next does
    EXPECT_EQ(controller->songArtist()->stringValue(), "8 秒后重试");
    controller->PlayPause(nullptr);
    EXPECT_TRUE(radio->reports.empty());

    // The service comes back: the radio plays by itself and the message goes.
    radio->failSongLists = false;
    scheduler->advance(std::chrono::milliseconds(8000));
    ASSERT_TRUE(song());
    EXPECT_EQ(controller->songTitle()->stringValue(), textForm(song()->title()));
    EXPECT_EQ(controller->songArtist()->stringValue(), "X");
}

TEST_F(ControllerTest, AServiceDownAtLaunchIsAskedAgainUntilTheRadioPlays) {
    radio->down = true;
    launch();
    EXPECT_FALSE(controller->player());
    EXPECT_EQ(controller->songTitle()->stringValue(), "无法连接电台服务");
    EXPECT_EQ(controller->songArtist()->stringValue(), "2 秒后重试");

    // Each attempt waits twice as long as the one before.
    int asked = radio->count("/j/app/radio/channels");
    for (int wait : {2000, 4000, 8000}) {
        scheduler->advance(std::chrono::milliseconds(wait - 1));
        EXPECT_EQ(radio->count("/j/app/radio/channels"), asked) << wait;
        scheduler->advance(std::chrono::milliseconds(1));
        EXPECT_EQ(radio->count("/j/app/radio/channels"), ++asked) << wait;
    }
    EXPECT_EQ(controller->songArtist()->stringValue(), "16 秒后重试");

    // The next button asks at once; once the service is back the radio plays untouched.
    controller->playNextAction(nullptr);
    EXPECT_EQ(radio->count("/j/app/radio/channels"), ++asked);
    radio->down = false;
    scheduler->advance(std::chrono::milliseconds(32000));
    ASSERT_TRUE(controller->player());
    EXPECT_EQ(controller->songTitle()->stringValue(), "Song 1");
    EXPECT_EQ(controller->channleSelector()->selection(), controller->channels());
    EXPECT_EQ(media->currentUrl(), "http://radio.test/1.mp3");
    EXPECT_TRUE(media->isPlaying());
    EXPECT_EQ(radio->count("/j/app/radio/channels"), asked + 1);
    // Nothing is asked for any more.
    scheduler->advance(std::chrono::milliseconds(120000));
    EXPECT_EQ(radio->count("/j/app/radio/channels"), asked + 1);
}

TEST_F(ControllerTest, APauseMadeWhileTheServiceIsDownHoldsWhenTheRadioStarts) {
    radio->down = true;
    launch();
    controller->PlayPause(nullptr);
    radio->down = false;
    scheduler->advance(timing::kFirstRetry);
    ASSERT_TRUE(controller->player());
    EXPECT_EQ(media->currentUrl(), "http://radio.test/1.mp3");
    EXPECT_FALSE(media->isPlaying());
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(controller->playButtonView()->isHidden());
}

TEST_F(ControllerTest, ALoginWithoutAnAnswerIsNotAWrongPassword) {
    launch();
    controller->MenuLoginAction(nullptr);
    radio->down = true;
    confirm("right");
    EXPECT_TRUE(controller->loginwindow()->isVisible());
    EXPECT_FALSE(controller->player()->islogined());
    auto errorText = [&] {
        for (const tk::ViewPtr& view : controller->loginwindow()->contentView()->subviews()) {
            auto* field = dynamic_cast<tk::TextField*>(view.get());
            if (field && !field->isEditable() && !field->isHidden())
                return field->stringValue();
        }
        return std::string();
    };
    EXPECT_EQ(errorText(), "无法连接电台服务，请稍后再试。");
    radio->down = false;
    confirm("wrong");
    EXPECT_EQ(errorText(), "用户名或者密码错误。");
    confirm("right");
    EXPECT_FALSE(controller->loginwindow()->isVisible());
    EXPECT_TRUE(controller->player()->islogined());
}

TEST_F(ControllerTest, ReopenBringsBackAHiddenWindowOnly) {
    launch();
    EXPECT_FALSE(controller->applicationShouldHandleReopen(nullptr, true));
    window->orderOut();
    ASSERT_FALSE(window->isVisible());
    EXPECT_TRUE(controller->applicationShouldHandleReopen(nullptr, false));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ControllerTest, TheObservationsEndWithTheController) {
    launch();
    const std::shared_ptr<CLumoPlayer> player = controller->player();
    const XRChannleSelectorPtr selector = controller->channleSelector();
    tk::Application::sharedApplication()->setDelegate(nullptr);
    controller.reset();
    EXPECT_EQ(player->observerCount("currentsong"), 0u);
    EXPECT_EQ(selector->observerCount("isPlaying"), 0u);
    // Publishing after the controller went reaches nobody.
    player->Skip();
    selector->setIsPlaying(0);
}

TEST_F(ControllerTest, ServiceDownRegistersNoPlayerObservations) {
    radio->down = true;
    launch();
    EXPECT_FALSE(controller->player());
    EXPECT_EQ(controller->channleSelector()->observerCount("isPlaying"), 1u);
    EXPECT_TRUE(media->events().empty());
    controller->channelChange(std::make_shared<CChannel>());
    controller->MenuLoginAction(nullptr);
    confirm("right");
    EXPECT_TRUE(controller->loginwindow()->isVisible());
    EXPECT_EQ(radio->count("/j/app/login"), 0);
    EXPECT_EQ(controller->songTitle()->stringValue(), "无法连接电台服务");
}

// A song list answer of songs with these sids and lengths (absent: no "length" key).
std::string songsWithLengths(const std::vector<std::pair<int, MaybeValue>>& songs) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [sid, length] : songs) {
        nlohmann::json song = {{"sid", std::to_string(sid)},
                               {"title", "Song " + std::to_string(sid)},
                               {"url", "http://radio.test/" + std::to_string(sid) + ".mp3"}};
        if (length)
            song["length"] = *length;
        list.push_back(song);
    }
    return nlohmann::json{{"r", 0}, {"song", list}}.dump();
}

struct LengthCase {
    const char* name;
    MaybeValue serviceLength;
    std::optional<double> streamSeconds;  // what the media player measures; absent: nothing
    double elapsed;
    const char* total;
    int64_t scale;
};

// The length shown: the stream's once the media player knows it, the service's until then,
// "--:--" while neither is known; the bar never runs past its track.
TEST_F(ControllerTest, TheLengthShownIsTheStreamsOnceKnown) {
    const LengthCase cases[] = {
        {"service's until the stream is measured", Value(187), std::nullopt, 5, "03:07", 187},
        {"the stream's once measured", Value(187), 200.4, 5, "03:20", 200},
        {"the stream's beside a text length", Value("90"), 95, 5, "01:35", 95},
        {"a negative one is not known", Value(-30), std::nullopt, 5, "--:--", 0},
        {"an unreadable one is not known", Value("abc"), std::nullopt, 5, "--:--", 0},
        {"a missing one is not known", std::nullopt, std::nullopt, 5, "--:--", 0},
        {"the stream's beside a missing one", std::nullopt, 95, 5, "01:35", 95},
        {"a service length too short", Value(100), std::nullopt, 150, "01:40", 100},
    };
    radio->songs["1"] = {};
    for (const LengthCase& c : cases)
        radio->songs["1"].push_back(
            songsWithLengths({{1, c.serviceLength}, {2, Value(1)}, {3, Value(1)}}));
    launch();
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(textForm(song()->sid()), "1");
        if (c.streamSeconds)
            media->setDurationSeconds(*c.streamSeconds);
        media->setCurrentSeconds(c.elapsed);
        media->fireTick();
        EXPECT_EQ(controller->songTotleTime()->stringValue(), c.total);
        EXPECT_EQ(controller->progressBar()->lenght(), c.scale);
        EXPECT_EQ(controller->progressBar()->current(), static_cast<int64_t>(c.elapsed));
        const double width = controller->progressBar()->frame().width;
        EXPECT_LE(XRProgressBar::progressEnd(width, controller->progressBar()->current(),
                                             controller->progressBar()->lenght()),
                  width - 6);
        // The next case's playlist.
        controller->channelChange((*controller->channels())[2]);
        controller->channelChange((*controller->channels())[1]);
    }
}

struct ChannelChangeCase {
    const char* name;
    std::size_t channel;
    std::optional<std::string> answer;
    const char* band;
};

// A channel change whose playlist brings no song leaves the channel and the song that play,
// and the band says why: an empty channel and a refusal are answers, not a dead network.
TEST_F(ControllerTest, AChannelChangeWithoutSongsSaysWhyAndKeepsWhatPlays) {
    const ChannelChangeCase cases[] = {
        {"empty red-heart channel", 0, R"({"r":0,"song":[]})", "还没有红心歌曲"},
        {"empty channel", 2, R"({"r":0,"song":[]})", "频道暂时没有歌曲"},
        {"refused", 2, R"({"r":1,"err":"busy"})", "电台服务拒绝了请求"},
        {"no answer", 2, std::nullopt, "无法连接电台服务"},
    };
    launch();
    logIn();
    for (const ChannelChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SongPtr playing = song();
        const std::string channelId = textForm((*controller->channels())[c.channel]->channel_id());
        radio->songs[channelId] = {c.answer};
        controller->channelChange((*controller->channels())[c.channel]);
        EXPECT_EQ(controller->player()->currentchannel(), (*controller->channels())[1]);
        EXPECT_EQ(song(), playing);
        EXPECT_EQ(controller->songTitle()->stringValue(), textForm(playing->title()));
        EXPECT_EQ(controller->channleSelector()->channelIndex(), 1);
        EXPECT_EQ(controller->channleSelector()->middleChannelHolder()->stringValue(), c.band);
        EXPECT_FALSE(controller->loginwindow()->isVisible());
        controller->player()->cancelPendingChannelChange();
    }
}

struct SilenceCase {
    const char* name;
    std::optional<std::string> firstPlaylist;  // at launch
    const char* title;
    const char* countdown;
};

void PrintTo(const SilenceCase& c, std::ostream* os) {
    *os << c.name;
}

class Silence : public ControllerTest, public ::testing::WithParamInterface<SilenceCase> {};

// While nothing plays the window names the cause: the network, the service's refusal, or
// a channel without songs; and the radio asks again.
TEST_P(Silence, TheWindowNamesTheCause) {
    radio->songs["1"] = {GetParam().firstPlaylist, GetParam().firstPlaylist};
    launch();
    EXPECT_FALSE(controller->player() && song());
    EXPECT_EQ(controller->songTitle()->stringValue(), GetParam().title);
    EXPECT_EQ(controller->songArtist()->stringValue(), GetParam().countdown);
}

INSTANTIATE_TEST_SUITE_P(Causes, Silence,
                         ::testing::Values(SilenceCase{"NoAnswer", std::nullopt, "无法连接电台服务",
                                                       "2 秒后重试"},
                                           SilenceCase{"Refused", R"({"r":1,"err":"busy"})",
                                                       "电台服务拒绝了请求", "60 秒后重试"},
                                           SilenceCase{"Empty", R"({"r":0,"song":[]})",
                                                       "频道暂时没有歌曲", "2 秒后重试"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControllerTest, ARedHeartChannelThatRunsOutOfLikedSongsSaysSo) {
    // Empty when asked for the songs after the last one as it starts, and again as it ends.
    radio->songs["-3"] = {songsWithLengths({{7, Value(187)}}), R"({"r":0,"song":[]})",
                          R"({"r":0,"song":[]})"};
    launch();
    logIn();
    controller->channelChange((*controller->channels())[0]);
    ASSERT_EQ(textForm(song()->sid()), "7");
    controller->playNextAction(nullptr);
    EXPECT_EQ(song(), nullptr);
    EXPECT_EQ(controller->songTitle()->stringValue(), "还没有红心歌曲");
    EXPECT_EQ(controller->songArtist()->stringValue(), "2 秒后重试");
}

// A like or a ban asked for while logged out is for the song it was asked on, also when
// that song has ended before the login: the like goes to it, and the ban is entered for it
// without skipping the song that plays now.
TEST_F(ControllerTest, TheActionALoginIsForGoesToTheSongItWasAskedOn) {
    launch();
    auto endTheSong = [&] {
        media->setDurationSeconds(187);
        media->setCurrentSeconds(187);
        media->fireTick();
    };
    const SongPtr asked = song();
    controller->rateSongAction(nullptr);
    EXPECT_EQ(controller->loginsong(), asked);
    endTheSong();  // while the sheet is up, the music goes on
    const SongPtr playing = song();
    ASSERT_NE(playing, asked);
    radio->requests.clear();
    confirm("right");
    EXPECT_EQ(radio->reports, std::vector<std::string>{"r"});
    ASSERT_EQ(radio->requests.size(), 2u);
    EXPECT_EQ(radio->requests[1].value("sid"), textForm(asked->sid()));
    EXPECT_TRUE(isLiked(asked->like()));
    EXPECT_FALSE(isLiked(playing->like()));
    EXPECT_EQ(controller->rateSongButton()->image(), controller->RateButtonImage());

    // The ban: asked on one song, carried out after another has begun.
    controller->logoutAction(nullptr);
    const SongPtr banned = song();
    controller->byeSongAction(nullptr);
    EXPECT_EQ(controller->loginsong(), banned);
    endTheSong();
    const SongPtr now = song();
    ASSERT_NE(now, banned);
    const std::size_t replaced = media->replacedUrls().size();
    confirm("right");
    EXPECT_EQ(song(), now);
    EXPECT_EQ(media->replacedUrls().size(), replaced);
    // The songs after the one now playing were asked for before it ended: its end and its
    // ban wait for the next request.
    EXPECT_EQ(controller->player()->DoubanFMAPI().GetSongHistoryMarkString(),
              "|" + textForm(banned->sid()) + ":s|" + textForm(banned->sid()) + ":b");
}

// When the service refuses the login itself, or it expires, the menu drops the account and
// the next like asks for a login and then likes; on the red-heart channel the radio goes on
// with the first channel, and the band says why.
TEST_F(ControllerTest, ALoginTheServiceRefusesAsksAgainAndLeavesTheRedHeartChannel) {
    tk::MenuItem account{"", ""}, logout{"退出登录", "logoutAction:"};
    controller->setMenuEntries({.menuAccount = &account, .menuLogout = &logout});
    radio->songs["-3"] = {songsWithLengths({{7, Value(187)}, {8, Value(187)}})};
    launch();
    logIn();
    EXPECT_FALSE(account.isHidden());
    controller->channelChange((*controller->channels())[0]);
    ASSERT_EQ(textForm(song()->sid()), "7");
    const SongPtr liked = song();

    radio->reportAnswers = {R"({"r":1,"err":"invalid_token"})"};
    controller->rateSongAction(nullptr);
    EXPECT_FALSE(controller->player()->islogined());
    EXPECT_TRUE(account.isHidden());
    EXPECT_TRUE(logout.isHidden());
    EXPECT_EQ(controller->player()->currentchannel(), (*controller->channels())[1]);
    EXPECT_EQ(controller->channleSelector()->middleChannelHolder()->stringValue(), "未登录：A");
    ASSERT_TRUE(controller->loginwindow()->isVisible());
    EXPECT_EQ(controller->loginaction(), LoginPurpose::Like);
    EXPECT_EQ(controller->loginsong(), liked);

    confirm("right");
    EXPECT_FALSE(controller->loginwindow()->isVisible());
    EXPECT_TRUE(isLiked(liked->like()));
    EXPECT_FALSE(account.isHidden());

    // Asked for while the service refuses the login, the red-heart channel offers the sheet.
    radio->songs["-3"] = {R"({"r":1,"err":"invalid_token"})", songsWithLengths({{8, Value(1)}})};
    controller->channelChange((*controller->channels())[0]);
    EXPECT_EQ(controller->player()->currentchannel(), (*controller->channels())[1]);
    ASSERT_TRUE(controller->loginwindow()->isVisible());
    EXPECT_EQ(controller->loginaction(), LoginPurpose::RedHeartChannel);
    confirm("right");
    EXPECT_EQ(controller->player()->currentchannel(), (*controller->channels())[0]);
    EXPECT_EQ(textForm(song()->sid()), "8");
    controller->setMenuEntries({});
}

// However the volume is asked for, it stays on the scale: a value that is not a number
// changes nothing, and one past either end is that end.
TEST_F(ControllerTest, TheVolumeStaysOnItsScale) {
    launch();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double asked;
        double kept;
    } cases[] = {{0.42, 0.42},
                 {std::numeric_limits<double>::quiet_NaN(), 0.42},
                 {inf, 1.0},
                 {-inf, 0.0},
                 {-0.5, 0.0}};
    for (const auto& c : cases) {
        controller->setVolumeAction(&c.asked);
        EXPECT_DOUBLE_EQ(controller->volume(), c.kept) << c.asked;
        EXPECT_DOUBLE_EQ(media->volume(), c.kept) << c.asked;
    }
    EXPECT_EQ(controller->channleSelector()->middleChannelHolder()->stringValue(), "音量 0%");
}

}  // namespace
}  // namespace lumo
