// The whole client against Secret Services that keep it waiting, on a private session bus:
// one that never answers, and one whose collection is locked and whose unlock prompt is
// dismissed or left up. Nothing the listener does waits for the keyring.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/LoginKeeper.hpp"
#include "foundation/Timings.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/RunUntil.hpp"
#include "tests/support/RunningClient.hpp"
#include "tests/support/SessionEnvironment.hpp"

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

}  // namespace
}  // namespace lumo
