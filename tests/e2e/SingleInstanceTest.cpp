// One radio per desktop session: a second lumo on the same session bus brings the first to
// the front and ends; without a bus, beside a first that does not answer, or beside another
// program holding the name, each lumo runs on its own. The lumo program runs as a real
// process on a private session bus.

#include "app/SingleInstance.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "app/MprisService.hpp"
#include "tests/support/DesktopSession.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/Window.hpp"

namespace {

using lumo::MprisService;
using lumo::OtherInstance;

constexpr int kDeadlineMs = 20'000;

using lumo::test::DesktopSession;

// A radio service that only notes that a client came: a loopback port whose connections
// the test accepts and closes unanswered.
class Doorbell {
  public:
    Doorbell() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
    }
    ~Doorbell() {
        if (fd_ >= 0)
            close(fd_);
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    // Waits up to `ms` for a client; true when one came.
    bool rang(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return false;
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0)
            return false;
        close(client);
        return true;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

QString lumoBinary() {
    if (const char* dir = std::getenv("LUMO_BINARY_DIR"))
        return QString::fromUtf8(dir) + "/app/lumo";
    return QStringLiteral(LUMO_BINARY);
}

// Starts lumo with a session bus address (null: none set) on the given service; its error
// output goes to the test's unless kept for the test to read.
void startLumo(QProcess& process, const QString* busAddress, const QString& service,
               bool keepErrors = false) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    if (busAddress)
        env.insert("DBUS_SESSION_BUS_ADDRESS", *busAddress);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(keepErrors ? QProcess::SeparateChannels
                                             : QProcess::ForwardedErrorChannel);
    process.start(lumoBinary(), {"--service", service});
    process.waitForStarted(kDeadlineMs);
}

// The lines of the process's error output that are its own ("lumo: ..."), read until one
// has come or the deadline passed.
QStringList ownErrorLines(QProcess& process) {
    QStringList own;
    QElapsedTimer clock;
    clock.start();
    process.setReadChannel(QProcess::StandardError);
    while (own.isEmpty() && clock.elapsed() < kDeadlineMs && process.state() == QProcess::Running) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line.startsWith("lumo: "))
                own << line;
        }
    }
    return own;
}

// Runs the event loop (this process may answer on the bus) until the process has ended.
bool ended(QProcess& process) {
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning) {
        if (clock.elapsed() > kDeadlineMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kDeadlineMs))
        process.kill();
    process.waitForFinished(kDeadlineMs);
}

QStringList lumoNames(const QDBusConnection& bus) {
    QStringList names = bus.interface()->registeredServiceNames().value();
    return names.filter(MprisService::kBusName);
}

class SingleInstance : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bus.startBus()) << bus.error();
        observer = bus.connect("observer");
        ASSERT_TRUE(observer.isConnected());
    }
    // Named connections outlive the test's bus unless ended.
    void TearDown() override {
        for (const char* name : {"observer", "first"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    }

    DesktopSession bus;
    QDBusConnection observer{QStringLiteral("unset")};
};

TEST_F(SingleInstance, TheFirstTakesTheNameItsDesktopControlsThenKeep) {
    QDBusConnection first = bus.connect("first");
    EXPECT_EQ(lumo::handOverToRunningInstance(first), OtherInstance::None);
    EXPECT_EQ(lumo::handOverToRunningInstance(first), OtherInstance::None)
        << "holding the name already";
    MprisService controls({});
    ASSERT_TRUE(controls.registerOn(first));
    EXPECT_EQ(controls.busName(), MprisService::kBusName);
    EXPECT_EQ(lumoNames(observer), QStringList{MprisService::kBusName});

    EXPECT_EQ(lumo::handOverToRunningInstance(QDBusConnection(QStringLiteral("no-such-bus"))),
              OtherInstance::None);
}

TEST_F(SingleInstance, ASecondLumoAsksTheFirstToComeForwardAndEnds) {
    QDBusConnection first = bus.connect("first");
    ASSERT_EQ(lumo::handOverToRunningInstance(first), OtherInstance::None);
    int raised = 0;
    MprisService controls(lumo::MprisControls{{}, {}, [&] { ++raised; }, {}, {}, {}, {}});
    ASSERT_TRUE(controls.registerOn(first));

    Doorbell service;
    QProcess second;
    const QString address = QString::fromStdString(bus.busAddress());
    startLumo(second, &address, service.address(), true);
    ASSERT_TRUE(ended(second));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(raised, 1);
    // It says what it did, in one line of its own.
    const QStringList said = QString::fromUtf8(second.readAllStandardError()).split('\n');
    EXPECT_EQ(said.filter(QRegularExpression("^lumo: ")),
              QStringList{"lumo: brought the lumo already running to the front"});
    EXPECT_FALSE(service.rang(0)) << "the second one played nothing";
    EXPECT_EQ(lumoNames(observer), QStringList{MprisService::kBusName});
}

TEST_F(SingleInstance, OfTwoRealLumosTheFirstPlaysOn) {
    Doorbell service;
    QProcess first, second;
    const QString address = QString::fromStdString(bus.busAddress());
    startLumo(first, &address, service.address());
    // The first asks the service for its channels once it holds the name; it is then
    // refused and waits, window up.
    ASSERT_TRUE(service.rang(kDeadlineMs));
    startLumo(second, &address, service.address());
    ASSERT_TRUE(ended(second));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_FALSE(service.rang(0));
    const QDBusReply<uint> owner = observer.interface()->servicePid(MprisService::kBusName);
    ASSERT_TRUE(owner.isValid());
    EXPECT_EQ(qint64(owner.value()), first.processId());
    EXPECT_EQ(lumoNames(observer), QStringList{MprisService::kBusName});
    stop(first);
}

TEST_F(SingleInstance, WithoutASessionBusEachLumoRunsAlone) {
    const QString nowhere = QStringLiteral("unix:path=/nonexistent/lumo-test-bus");
    for (const QString* busAddress : {static_cast<const QString*>(nullptr), &nowhere}) {
        SCOPED_TRACE(busAddress ? "a bus address that leads nowhere" : "no bus address");
        Doorbell service;
        QProcess first, second;
        startLumo(first, busAddress, service.address());
        ASSERT_TRUE(service.rang(kDeadlineMs));
        startLumo(second, busAddress, service.address());
        EXPECT_TRUE(service.rang(kDeadlineMs)) << "the second one starts its own radio";
        EXPECT_EQ(first.state(), QProcess::Running);
        EXPECT_EQ(second.state(), QProcess::Running);
        stop(second);
        stop(first);
    }
}

// A first lumo that does not answer (here stopped, as a hung one would be) or a program that
// only holds the name does not keep a second from playing: it says why in one line and
// plays under a name of its own.
TEST_F(SingleInstance, BesideAFirstThatDoesNotAnswerOrAnotherOwnerTheSecondPlaysOnItsOwn) {
    const QString address = QString::fromStdString(bus.busAddress());
    for (const bool stoppedLumo : {true, false}) {
        SCOPED_TRACE(stoppedLumo ? "a stopped lumo holds the name" : "another program holds it");
        Doorbell service;
        QProcess first;
        QDBusConnection squatter = bus.connect("squatter");
        if (stoppedLumo) {
            startLumo(first, &address, service.address());
            ASSERT_TRUE(service.rang(kDeadlineMs));
            ::kill(pid_t(first.processId()), SIGSTOP);
        } else {
            ASSERT_TRUE(squatter.registerService(MprisService::kBusName));
        }

        QProcess second;
        startLumo(second, &address, service.address(), true);
        const QStringList said = ownErrorLines(second);
        ASSERT_EQ(said.size(), 1) << said.join("\n").toStdString();
        const QString ownName =
            MprisService::kBusName + QStringLiteral(".instance%1").arg(second.processId());
        EXPECT_TRUE(said.first().contains(stoppedLumo ? "did not answer within a second"
                                                      : "another program holds the name"))
            << said.first().toStdString();
        EXPECT_TRUE(said.first().endsWith("as " + ownName)) << said.first().toStdString();
        EXPECT_TRUE(service.rang(kDeadlineMs)) << "the second one plays";
        EXPECT_EQ(second.state(), QProcess::Running);
        EXPECT_TRUE(lumoNames(observer).contains(ownName));

        stop(second);
        if (stoppedLumo) {
            ::kill(pid_t(first.processId()), SIGCONT);
            stop(first);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("squatter"));
    }
}

// What the first one does when asked: the reopen handler sees whether a window shows, and
// the window comes forward in any case.
TEST(Reopen, ARaiseReopensTheApplicationAndBringsItsWindowForward) {
    struct Delegate : lumo::tk::ApplicationDelegate {
        bool applicationShouldHandleReopen(lumo::tk::Application*, bool visible) override {
            seen.push_back(visible);
            return !visible;
        }
        std::vector<bool> seen;
    } delegate;
    lumo::tk::Application* app = lumo::tk::Application::sharedApplication();
    app->setDelegate(&delegate);
    lumo::tk::Window window(lumo::tk::Rect{0, 0, 400, 260});

    lumo::reopenFromAnotherStart(*app, &window);  // closed
    EXPECT_TRUE(window.isVisible());
    lumo::reopenFromAnotherStart(*app, &window);  // showing
    window.widget()->showMinimized();
    lumo::reopenFromAnotherStart(*app, &window);  // in the task bar
    EXPECT_FALSE(window.widget()->isMinimized());
    EXPECT_EQ(delegate.seen, (std::vector<bool>{false, true, false}));
    app->setDelegate(nullptr);
}

}  // namespace
