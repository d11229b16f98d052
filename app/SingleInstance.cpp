/*
 * Decides at startup whether this process is the only radio in the session, using ownership of one
 * bus name. It tries to claim the name; if another process holds it, it asks for that owner's
 * identity and, if it is a lumo, asks it to raise its window. Both calls block and share one time
 * budget. The result tells the caller whether to run, end or play beside the other, and the
 * message function words that last case.
 */
#include "app/SingleInstance.hpp"

#include <algorithm>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>

#include "app/AppIdentity.hpp"
#include "app/MprisService.hpp"
#include "foundation/Timings.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo {

namespace {

// Gone means that the name has no owner any more, None that no answer came in time, and Refused
// that the owner or the bus answered with some other error.
enum class Answer { Given, Gone, None, Refused };

// What came of a call to the name's owner.
Answer answerOf(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Answer::Given;
    const QString error = reply.errorName();
    if (error == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
        error == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return Answer::Gone;
    // A message that is neither a reply nor an error counts as no answer too.
    if (reply.type() != QDBusMessage::ErrorMessage ||
        error == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
        error == QStringLiteral("org.freedesktop.DBus.Error.Timeout"))
        return Answer::None;
    return Answer::Refused;
}

QDBusMessage callOwner(const QDBusConnection& bus, QDBusMessage message,
                       std::chrono::milliseconds timeout) {
    // Without this the bus could start a program for a name nobody holds, instead of reporting
    // that the owner is gone.
    message.setAutoStartService(false);
    // The time left may be zero or below, and Qt reads -1 as its own default timeout, which is far
    // longer. If the first call overran by 20 ms, -20 becomes 1.
    return bus.call(message, QDBus::Block,
                    static_cast<int>(std::max<long long>(1, timeout.count())));
}

}  // namespace

OtherInstance handOverToRunningInstance(const QDBusConnection& bus) {
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return OtherInstance::None;
    // Taking the name and finding it taken is one step on the bus: of two programs started
    // at once, exactly one gets it.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claim =
        names->registerService(MprisService::kBusName, QDBusConnectionInterface::DontQueueService,
                               QDBusConnectionInterface::DontAllowReplacement);
    // With queueing ruled out, this value is the one that can mean a foreign owner. A successful
    // claim and a failed call both let this process run as the radio.
    if (!claim.isValid() || claim.value() != QDBusConnectionInterface::ServiceNotRegistered)
        return OtherInstance::None;
    // A claim that failed does not prove that there is an owner, so the bus is asked.
    const QDBusReply<bool> taken = names->isServiceRegistered(MprisService::kBusName);
    if (!taken.isValid() || !taken.value())
        return OtherInstance::None;

    // A lumo says so: a program that only holds the name is not asked to raise anything.
    QElapsedTimer clock;
    clock.start();
    QDBusMessage identity = QDBusMessage::createMethodCall(
        MprisService::kBusName, MprisService::kObjectPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    identity << QStringLiteral("org.mpris.MediaPlayer2") << QStringLiteral("Identity");
    const QDBusMessage who = callOwner(bus, identity, timing::kOtherInstanceAnswer);
    switch (answerOf(who)) {
        case Answer::Gone:  // the other one went away meanwhile: this one is the radio
            return OtherInstance::None;
        case Answer::None:
            return OtherInstance::NotAnswering;
        case Answer::Refused:
            return OtherInstance::OtherProgram;
        case Answer::Given:
            break;
    }
    // Properties.Get wraps its value in a variant. A reply without arguments yields an empty name
    // here, which does not match.
    const QVariant name = who.arguments().value(0).value<QDBusVariant>().variant();
    if (name.toString() != QLatin1String(identity::kName))
        return OtherInstance::OtherProgram;

    const QDBusMessage raise = QDBusMessage::createMethodCall(
        MprisService::kBusName, MprisService::kObjectPath, QStringLiteral("org.mpris.MediaPlayer2"),
        QStringLiteral("Raise"));
    // The second call gets only what the first one left of the budget.
    const auto left = timing::kOtherInstanceAnswer - std::chrono::milliseconds(clock.elapsed());
    switch (answerOf(callOwner(bus, raise, left))) {
        case Answer::Given:
            return OtherInstance::Raised;
        case Answer::Gone:
            return OtherInstance::None;
        case Answer::None:
            return OtherInstance::NotAnswering;
        // An owner with the right identity that will not be raised is treated as another program.
        case Answer::Refused:
            break;
    }
    return OtherInstance::OtherProgram;
}

QString playingBesideMessage(OtherInstance found, const QString& ownBusName) {
    // Meant for NotAnswering and OtherProgram; any other value would get the second text.
    const QString why =
        found == OtherInstance::NotAnswering
            ? QStringLiteral("the lumo already running did not answer within a second")
            : QStringLiteral("another program holds the name %1").arg(MprisService::kBusName);
    const QString how = ownBusName.isEmpty()
                            ? QStringLiteral("without the desktop's media controls")
                            : QStringLiteral("as %1").arg(ownBusName);
    return QStringLiteral("lumo: %1; this one plays on its own, %2").arg(why, how);
}

void reopenFromAnotherStart(tk::Application& app, tk::Window* mainWindow) {
    // The reopen handler runs before the window comes to the front, so it sees the windows as they
    // were.
    app.reopen();
    if (mainWindow)
        mainWindow->makeKeyAndOrderFront(nullptr);
}

}  // namespace lumo
