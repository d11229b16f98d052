// The keyring against a Secret Service that takes every call and never answers, on a
// private session bus: each call returns at once, its answer comes within its bound and says
// why, and a quit gives it up at once, so that nothing waits for the keyring.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/KeyringStore.hpp"
#include "app/LoginKeeper.hpp"
#include "foundation/Timings.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/DesktopSession.hpp"
#include "tests/support/RunUntil.hpp"

namespace {

using lumo::KeyringStore;
using lumo::test::ChildProcess;
using Trouble = KeyringStore::Trouble;

struct OperationCase {
    const char* name;
    // Starts the operation; its outcome goes to `done`.
    std::function<void(KeyringStore&, KeyringStore::Done)> start;
};

class SilentKeyringBase : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(session.startBus());
        ASSERT_TRUE(silent.start({LUMO_SILENT_SECRET_SERVICE}, ChildProcess::Output::Stdout,
                                 session.environment()));
        std::string line;
        ASSERT_EQ(silent.readLine(line, std::chrono::seconds(20)), ChildProcess::Read::Line);
        ASSERT_EQ(line, "ready");
        // GLib's session bus is the one of the first call in this process.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), 1);
    }
    void TearDown() override { silent.stop(std::chrono::seconds(5)); }

    lumo::test::DesktopSession session;
    ChildProcess silent;
};

class SilentKeyring : public SilentKeyringBase,
                      public ::testing::WithParamInterface<OperationCase> {};

TEST_P(SilentKeyring, AnswersLaterWithinItsBoundAndSaysWhy) {
    KeyringStore store("http://radio.test");
    std::optional<KeyringStore::Outcome> outcome;
    GetParam().start(store, [&](const KeyringStore::Outcome& came) { outcome = came; });
    EXPECT_FALSE(outcome) << "the call waited for its answer";
    EXPECT_EQ(store.underWay(), 1);
    // Well past the bound, and well short of what libsecret's own time-outs would take.
    ASSERT_TRUE(
        lumo::test::runUntil([&] { return outcome.has_value(); }, lumo::timing::kKeyringCall * 3))
        << "the operation outlasted its bound";
    EXPECT_EQ(outcome->trouble, Trouble::noAnswer);
    EXPECT_FALSE(outcome->error.empty());
    EXPECT_EQ(store.underWay(), 0);
}

// A quit during the operation ends it at once, long before its bound; a store that goes
// with a call under way gives it up and hears nothing more of it.
TEST_P(SilentKeyring, IsGivenUpByAQuit) {
    KeyringStore store("http://radio.test");
    std::optional<KeyringStore::Outcome> outcome;
    GetParam().start(store, [&](const KeyringStore::Outcome& came) { outcome = came; });
    store.giveUp();
    ASSERT_TRUE(
        lumo::test::runUntil([&] { return outcome.has_value(); }, lumo::timing::kKeyringCall / 2))
        << "the quit did not end the operation";
    EXPECT_EQ(outcome->trouble, Trouble::givenUp);

    bool heard = false;
    {
        KeyringStore going("http://radio.test");
        GetParam().start(going, [&](const KeyringStore::Outcome&) { heard = true; });
    }
    EXPECT_FALSE(lumo::test::runUntil([&] { return heard; }, lumo::timing::kKeyringCall * 2))
        << "an answer came for a store that had gone";
}

// The calls the stand-in has dropped since the last look: it prints one line for each.
int droppedCalls(ChildProcess& silent) {
    int calls = 0;
    std::string line;
    while (silent.readLine(line, std::chrono::milliseconds(300)) == ChildProcess::Read::Line)
        ++calls;
    return calls;
}

// A keyring that would not keep a login is asked once for it, not after every request: the
// switch turns off and says why, and only the user turning it on again asks once more.
TEST_F(SilentKeyringBase, ARefusedStoreIsTriedOncePerLogin) {
    lumo::LoginKeeper keeper(std::make_unique<KeyringStore>("http://radio.test"),
                             [](const std::string&) {});
    std::vector<std::string> told;
    keeper.onStoreFailed = [&](const std::string& why) { told.push_back(why); };
    keeper.open(true);
    ASSERT_TRUE(keeper.switchedOn());
    ASSERT_TRUE(lumo::test::runUntil([&] { return !keeper.busy(); }));
    droppedCalls(silent);
    auto login = std::make_shared<lumo::CUserInfo>();
    login->setIslogin(true);
    keeper.follow(login);
    EXPECT_TRUE(keeper.busy());
    ASSERT_TRUE(lumo::test::runUntil([&] { return !keeper.busy(); }));
    EXPECT_GT(droppedCalls(silent), 0) << "the store was asked";
    EXPECT_FALSE(keeper.switchedOn());
    EXPECT_EQ(told,
              std::vector<std::string>{lumo::LoginKeeper::storeFailedText(Trouble::noAnswer)});
    for (int request = 0; request < 3; ++request)
        keeper.follow(login);
    auto again = std::make_shared<lumo::CUserInfo>();
    again->setIslogin(true);
    keeper.follow(again);
    EXPECT_FALSE(keeper.busy());
    EXPECT_EQ(droppedCalls(silent), 0) << "asked again while switched off";

    keeper.setSwitchedOn(true, again);
    ASSERT_TRUE(lumo::test::runUntil([&] { return !keeper.busy(); }));
    EXPECT_GT(droppedCalls(silent), 0) << "switched on by the user: asked once more";
    EXPECT_EQ(told.size(), 2u);
}

// A store into a collection that stays locked comes to what the user did with the unlock
// prompt, and within the bound even when libsecret cannot take the prompt's end and never
// gives the call back.
struct LockedCase {
    const char* name;
    const char* prompt;  // the stand-in's mode
    Trouble trouble;
};

class LockedKeyring : public ::testing::TestWithParam<LockedCase> {};

TEST_P(LockedKeyring, AStoreEndsWithinItsBoundAndSaysWhy) {
    lumo::test::DesktopSession session;
    ChildProcess locked;
    ASSERT_TRUE(session.startBus());
    ASSERT_TRUE(locked.start({LUMO_LOCKED_SECRET_SERVICE, GetParam().prompt},
                             ChildProcess::Output::Stdout, session.environment()));
    std::string line;
    ASSERT_EQ(locked.readLine(line, std::chrono::seconds(20)), ChildProcess::Read::Line);
    ASSERT_EQ(line, "ready");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), 1);
    KeyringStore store("http://radio.test");
    std::optional<KeyringStore::Outcome> outcome;
    store.store("kept", [&](const KeyringStore::Outcome& came) { outcome = came; });
    ASSERT_TRUE(
        lumo::test::runUntil([&] { return outcome.has_value(); }, lumo::timing::kKeyringCall * 3));
    EXPECT_EQ(outcome->trouble, GetParam().trouble);
    EXPECT_EQ(store.underWay(), 0);
    locked.stop(std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(Prompts, LockedKeyring,
                         ::testing::Values(LockedCase{"Dismissed", "dismiss", Trouble::locked},
                                           LockedCase{"LeftUp", "hold", Trouble::noAnswer},
                                           LockedCase{"EndedWithAResultOfTheWrongType", "garble",
                                                      Trouble::noAnswer}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Operations, SilentKeyring,
    ::testing::Values(
        OperationCase{"Lookup",
                      [](KeyringStore& s, KeyringStore::Done done) {
                          s.lookup([done](const KeyringStore::Outcome& outcome,
                                          const std::optional<std::string>&) { done(outcome); });
                      }},
        OperationCase{"Store",
                      [](KeyringStore& s, KeyringStore::Done done) { s.store("kept", done); }},
        OperationCase{"Clear", [](KeyringStore& s, KeyringStore::Done done) { s.clear(done); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
