// The keyring against a Secret Service that takes every call and never answers, on a
// private session bus: each operation gives up within its bound and says why, so that
// nothing that waits for it waits longer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/KeyringStore.hpp"
#include "app/LoginKeeper.hpp"
#include "foundation/BlockingWait.hpp"
#include "foundation/Timings.hpp"
#include "tests/support/ChildProcess.hpp"
#include "tests/support/DesktopSession.hpp"

namespace {

using lumo::KeyringStore;
using lumo::test::ChildProcess;

struct OperationCase {
    const char* name;
    std::function<bool(KeyringStore&)> run;  // true when it succeeded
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

TEST_P(SilentKeyring, GivesUpWithinItsBoundAndSaysWhy) {
    KeyringStore store("http://radio.test");
    auto done = std::async(std::launch::async, [&] { return GetParam().run(store); });
    // Well past the bound, and well short of what the calls one after another would take
    // without it.
    ASSERT_EQ(done.wait_for(lumo::timing::kKeyringCall * 3), std::future_status::ready)
        << "the operation outlasted its bound";
    EXPECT_FALSE(done.get());
    EXPECT_FALSE(store.lastError().empty());
}

// A waiter that ends the program as soon as a call waits: stopBlocking gives the call up.
class QuittingWaiter : public lumo::BlockingWaiter {
  public:
    void waitUntil(const std::function<bool()>& finished) override {
        lumo::stopBlocking();
        std::unique_lock lock(mutex_);
        woken_.wait(lock, [&] { return finished(); });
    }
    void wake() override {
        std::lock_guard lock(mutex_);
        woken_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable woken_;
};

// A quit during the operation ends it at once, long before its bound.
TEST_P(SilentKeyring, IsGivenUpByAQuit) {
    KeyringStore store("http://radio.test");
    QuittingWaiter waiter;
    lumo::setBlockingWaiter(&waiter);
    auto done = std::async(std::launch::async, [&] {
        bool succeeded = true;
        // The waiter serves this thread: the call runs on one of its own, as the program's.
        lumo::setBlockingWaiter(&waiter);
        lumo::runBlocking([&] { succeeded = GetParam().run(store); });
        return succeeded;
    });
    ASSERT_EQ(done.wait_for(lumo::timing::kKeyringCall / 2), std::future_status::ready)
        << "the quit did not end the operation";
    EXPECT_FALSE(done.get());
    lumo::allowBlocking();
    lumo::allowBackgroundCalls();
    lumo::setBlockingWaiter(nullptr);
}

// The calls the stand-in has dropped since the last look: it prints one line for each.
int droppedCalls(ChildProcess& silent) {
    int calls = 0;
    std::string line;
    while (silent.readLine(line, std::chrono::milliseconds(300)) == ChildProcess::Read::Line)
        ++calls;
    return calls;
}

// A keyring that would not keep a login is asked once for it, not after every request; a
// new login is asked for again.
TEST_F(SilentKeyringBase, ARefusedStoreIsTriedOncePerLogin) {
    lumo::LoginKeeper keeper(std::make_unique<KeyringStore>("http://radio.test"),
                             [](const std::string&) {});
    keeper.open(true);
    ASSERT_TRUE(keeper.switchedOn());
    droppedCalls(silent);
    auto login = std::make_shared<lumo::CUserInfo>();
    login->setIslogin(true);
    keeper.follow(login);
    EXPECT_GT(droppedCalls(silent), 0) << "the store was asked";
    keeper.follow(login);
    keeper.follow(login);
    EXPECT_EQ(droppedCalls(silent), 0) << "asked again for the same login";
    auto again = std::make_shared<lumo::CUserInfo>();
    again->setIslogin(true);
    keeper.follow(again);
    EXPECT_GT(droppedCalls(silent), 0) << "a new login is asked for";
}

INSTANTIATE_TEST_SUITE_P(
    Operations, SilentKeyring,
    ::testing::Values(OperationCase{"Lookup",
                                    [](KeyringStore& s) { return s.lookup().has_value(); }},
                      OperationCase{"Store", [](KeyringStore& s) { return s.store("kept"); }},
                      OperationCase{"Clear", [](KeyringStore& s) { return s.clear(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
