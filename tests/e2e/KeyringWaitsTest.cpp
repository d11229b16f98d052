// The whole client against Secret Services that keep it waiting, on a private session bus:
// one that never answers, and one whose collection is locked and whose unlock prompt is
// dismissed or left up. Nothing the listener does waits for the keyring.

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "app/LoginKeeper.hpp"
#include "foundation/Timings.hpp"
#include "tests/support/CaseName.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/RunUntil.hpp"
#include "tests/support/RunningClient.hpp"
#include "tests/support/SessionEnvironment.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/WaitLoop.hpp"

namespace lumo {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

test::SessionEnvironment* const session = test::SessionEnvironment::add({});

class KeyringWaits : public test::RunningClient {
  protected:
    void startStandIn(const std::vector<std::string>& command) {
        ASSERT_TRUE(
            keyring.start(command, ChildProcess::Output::Stdout, session->session().environment()));
        std::string line;
        ASSERT_EQ(keyring.readLine(line, 20s), ChildProcess::Read::Line);
        ASSERT_EQ(line, "ready");
    }
    void TearDown() override {
        RunningClient::TearDown();
        keyring.stop(5s);
    }

    // The calls the stand-in took since the last look: it prints the name of each.
    std::vector<std::string> callsTaken() {
        std::vector<std::string> calls;
        std::string line;
        while (keyring.readLine(line, 200ms) == ChildProcess::Read::Line)
            calls.push_back(line);
        return calls;
    }
    int peopleRequests(std::size_t from) { return count(requests(from), "/j/app/radio/people"); }

    ChildProcess keyring;
};

// With 记住登录 on, the radio starts and plays while the keyring has not answered: the first
// requests go at once, logged out, and the listener's actions are served meanwhile.
TEST_F(KeyringWaits, TheStartAndTheWindowDoNotWaitForASilentKeyring) {
    ASSERT_NO_FATAL_FAILURE(startStandIn({LUMO_SILENT_SECRET_SERVICE}));
    writeSettings(R"({"rememberLogin": true})");
    launch(false);
    ASSERT_TRUE(controller->player()) << "the start waited for the keyring";
    EXPECT_TRUE(memory->loginKeeper().busy()) << "the keyring answered after all";
    EXPECT_GE(peopleRequests(0), 1);
    EXPECT_FALSE(player().islogined());
    EXPECT_EQ(menuItem("rememberLoginAction:").state(), 1);
    const double before = media->volume();
    choose("volumeDownAction:");
    EXPECT_LT(media->volume(), before) << "the volume waited for the keyring";
    choose("rememberLoginAction:");
    EXPECT_EQ(menuItem("rememberLoginAction:").state(), 0) << "the switch waited for the keyring";
    ASSERT_TRUE(
        test::runUntil([&] { return !memory->loginKeeper().busy(); }, timing::kKeyringCall * 4))
        << "the keyring calls outlasted their bound";
    EXPECT_FALSE(player().islogined());
}

// The program itself, asked to end (TERM) while the start's question for the kept login
// waits on a keyring that never answers, ends within the keyring call's bound.
TEST_F(KeyringWaits, TheProgramEndsWhileAKeyringCallWaits) {
    ASSERT_NO_FATAL_FAILURE(startStandIn({LUMO_SILENT_SECRET_SERVICE}));
    writeSettings(R"({"rememberLogin": true})");
    ChildProcess lumo;
    ASSERT_TRUE(lumo.start({test::lumoBinary(), "--service", baseAddress},
                           ChildProcess::Output::Stdout, {{"QT_QPA_PLATFORM", "offscreen"}}));
    std::string call;
    ASSERT_EQ(keyring.readLine(call, 20s), ChildProcess::Read::Line) << "the keyring was not asked";
    EXPECT_EQ(lumo.stop(timing::kKeyringCall), 0) << "the end waited for the keyring";
}

// A keyring whose collection stays locked: the store after a login fails once, whether the
// user dismisses the unlock prompt or leaves it up past the bound (it is then dismissed for
// them). 记住登录 turns off and the band says why; the window goes on meanwhile, and no
// request after asks the keyring again.
struct LockedCase {
    const char* name;
    const char* prompt;  // the stand-in's mode
    const char* told;    // the band's line
    bool dismissedForTheUser;
};

void PrintTo(const LockedCase& c, std::ostream* os) {
    *os << c.name;
}

class LockedKeyring : public KeyringWaits, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(LockedKeyring, TurnsRememberLoginOffOnceAndSaysWhy) {
    const LockedCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startStandIn({LUMO_LOCKED_SECRET_SERVICE, c.prompt}));
    launch();
    tk::MenuItem& entry = menuItem("rememberLoginAction:");
    ASSERT_TRUE(entry.isEnabled());
    choose("rememberLoginAction:");
    ASSERT_EQ(entry.state(), 1);
    callsTaken();
    logIn();
    EXPECT_TRUE(memory->loginKeeper().busy()) << "the login waited for the keyring";
    const double before = media->volume();
    choose("volumeDownAction:");
    EXPECT_LT(media->volume(), before) << "the volume waited for the keyring";

    ASSERT_TRUE(
        test::runUntil([&] { return !memory->loginKeeper().busy(); }, timing::kKeyringCall * 4))
        << "the keyring calls outlasted their bound";
    EXPECT_EQ(entry.state(), 0);
    EXPECT_TRUE(entry.isEnabled()) << "the keyring is there: the user may try again";
    EXPECT_EQ(controller->channleSelector()->middleChannelHolder()->stringValue(), c.told);
    EXPECT_FALSE(
        nlohmann::json::parse(test::fileText(test::settingsFile())).value("rememberLogin", true));
    EXPECT_TRUE(player().islogined()) << "this run keeps its login";
    const std::vector<std::string> calls = callsTaken();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Unlock"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Dismiss"), c.dismissedForTheUser ? 1 : 0);

    // Songs and their requests follow; none asks the keyring again.
    for (int i = 0; i < 3; ++i)
        choose("playNextAction:");
    controller->rateSongAction(nullptr);
    settleKeyring();
    EXPECT_TRUE(callsTaken().empty()) << "the keyring was asked again";
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, LockedKeyring,
    ::testing::Values(LockedCase{"PromptDismissed", "dismiss", "未记住：密钥环锁定", false},
                      LockedCase{"PromptLeftUp", "hold", "未记住：密钥环超时", true}),
    test::NamedCase());

// The switch is served at once also while a request the listener asked for waits.
TEST_F(KeyringWaits, TheSwitchIsNotHeldByAWait) {
    ASSERT_NO_FATAL_FAILURE(startStandIn({LUMO_LOCKED_SECRET_SERVICE, "dismiss"}));
    launch();
    tk::MenuItem& entry = menuItem("rememberLoginAction:");
    ASSERT_EQ(entry.state(), 0);
    auto reply =
        service.client()->Post("/_demo/fault", "mode=hold", "application/x-www-form-urlencoded");
    ASSERT_TRUE(reply && reply->status == 200);
    std::optional<int> stateDuring;
    bool stillWaiting = false;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!tk::WaitLoop::shared().isWaiting() || stateDuring)
            return;
        tk::Application::sharedApplication()->sendAction("rememberLoginAction:", nullptr);
        stateDuring = entry.state();
        stillWaiting = tk::WaitLoop::shared().isWaiting();
        service.client()->Post("/_demo/fault", "mode=none", "application/x-www-form-urlencoded");
        service.client()->Post("/_demo/release", "", "application/x-www-form-urlencoded");
    });
    probe.start();
    choose("nextChannelAction:");
    probe.stop();
    ASSERT_TRUE(stateDuring) << "no wait came";
    EXPECT_EQ(*stateDuring, 1) << "the switch waited for the request";
    EXPECT_TRUE(stillWaiting);
    EXPECT_EQ(entry.state(), 1) << "served once, not again after the wait";
}

}  // namespace
}  // namespace lumo
