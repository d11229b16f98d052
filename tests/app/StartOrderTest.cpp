// The controller's start in its order: the requests go out before the window is built, and
// what plays, and what stays remembered, is what a start that asked afterwards would give.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AppDelegate.hpp"
#include "app/SettingsStore.hpp"
#include "foundation/TextForm.hpp"
#include "tests/support/ControllerRig.hpp"

namespace lumo {
namespace {

// Each request as "channels" or "songs <channel>".
std::vector<std::string> named(const std::vector<test::FakeRadioTransport::Request>& requests) {
    std::vector<std::string> names;
    for (const auto& r : requests)
        names.push_back(r.path == test::FakeRadioTransport::kChannelsPath
                            ? std::string("channels")
                            : "songs " + r.value("channel").value_or("?"));
    return names;
}

struct StartCase {
    const char* name;
    std::optional<std::string> remembered;  // the channel the settings name
    bool rememberLogin;
    std::vector<std::string> beforeWindow;  // the requests sent before the window is built
    std::vector<std::string> all;           // every request once the first song plays
    const char* plays;                      // the channel that plays
    const char* title;                      // its first song
    const char* rememberedAfter;            // the channel the settings name then
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class StartOrder : public ::testing::TestWithParam<StartCase> {
  protected:
    void SetUp() override {
        radio->channels =
            R"({"channels":[{"name":"A","channel_id":1},{"name":"B","channel_id":"2"}]})";
        radio->freshSongsPerList = 3;
        rig.make();
        std::filesystem::remove(file);
    }
    void TearDown() override {
        controller->setMemory(nullptr, nullptr, nullptr);
        rig.drop();
    }

    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / "start-order-settings.json";
    test::ControllerRig rig;
    std::shared_ptr<test::FakeRadioTransport>& radio = rig.radio;
    std::shared_ptr<ScriptedMediaPlayer>& media = rig.media;
    std::unique_ptr<AppDelegate>& controller = rig.controller;
};

TEST_P(StartOrder, TheRequestsGoBeforeTheWindowAndTheStartPlaysAsBefore) {
    const StartCase& c = GetParam();
    SettingsStore settings(file);
    if (c.remembered)
        settings.setChannelId(*c.remembered);
    settings.setRememberLogin(c.rememberLogin);
    controller->setMemory(&settings, nullptr, nullptr);

    controller->sendStartRequests();
    EXPECT_FALSE(controller->channleSelector()) << "the window is not built yet";
    EXPECT_EQ(named(radio->requests), c.beforeWindow);

    controller->applicationDidFinishLaunching();
    ASSERT_TRUE(controller->player());
    EXPECT_EQ(named(radio->requests), c.all);
    EXPECT_EQ(textForm(controller->player()->currentchannel()->name()), c.plays);
    EXPECT_EQ(controller->songTitle()->stringValue(), c.title);
    EXPECT_EQ(media->replacedUrls().size(), 1u);
    // Its answers in before the launch, the first song's audio is asked for before the window
    // is built, and then played as the first item.
    ASSERT_GE(media->events().size(), 2u);
    const bool namedAhead = media->events()[0].call == ScriptedMediaPlayer::Call::SetNext;
    EXPECT_EQ(namedAhead, !c.beforeWindow.empty());
    if (namedAhead) {
        EXPECT_EQ(media->events()[0].url, media->replacedUrls().front());
        EXPECT_EQ(media->events()[1].call, ScriptedMediaPlayer::Call::ReplaceItem);
    }
    EXPECT_EQ(settings.values().channelId, c.rememberedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartOrder,
    ::testing::Values(
        StartCase{"FirstStart",
                  std::nullopt,
                  false,
                  {"channels", "songs 1"},
                  {"channels", "songs 1"},
                  "A",
                  "Song 1",
                  "1"},
        StartCase{"RememberedChannel",
                  "2",
                  false,
                  {"channels", "songs 2"},
                  {"channels", "songs 2"},
                  "B",
                  "Song 1",
                  "2"},
        // Its songs are thrown away: the first listed channel's play.
        StartCase{"RememberedChannelNoLongerListed",
                  "9",
                  false,
                  {"channels", "songs 9"},
                  {"channels", "songs 9", "songs 1"},
                  "A",
                  "Song 4",
                  "1"},
        // The red-heart channel waits for a login and stays the one remembered.
        StartCase{"RedHeartWhileLoggedOut",
                  "-3",
                  false,
                  {"channels", "songs 1"},
                  {"channels", "songs 1"},
                  "A",
                  "Song 1",
                  "-3"},
        // A kept login is not waited for: the keyring's answer is taken up when it comes.
        StartCase{"KeptLogin",
                  "2",
                  true,
                  {"channels", "songs 2"},
                  {"channels", "songs 2"},
                  "B",
                  "Song 1",
                  "2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo
