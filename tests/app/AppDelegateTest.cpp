// The controller with a scripted radio service and a scripted media player: the cases the
// demo service cannot easily show (refusals, failed fetches, stale sheets, lifetimes).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AppDelegate.hpp"
#include "app/MprisService.hpp"
#include "app/SettingsStore.hpp"
#include "foundation/TextForm.hpp"
#include "foundation/Timings.hpp"
#include "model/SongValues.hpp"
#include "resources/Resources.hpp"
#include "tests/support/ControllerRig.hpp"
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
    // The channel ids come once as a number and once as text, so both forms are exercised. The
    // controller's channels() has the red-heart channel in front: index 0 is red-heart, 1 is "A"
    // and 2 is "B".
    auto radio = std::make_shared<test::FakeRadioTransport>();
    radio->channels = R"({"channels":[{"name":"A","channel_id":1},{"name":"B","channel_id":"2"}]})";
    radio->loginSuccess =
        R"({"r":0,"user_id":"7","token":"t","expire":"4102444800","user_name":"u"})";
    radio->loginFailure = R"({"r":1,"err":"wrong"})";
    // Song numbers run on across lists: the first answer brings songs 1 to 3 and the next one
    // starts at "Song 4", which tests below count on.
    radio->freshSongsPerList = 3;
    return radio;
}

class ControllerTest : public ::testing::Test, protected test::ControllerRig {
  protected:
    ControllerTest() : ControllerRig(twoChannelRadio()) {}

    void SetUp() override {
        make();
        window->makeKeyAndOrderFront();
    }

    void TearDown() override { drop(); }

    void launch() { controller->applicationDidFinishLaunching(); }
    SongPtr song() { return controller->player()->currentsong(); }

    // Logs in through the sheet, as a user would. A failing ASSERT_TRUE leaves only this helper,
    // so the test body would still go on.
    void logIn() {
        controller->MenuLoginAction(nullptr);
        confirm("right");
        ASSERT_TRUE(controller->player()->islogined());
    }

    // Needs the sheet to exist, so an action that opens it comes first. The scripted service
    // accepts "right" and refuses "wrong".
    void confirm(const std::string& password) {
        controller->loginwindow()->UserNameTbx()->setStringValue("someone@example.org");
        controller->loginwindow()->PasswordTbx()->setStringValue(password);
        controller->loginwindow()->YesButton()->performClick();
    }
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
    // The scripted song lasts 187 seconds, which is 3 * 60 + 7.
    EXPECT_EQ(controller->songTotleTime()->stringValue(), "03:07");
    EXPECT_EQ(controller->RateButtonImage()->size(), (tk::Size{22, 22}));
    EXPECT_EQ(controller->UnrateButtonImage()->size(), (tk::Size{22, 22}));
    // Centred across, (1440 - 400) / 2 = 520; the 370 is 50 more than the plain centre, (900 -
    // 260) / 2 = 320.
    EXPECT_EQ(window->frame(), (tk::Rect{520, 370, 400, 260}));
}

// The radio plays after launch, so the first set pauses it although the value says 1. The second
// set brings the same value again and must still notify, or the music would stay paused.
TEST_F(ControllerTest, EverySetOfTheSelectorsPlayStateTogglesWhateverItsValue) {
    launch();
    controller->channleSelector()->setIsPlaying(1);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(media->isPlaying());
    controller->channleSelector()->setIsPlaying(1);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_TRUE(media->isPlaying());
    // The menu names what a click would do: "暂停" (pause) while playing, "播放" (play) while paused.
    EXPECT_EQ(menuItem.title(), "暂停");
}

TEST_F(ControllerTest, TheDesktopsMediaControlsFollowTheSongAndThePlayState) {
    int playPauses = 0;
    MprisService desktop(MprisControls{[&] { ++playPauses; }, {}, {}, {}, {}, {}, {}});
    // Attached before launch, so that the first song and its play state reach it.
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
    // desktop is a local and dies before TearDown destroys the controller, so the pointer to it is
    // withdrawn here.
    controller->setDesktopControls(nullptr);
}

TEST_F(ControllerTest, ButtonsAndMenuReachTheirActionsByName) {
    launch();
    // Finds a button by its action name among the direct subviews of the content view, so nested
    // ones are not seen; null when none has that name.
    auto findButton = [&](const std::string& action) -> tk::Button* {
        for (const tk::ViewPtr& view : window->contentView()->subviews())
            if (auto* b = dynamic_cast<tk::Button*>(view.get()); b && b->action() == action)
                return b;
        return nullptr;
    };
    ASSERT_NE(findButton("playNextAction:"), nullptr);
    findButton("playNextAction:")->performClick();
    EXPECT_EQ(controller->songTitle()->stringValue(), "Song 2");

    // The menu item carries only the name "PlayPause:"; the changed title shows that the name was
    // resolved to the controller's action.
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
    // Marks song 1 as liked in the list it arrives with, so this has to come before launch.
    radio->likedSids[1] = true;
    launch();
    logIn();
    ASSERT_TRUE(isLiked(song()->like()));
    // UnrateButtonImage is the picture for a liked song, whose next click takes the like back.
    ASSERT_EQ(controller->rateSongButton()->image(), controller->UnrateButtonImage());

    // One scripted refusal: it answers the first "u", and with the list used up the second "u" is
    // accepted.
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
    // The first list held songs 1 to 3 and the failed request used up no number, so the new
    // channel opens with Song 4.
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
    // A like while logged out wants a login of its own. The plain login from the menu gives way to
    // it, as the single "r" after confirming shows.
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
    // Logged in, so that like and ban do not stop at the login sheet.
    logIn();
    radio->failSongLists = true;
    // Song 1 plays with 2 and 3 behind it: two steps use those up and the third finds nothing.
    for (int i = 0; i < 3; ++i)
        controller->playNextAction(nullptr);
    ASSERT_EQ(song(), nullptr);
    EXPECT_EQ(controller->songTitle()->stringValue(), "无法连接电台服务");
    EXPECT_EQ(controller->songArtist()->stringValue(), "2 秒后重试");
    // Half the wait is gone, so the countdown reads 1; the second half brings the retry, which
    // fails and doubles the wait to 4.
    scheduler->advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(controller->songArtist()->stringValue(), "1 秒后重试");
    scheduler->advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(controller->songArtist()->stringValue(), "4 秒后重试");
    // There is no song to act on, so neither this nor the ban below may send a report. The ban's
    // request for songs fails and doubles the wait from 4 to 8.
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
    // Stepping to one millisecond before the wait ends and then over it pins the moment: an early
    // request fails the first check and a late one the second. asked grows by one in each round.
    for (int wait : {2000, 4000, 8000}) {
        scheduler->advance(std::chrono::milliseconds(wait - 1));
        EXPECT_EQ(radio->count("/j/app/radio/channels"), asked) << wait;
        scheduler->advance(std::chrono::milliseconds(1));
        EXPECT_EQ(radio->count("/j/app/radio/channels"), ++asked) << wait;
    }
    EXPECT_EQ(controller->songArtist()->stringValue(), "16 秒后重试");

    // The next button asks at once; once the service is back the radio plays untouched.
    controller->playNextAction(nullptr);
    // The attempt the button makes fails as well and doubles the wait from 16 to 32 seconds, which
    // the advance of 32000 below covers.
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
    // No player exists yet, so the controller itself has to remember the pause and apply it once
    // the radio starts.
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
    // Reads the message from the sheet's own views: the first text field that can't be edited and
    // is not hidden, which leaves out the name and password inputs. Empty text when no such field
    // shows.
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
    // The sheet stays open after a failure, so the same one can be confirmed again. "wrong" does
    // get an answer, a refusal, and that has a message of its own.
    confirm("wrong");
    EXPECT_EQ(errorText(), "用户名或者密码错误。");
    confirm("right");
    EXPECT_FALSE(controller->loginwindow()->isVisible());
    EXPECT_TRUE(controller->player()->islogined());
}

// What the sheet keeps and says after each way a confirm can end: a login that got no answer
// keeps the password for the retry, one that was answered empties it, and an empty field
// sends nothing and says what is missing.
TEST_F(ControllerTest, TheSheetKeepsThePasswordOnlyWhenTheLoginGotNoAnswer) {
    struct Case {
        const char* name;
        const char* userName;
        const char* password;
        bool serviceDown;
        const char* message;
        const char* passwordLeft;
        int loginsSent;
    };
    const Case cases[] = {
        {"no answer", "someone@example.org", "right", true, "无法连接电台服务，请稍后再试。",
         "right", 1},
        {"refused", "someone@example.org", "wrong", false, "用户名或者密码错误。", "", 1},
        {"no password", "someone@example.org", "", false, "请输入密码。", "", 0},
        {"no account", "", "right", false, "请输入豆瓣账号。", "right", 0},
    };
    launch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->MenuLoginAction(nullptr);
        CLumoLoginWindowPtr sheet = controller->loginwindow();
        ASSERT_TRUE(sheet && sheet->isVisible());
        sheet->UserNameTbx()->setStringValue(c.userName);
        sheet->PasswordTbx()->setStringValue(c.password);
        const int before = radio->count("/j/app/login");
        radio->down = c.serviceDown;
        sheet->YesButton()->performClick();
        radio->down = false;
        EXPECT_EQ(radio->count("/j/app/login") - before, c.loginsSent);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_FALSE(controller->player()->islogined());
        EXPECT_EQ(sheet->PasswordTbx()->stringValue(), c.passwordLeft);
        std::string shown;
        for (const tk::ViewPtr& view : sheet->contentView()->subviews()) {
            auto* field = dynamic_cast<tk::TextField*>(view.get());
            if (field && !field->isEditable() && !field->isHidden())
                shown = field->stringValue();
        }
        EXPECT_EQ(shown, c.message);
        if (c.serviceDown) {
            // Confirmed again once the service is back, the kept password logs in.
            sheet->YesButton()->performClick();
            EXPECT_FALSE(sheet->isVisible());
            EXPECT_TRUE(controller->player()->islogined());
            controller->player()->Logout();
        } else {
            sheet->close();
        }
    }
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
    // These references keep the player and the selector alive past the controller, so that their
    // observer counts can still be read.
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
    // Even the right password sends nothing, because without a player there is nothing to log in
    // with; the sheet stays up.
    EXPECT_EQ(radio->count("/j/app/login"), 0);
    EXPECT_EQ(controller->songTitle()->stringValue(), "无法连接电台服务");
}

// A song list answer of songs with these sids and lengths (absent: no "length" key).
std::string songsWithLengths(const std::vector<std::pair<int, MaybeValue>>& songs) {
    // Made an array explicitly, because a default json value would dump as null and not as [] when
    // there are no songs.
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
    // The full length of the bar in whole seconds, 0 while no length is known.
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
    // Without a login the red-heart channel would ask for one instead of showing its empty list.
    // The sheet opened here is also the one whose visibility is checked below.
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
        // A failed change stays pending and would be tried again, so it is dropped before the next
        // case begins.
        controller->player()->cancelPendingChannelChange();
    }
}

struct SilenceCase {
    const char* name;
    std::optional<std::string> firstPlaylist;  // at launch
    const char* title;
    const char* countdown;
};

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// SilenceCase; without it a failure prints the raw bytes of the struct.
void PrintTo(const SilenceCase& c, std::ostream* os) {
    *os << c.name;
}

// ControllerTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Silence : public ControllerTest, public ::testing::WithParamInterface<SilenceCase> {};

// While nothing plays the window names the cause: the network, the service's refusal, or
// a channel without songs; and the radio asks again.
TEST_P(Silence, TheWindowNamesTheCause) {
    // The same answer is there twice, so that a second request would meet the same cause and not a
    // list of fresh songs.
    radio->songs["1"] = {GetParam().firstPlaylist, GetParam().firstPlaylist};
    launch();
    // song() goes through the player, so the player is tested first: when the service gave no
    // answer there may be none.
    EXPECT_FALSE(controller->player() && song());
    EXPECT_EQ(controller->songTitle()->stringValue(), GetParam().title);
    EXPECT_EQ(controller->songArtist()->stringValue(), GetParam().countdown);
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores and must differ. A refusal is retried after 60 seconds, the other two causes after
// 2.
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
    // The songs after the one now playing were asked for before it ended: its end waits for
    // the next request, and its ban too once the band no longer offers to take it back.
    const auto& held = controller->player()->DoubanFMAPI().playhistory();
    ASSERT_TRUE(held);
    EXPECT_TRUE(std::none_of(held->begin(), held->end(),
                             [](const auto& item) { return item->songmark() == SongMarkBanned; }));
    EXPECT_EQ(controller->banBand()->label()->stringValue(),
              "不再播放《" + textForm(banned->title()) + "》");
    scheduler->advance(timing::kBanUndo);
    EXPECT_EQ(controller->player()->DoubanFMAPI().GetSongHistoryMarkString(),
              "|" + textForm(banned->sid()) + ":s|" + textForm(banned->sid()) + ":b");
}

// Screen readers hear each new song once and the outcome of every action once, through the
// notification that is heard; the position and the ticks are never said by themselves.
TEST_F(ControllerTest, AScreenReaderHearsEachSongAndEachOutcomeOnce) {
    launch();
    const tk::Announcer* heard = controller->announcer();
    ASSERT_NE(heard, nullptr);
    EXPECT_EQ(heard->lastAnnouncement(), "Song 1 — X");
    const std::string kSong = "the song that plays";
    const struct {
        const char* name;
        std::function<void()> act;
        int count;         // what is said
        std::string last;  // what is said last (kSong: the song that plays now)
    } steps[] = {
        {"a tick",
         [&] {
             media->setDurationSeconds(187);
             media->setCurrentSeconds(5);
             media->fireTick();
         },
         0, ""},
        {"Space", [&] { controller->PlayPause(nullptr); }, 1, "暂停"},
        {"Space again", [&] { controller->PlayPause(nullptr); }, 1, "播放"},
        {"−", [&] { controller->volumeDownAction(nullptr); }, 1, "音量 90%"},
        // The channel's name, then its first song.
        {"↓", [&] { controller->nextChannelAction(nullptr); }, 2, kSong},
        {"→", [&] { controller->playNextAction(nullptr); }, 1, kSong},
        {"a wrong password",
         [&] {
             controller->MenuLoginAction(nullptr);
             confirm("wrong");
         },
         1, "用户名或者密码错误。"},
        {"the right one", [&] { confirm("right"); }, 1, "登录成功"},
        {"L", [&] { controller->rateSongAction(nullptr); }, 1, "已喜欢"},
        {"L again", [&] { controller->rateSongAction(nullptr); }, 1, "已取消喜欢"},
        // The song that takes the banned one's place, then the ban.
        {"Ctrl+B", [&] { controller->byeSongAction(nullptr); }, 2, "不再播放《Song 5》"},
        {"Ctrl+Shift+L", [&] { controller->logoutAction(nullptr); }, 1, "已退出登录"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = heard->announcementCount();
        step.act();
        EXPECT_EQ(heard->announcementCount(), before + step.count);
        if (step.last == kSong) {
            EXPECT_EQ(heard->lastAnnouncement(),
                      textForm(song()->title()) + " — " + textForm(song()->artist()));
        } else if (step.count > 0) {
            EXPECT_EQ(heard->lastAnnouncement(), step.last);
        }
    }
}

// 定时关闭 on the scripted clock: the music fades out over its last 10 s and pauses; the
// window stays, and the menu says the time left. Cancelled, or cut short by the listener, the
// radio plays on at its own volume.
struct SleepCase {
    const char* name;
    int choice;            // minutes, or SleepTimer::kAtSongEnd
    bool cancelled;        // 取消 chosen before it is due
    bool listenerPlaysOn;  // the listener presses Space in the middle of the fade
};

void PrintTo(const SleepCase& c, std::ostream* os) {
    *os << c.name;
}

class SleepTimerTest : public ControllerTest, public ::testing::WithParamInterface<SleepCase> {};

TEST_P(SleepTimerTest, FadesOutAndPausesWhenDue) {
    const SleepCase& c = GetParam();
    tk::Menu sleepMenu{"定时关闭"};
    tk::MenuItem sleepEntry{"定时关闭", ""};
    controller->setMenuEntries({.sleepMenu = &sleepMenu, .sleepMenuItem = &sleepEntry});
    launch();
    controller->setVolume(0.8);
    auto choose = [&](int tag) {
        for (const auto& item : sleepMenu.itemArray())
            if (item->action() == "sleepTimerAction:" && item->tag() == tag) {
                item->performAction();
                return true;
            }
        return false;
    };
    ASSERT_TRUE(choose(c.choice));
    const SongPtr playing = song();
    media->setDurationSeconds(187);
    auto playTo = [&](int second) {
        media->setCurrentSeconds(second);
        media->fireTick();
    };
    // Up to ten seconds before it is due the music plays on as it was.
    if (c.choice == SleepTimer::kAtSongEnd) {
        EXPECT_EQ(sleepEntry.title(), "定时关闭（播完这首）");
        playTo(176);
    } else {
        EXPECT_EQ(sleepEntry.title(), "定时关闭（还剩 " + std::to_string(c.choice) + " 分钟）");
        scheduler->advance(std::chrono::minutes(c.choice) - std::chrono::seconds(11));
        EXPECT_EQ(sleepEntry.title(), "定时关闭（还剩 1 分钟）");
    }
    EXPECT_DOUBLE_EQ(media->volume(), 0.8);
    if (c.cancelled) {
        ASSERT_TRUE(choose(SleepTimer::kCancel));
        EXPECT_EQ(sleepEntry.title(), "定时关闭");
        scheduler->advance(std::chrono::seconds(20));
        playTo(186);
        EXPECT_TRUE(controller->isPlaying());
        EXPECT_DOUBLE_EQ(media->volume(), 0.8);
        return;
    }
    // Then it fades, halfway at half the volume.
    if (c.choice == SleepTimer::kAtSongEnd)
        playTo(177);
    else
        scheduler->advance(std::chrono::seconds(1));
    EXPECT_TRUE(controller->sleepTimer().isFading());
    scheduler->advance(std::chrono::seconds(5));
    EXPECT_NEAR(media->volume(), 0.4, 0.05);
    EXPECT_TRUE(controller->isPlaying());
    if (c.listenerPlaysOn) {
        controller->PlayPause(nullptr);  // a pause the listener asked for
        controller->PlayPause(nullptr);  // and the music again
        scheduler->advance(std::chrono::seconds(10));
        EXPECT_TRUE(controller->isPlaying());
        EXPECT_DOUBLE_EQ(media->volume(), 0.8);
        EXPECT_FALSE(controller->sleepTimer().isArmed());
        return;
    }
    scheduler->advance(std::chrono::seconds(5));
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(media->isPlaying());
    // (Without ticks for minutes, the scripted songs are passed over as stalled ones.)
    if (c.choice == SleepTimer::kAtSongEnd) {
        EXPECT_EQ(song(), playing);
    }
    EXPECT_TRUE(window->isVisible());
    EXPECT_DOUBLE_EQ(media->volume(), 0.8) << "the next play is at the radio's volume";
    EXPECT_EQ(sleepEntry.title(), "定时关闭");
    EXPECT_FALSE(controller->sleepTimer().isArmed());
    controller->PlayPause(nullptr);
    EXPECT_TRUE(media->isPlaying());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, SleepTimerTest,
    ::testing::Values(SleepCase{"Minutes15", 15, false, false},
                      SleepCase{"Minutes90", 90, false, false},
                      SleepCase{"AtSongEnd", SleepTimer::kAtSongEnd, false, false},
                      SleepCase{"Cancelled", 30, true, false},
                      SleepCase{"AtSongEndCancelled", SleepTimer::kAtSongEnd, true, false},
                      SleepCase{"ListenerPlaysOn", 60, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// 最近播放 lists the songs heard before the one that plays, newest first and at most ten,
// each checked while liked; choosing one likes it or takes the like back, after a login when
// logged out.
TEST_F(ControllerTest, RecentSongsCanBeLikedFromTheMenu) {
    tk::Menu recent{"最近播放"};
    controller->setMenuEntries({.recentMenu = &recent});
    launch();
    ASSERT_EQ(recent.itemArray().size(), 1u);
    EXPECT_FALSE(recent.itemArray()[0]->isEnabled()) << "nothing heard yet";
    std::vector<SongPtr> heard;
    for (int i = 0; i < 12; ++i) {
        heard.insert(heard.begin(), song());
        controller->playNextAction(nullptr);
    }
    heard.resize(RecentSongs::kMaxSongs);
    EXPECT_EQ(controller->recentSongs(), heard);
    ASSERT_EQ(recent.itemArray().size(), heard.size());
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(recent.itemArray()[i]->title(),
                  textForm(heard[i]->title()) + " — " + textForm(heard[i]->artist()));
        EXPECT_EQ(recent.itemArray()[i]->state(), 0);
    }

    const SongPtr chosen = heard[2];
    const SongPtr playing = song();
    recent.itemArray()[2]->performAction();
    ASSERT_TRUE(controller->loginwindow() && controller->loginwindow()->isVisible());
    EXPECT_EQ(controller->loginsong(), chosen);
    confirm("right");
    EXPECT_TRUE(isLiked(chosen->like()));
    EXPECT_FALSE(isLiked(playing->like()));
    EXPECT_EQ(song(), playing);
    EXPECT_EQ(recent.itemArray()[2]->state(), 1);
    recent.itemArray()[2]->performAction();  // logged in now: the like is taken back
    EXPECT_FALSE(isLiked(chosen->like()));
    EXPECT_EQ(recent.itemArray()[2]->state(), 0);
    EXPECT_EQ(radio->reports, (std::vector<std::string>{"r", "u"}));
}

// The sheet says what the login is for, and once it has done that for a like, the band says
// which song was liked.
TEST_F(ControllerTest, TheSheetSaysWhatTheLoginIsForAndTheBandWhatWasDone) {
    launch();
    const struct {
        const char* name;
        std::function<void()> ask;
        const char* purpose;  // empty: no line
    } cases[] = {
        {"like", [&] { controller->rateSongAction(nullptr); }, "登录后即可喜欢这首歌"},
        {"ban", [&] { controller->byeSongAction(nullptr); }, "登录后即可不再播放这首歌"},
        {"red heart", [&] { controller->channelChange(controller->channels()->front()); },
         "登录后即可收听红心兆赫"},
        {"menu", [&] { controller->MenuLoginAction(nullptr); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.ask();
        ASSERT_TRUE(controller->loginwindow());
        EXPECT_EQ(controller->loginwindow()->YesButton()->title(), "登录");
        const tk::TextFieldPtr& line = controller->loginwindow()->PurposeHolder();
        EXPECT_EQ(line->isHidden(), std::string(c.purpose).empty());
        EXPECT_EQ(line->stringValue(), c.purpose);
        controller->loginwindow()->CancelButton()->performClick();
    }

    const SongPtr asked = song();
    controller->rateSongAction(nullptr);
    controller->playNextAction(nullptr);  // another song plays by the time of the login
    confirm("right");
    EXPECT_TRUE(isLiked(asked->like()));
    EXPECT_EQ(controller->channleSelector()->middleChannelHolder()->stringValue(),
              "已喜欢《" + textForm(asked->title()) + "》");
}

// Every ban is told in the band with 撤销 for a while, and its report waits: taken back by a
// click on the band, its button or Ctrl+Z, the song plays on from where it was and is never
// reported; left alone, the band goes and the ban is entered as before.
struct BanEnd {
    const char* name;
    enum class Way { BandClick, Button, UndoKey, TooLate, Quit } way;
    bool takenBack;
};

void PrintTo(const BanEnd& c, std::ostream* os) {
    *os << c.name;
}

class BanUndoTest : public ControllerTest, public ::testing::WithParamInterface<BanEnd> {};

TEST_P(BanUndoTest, ABanIsToldAndCanBeTakenBackForAWhile) {
    const BanEnd& c = GetParam();
    tk::MenuItem undoEntry{"撤销", "undoBanAction:"};
    controller->setMenuEntries({.menuUndoBan = &undoEntry});
    launch();
    logIn();
    EXPECT_FALSE(undoEntry.isEnabled());
    media->setDurationSeconds(187);
    media->setCurrentSeconds(42);
    media->fireTick();
    const SongPtr banned = song();
    media->clearEvents();
    controller->byeSongAction(nullptr);
    const SongPtr next = song();
    ASSERT_NE(next, banned);
    const UndoBandPtr& band = controller->banBand();
    EXPECT_FALSE(band->isHidden());
    EXPECT_EQ(band->label()->stringValue(), "不再播放《" + textForm(banned->title()) + "》");
    EXPECT_EQ(band->button()->title(), "撤销");
    EXPECT_TRUE(undoEntry.isEnabled());
    auto* app = tk::Application::sharedApplication();
    // Just before the while is over nothing has gone out yet.
    scheduler->advance(timing::kBanUndo - std::chrono::milliseconds(1));
    EXPECT_EQ(controller->player()->DoubanFMAPI().GetSongHistoryMarkString(), "");

    using Way = BanEnd::Way;
    switch (c.way) {
        case Way::BandClick:
            band->mouseUp(Event{});
            break;
        case Way::Button:
            band->button()->performClick();
            break;
        case Way::UndoKey:
            app->sendAction("undoBanAction:", nullptr);
            break;
        case Way::TooLate:
            scheduler->advance(std::chrono::milliseconds(1));
            app->sendAction("undoBanAction:", nullptr);
            band->mouseUp(Event{});
            break;
        case Way::Quit:
            controller->applicationWillTerminate();
            break;
    }
    if (c.way != Way::Quit) {
        EXPECT_FALSE(undoEntry.isEnabled());
        EXPECT_TRUE(band->isHidden());
    }
    const std::string history = controller->player()->DoubanFMAPI().GetSongHistoryMarkString();
    if (c.takenBack) {
        EXPECT_EQ(song(), banned);
        EXPECT_EQ(media->currentUrl(), textForm(banned->url()));
        bool sought = false;
        for (const auto& event : media->events())
            sought = sought || (event.call == ScriptedMediaPlayer::Call::Seek &&
                                event.time == MediaTimeMake(42000, 1000));
        EXPECT_TRUE(sought) << "plays on from where it was";
        EXPECT_EQ(history.find(":b"), std::string::npos) << history;
        // Later it is never reported either.
        scheduler->advance(timing::kBanUndo);
        EXPECT_EQ(controller->player()->DoubanFMAPI().GetSongHistoryMarkString().find(":b"),
                  std::string::npos);
    } else {
        EXPECT_EQ(song(), next);
        if (c.way == Way::TooLate)
            EXPECT_EQ(history, "|" + textForm(banned->sid()) + ":b");
        else
            EXPECT_TRUE(std::any_of(radio->requests.begin(), radio->requests.end(),
                                    [&](const auto& request) {
                                        return request.value("h").value_or("").find(
                                                   textForm(banned->sid()) + ":b") !=
                                               std::string::npos;
                                    }))
                << "the ban goes out at the end";
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, BanUndoTest,
                         ::testing::Values(BanEnd{"BandClick", BanEnd::Way::BandClick, true},
                                           BanEnd{"Button", BanEnd::Way::Button, true},
                                           BanEnd{"UndoKey", BanEnd::Way::UndoKey, true},
                                           BanEnd{"TooLate", BanEnd::Way::TooLate, false},
                                           BanEnd{"Quit", BanEnd::Way::Quit, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The red-heart channel left by an earlier run cannot play before a login: the radio starts
// on the first channel, and a login later plays the red-heart channel, unless the listener
// has chosen a channel meanwhile.
TEST_F(ControllerTest, ARememberedRedHeartChannelPlaysOnceALoginMakesItPossible) {
    for (const bool choosesFirst : {false, true}) {
        SCOPED_TRACE(choosesFirst ? "a channel chosen before the login" : "none chosen");
        TearDown();
        SetUp();
        const std::filesystem::path file =
            std::filesystem::path(::testing::TempDir()) /
            ("remembered-red-heart-" + std::to_string(::getpid()) + ".json");
        std::filesystem::remove(file);
        SettingsStore settings(file);
        settings.setChannelId("-3");
        controller->setMemory(&settings, nullptr, nullptr);
        launch();
        const ChannelListPtr channels = controller->channels();
        ASSERT_EQ(channels->size(), 3u);
        EXPECT_EQ(controller->player()->currentchannel(), (*channels)[1]);
        if (choosesFirst)
            controller->channelChange((*channels)[2]);
        logIn();
        EXPECT_EQ(controller->player()->currentchannel(), (*channels)[choosesFirst ? 2 : 0]);
        EXPECT_EQ(controller->loginwindow()->isVisible(), false);
        // What the next run plays: the red-heart channel all along, or the one chosen.
        SettingsStore next(file);
        next.load();
        EXPECT_EQ(next.values().channelId, choosesFirst ? "2" : "-3");
        controller->setMemory(nullptr, nullptr, nullptr);
        std::filesystem::remove(file);
    }
}

// When the service refuses the login itself, or it expires, the menu drops the account and
// the next like asks for a login and then likes; on the red-heart channel the radio goes on
// with the first channel, and the band says why.
TEST_F(ControllerTest, ALoginTheServiceRefusesAsksAgainAndLeavesTheRedHeartChannel) {
    tk::MenuItem account{"", ""}, logout{"退出登录", "logoutAction:"};
    // The controller is given bare pointers to these local items, which is why the entries are
    // emptied again at the end of the test.
    controller->setMenuEntries({.menuAccount = &account, .menuLogout = &logout});
    radio->songs["-3"] = {songsWithLengths({{7, Value(187)}, {8, Value(187)}})};
    launch();
    logIn();
    EXPECT_FALSE(account.isHidden());
    controller->channelChange((*controller->channels())[0]);
    ASSERT_EQ(textForm(song()->sid()), "7");
    const SongPtr liked = song();

    // The err text decides: "invalid_token" refuses the login itself and ends it, where a plain
    // refusal such as "no" leaves the user logged in.
    radio->reportAnswers = {R"({"r":1,"err":"invalid_token"})"};
    controller->rateSongAction(nullptr);
    EXPECT_FALSE(controller->player()->islogined());
    EXPECT_TRUE(account.isHidden());
    EXPECT_TRUE(logout.isHidden());
    EXPECT_EQ(controller->player()->currentchannel(), (*controller->channels())[1]);
    EXPECT_EQ(controller->channleSelector()->middleChannelHolder()->stringValue(), "未登录：A");
    ASSERT_TRUE(controller->loginwindow()->isVisible());
    EXPECT_EQ(controller->loginaction(), LoginPurpose::Like);
    // Kept although the channel has changed: the like belongs to song 7, not to what plays now.
    EXPECT_EQ(controller->loginsong(), liked);

    confirm("right");
    EXPECT_FALSE(controller->loginwindow()->isVisible());
    EXPECT_TRUE(isLiked(liked->like()));
    EXPECT_FALSE(account.isHidden());

    // Asked for while the service refuses the login, the red-heart channel offers the sheet.
    radio->songs["-3"] = {R"({"r":1,"err":"invalid_token"})", songsWithLengths({{8, Value(1)}})};
    // The first answer for -3 refuses the login, so the radio stays on "A" and the sheet opens
    // with this channel as its purpose; after the login the second answer brings song 8.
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
    // The order matters: each case starts from the volume the one before it left, so the 0.42 kept
    // after the NaN is the first case's value.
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

// The menu names the channel that plays and the volume; 静音 silences the radio until it is
// switched off again or the volume changes, by a key, the menu or the desktop's controls.
TEST_F(ControllerTest, TheMenuShowsTheChannelAndTheVolumeAndMutes) {
    tk::MenuItem channelEntry{"频道", ""}, volumeEntry{"音量", ""}, mute{"静音", "muteAction:"};
    controller->setMenuEntries(
        {.channelMenuItem = &channelEntry, .volumeMenuItem = &volumeEntry, .menuMute = &mute});
    launch();
    EXPECT_EQ(channelEntry.title(), "频道：A");
    EXPECT_EQ(volumeEntry.title(), "音量：100%");
    EXPECT_EQ(mute.state(), 0);
    controller->nextChannelAction(nullptr);
    EXPECT_EQ(channelEntry.title(), "频道：B");
    controller->volumeDownAction(nullptr);
    controller->volumeDownAction(nullptr);
    controller->volumeDownAction(nullptr);
    controller->volumeDownAction(nullptr);
    EXPECT_EQ(volumeEntry.title(), "音量：60%");

    const double half = 0.5;
    const struct {
        const char* name;
        std::function<void()> lift;
        double volume;
    } lifts[] = {
        {"静音 again", [&] { controller->muteAction(nullptr); }, 0.6},
        {"+", [&] { controller->volumeUpAction(nullptr); }, 0.7},
        {"−", [&] { controller->volumeDownAction(nullptr); }, 0.6},
        {"the desktop", [&] { controller->setVolumeAction(&half); }, 0.5},
    };
    for (const auto& c : lifts) {
        SCOPED_TRACE(c.name);
        const double before = controller->volume();
        controller->muteAction(nullptr);
        EXPECT_EQ(mute.state(), 1);
        EXPECT_EQ(media->volume(), 0.0);
        EXPECT_EQ(volumeEntry.title(), "音量：静音");
        EXPECT_DOUBLE_EQ(controller->volume(), before) << "the volume itself stays";
        // A song change keeps the silence.
        controller->playNextAction(nullptr);
        EXPECT_EQ(media->volume(), 0.0);
        c.lift();
        EXPECT_EQ(mute.state(), 0);
        EXPECT_DOUBLE_EQ(media->volume(), c.volume);
        EXPECT_EQ(volumeEntry.title(),
                  "音量：" + std::to_string(std::lround(c.volume * 100)) + "%");
    }
}

}  // namespace
}  // namespace lumo
