#include "app/SingleInstance.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "app/MprisService.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/Window.hpp"

namespace lumo {

namespace {

// The first one may be busy with the radio service; the bus keeps the request for it, so
// this process need not wait for the answer for long.
constexpr int kRaiseTimeoutMs = 1500;

}  // namespace

bool handOverToRunningInstance(const QDBusConnection& bus) {
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return false;
    // Taking the name and finding it taken is one step on the bus: of two programs started
    // at once, exactly one gets it.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claim =
        names->registerService(MprisService::kBusName, QDBusConnectionInterface::DontQueueService,
                               QDBusConnectionInterface::DontAllowReplacement);
    if (!claim.isValid() || claim.value() != QDBusConnectionInterface::ServiceNotRegistered)
        return false;
    const QDBusReply<bool> taken = names->isServiceRegistered(MprisService::kBusName);
    if (!taken.isValid() || !taken.value())
        return false;
    QDBusMessage raise = QDBusMessage::createMethodCall(
        MprisService::kBusName, MprisService::kObjectPath, QStringLiteral("org.mpris.MediaPlayer2"),
        QStringLiteral("Raise"));
    raise.setAutoStartService(false);
    const QDBusMessage answer = bus.call(raise, QDBus::Block, kRaiseTimeoutMs);
    // The other one went away meanwhile: this one is the radio after all.
    if (answer.type() == QDBusMessage::ErrorMessage &&
        (answer.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
         answer.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")))
        return false;
    return true;
}

void reopenFromAnotherStart(tk::Application& app, tk::Window* mainWindow) {
    app.reopen();
    if (mainWindow)
        mainWindow->makeKeyAndOrderFront(nullptr);
}

}  // namespace lumo
