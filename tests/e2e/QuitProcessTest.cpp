// A quit is never kept waiting on the network: the lumo program, run as a real process on a
// private session bus against the demo service, is asked to quit while the service holds a
// request that carries the history. Whichever way the quit comes (Ctrl+C, a kill, the end
// of a session, the desktop's Quit), the process ends with status 0 within 3 s, and the
// history it still held went out to the service on the way.

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.hpp"
#include "tests/support/DemoServiceProcess.hpp"
#include "tests/support/DesktopSession.hpp"
#include "tests/support/RunUntil.hpp"

namespace {

using namespace std::chrono_literals;
using lumo::test::ChildProcess;
using lumo::test::runUntil;
using Clock = std::chrono::steady_clock;

const QString kBusName = QStringLiteral("org.mpris.MediaPlayer2.lumo");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// The longest a quit may take, the farewell's history included.
constexpr auto kQuitWithin = 3s;

struct QuitCase {
    const char* name;
    int signal;  // 0: the desktop's Quit
};

class QuitProcess : public ::testing::TestWithParam<QuitCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bus.startBus()) << bus.error();
        ASSERT_TRUE(service.start()) << service.error();
        desktop = bus.connect("desktop");
        ASSERT_TRUE(desktop.isConnected());
    }
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("desktop")); }

    void fault(const std::string& mode) {
        auto reply = service.client()->Post("/_demo/fault", "mode=" + mode,
                                            "application/x-www-form-urlencoded");
        ASSERT_TRUE(reply && reply->status == 200) << mode;
    }
    int held() {
        auto reply = service.client()->Get("/_demo/held");
        return reply && reply->status == 200 ? nlohmann::json::parse(reply->body).value("held", -1)
                                             : -1;
    }

    // The desktop's request, sent without waiting for its answer: the radio may be waiting
    // for the service when it comes.
    void tell(const QString& interface, const QString& method) {
        QDBusMessage call = QDBusMessage::createMethodCall(kBusName, kPath, interface, method);
        call.setAutoStartService(false);
        desktop.send(call);
    }
    QString playbackStatus() {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kBusName, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << kPlayer << QStringLiteral("PlaybackStatus");
        const QDBusMessage reply = desktop.call(get, QDBus::Block, 1000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant().toString();
    }

    lumo::test::DesktopSession bus;
    lumo::test::DemoServiceProcess service;
    QDBusConnection desktop{QStringLiteral("unset")};
};

std::string coreLimitOf(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);)
        if (line.rfind("Max core file size", 0) == 0)
            return line;
    return {};
}

TEST_P(QuitProcess, DuringAHeldRequestEndsAtOnceAndTheHistoryGoesOut) {
    const QuitCase& c = GetParam();
    const std::string address = bus.busAddress();
    ChildProcess lumo;
    ASSERT_TRUE(
        lumo.start({LUMO_BINARY, "--service", "http://127.0.0.1:" + std::to_string(service.port())},
                   ChildProcess::Output::Stdout, {{"DBUS_SESSION_BUS_ADDRESS", address.c_str()}}));
    ASSERT_TRUE(runUntil([&] { return playbackStatus() == "Playing"; }, 30s))
        << "the radio did not start playing";
    // Nor does the process leave a core file if it crashes.
    EXPECT_EQ(coreLimitOf(lumo.pid()).find_first_of("123456789"), std::string::npos)
        << coreLimitOf(lumo.pid());

    // Songs passed over go into the history; the request that refills the playlist carries
    // it, and the service holds that request, which nothing waits for.
    fault("hold");
    ASSERT_TRUE(runUntil(
        [&] {
            if (held() > 0)
                return true;
            tell(kPlayer, QStringLiteral("Next"));
            return false;
        },
        30s))
        << "no request reached the service";

    const auto asked = Clock::now();
    if (c.signal)
        ::kill(lumo.pid(), c.signal);
    else
        tell(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit"));
    const int status = lumo.wait(10s);
    const auto took = Clock::now() - asked;
    EXPECT_EQ(status, 0);
    EXPECT_LT(took, kQuitWithin)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

    // The held request was given up, and the history it carried went out once more, alone.
    EXPECT_EQ(held(), 2);
    auto released =
        service.client()->Post("/_demo/release", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(released && released->status == 200);
    std::vector<std::string> histories;
    ASSERT_TRUE(runUntil(
        [&] {
            histories.clear();
            for (const auto& line : service.logLines())
                if (line.value("path", "") == "/j/app/radio/people")
                    histories.push_back(line["form"].value("h", ""));
            if (histories.size() < 2)
                return false;
            // The refill that was given up carried the history; the farewell carries it
            // again, with the songs passed over since, if any.
            const std::string& a = histories[histories.size() - 1];
            const std::string& b = histories[histories.size() - 2];
            const std::string& shorter = a.size() < b.size() ? a : b;
            const std::string& longer = a.size() < b.size() ? b : a;
            return !shorter.empty() && longer.rfind(shorter, 0) == 0;
        },
        10s));
    EXPECT_NE(histories.back().find(":s"), std::string::npos) << histories.back();
}

INSTANTIATE_TEST_SUITE_P(Sources, QuitProcess,
                         ::testing::Values(QuitCase{"ControlC", SIGINT}, QuitCase{"Kill", SIGTERM},
                                           QuitCase{"SessionEnds", SIGHUP},
                                           QuitCase{"DesktopQuit", 0}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
