/*
 * Sends song notices to the desktop's notification server over D-Bus without blocking, each
 * replacing the one before. The constructor subscribes to action clicks and asks what the server
 * can do; show() then either sends a notice or parks it. Replacing needs the number the server
 * gave the first notice, so while that answer is outstanding a single slot holds the newest
 * request. The answer's handler stores the number and sends what is parked. Answers arrive through
 * Qt's event loop.
 */
#include "app/DesktopNotifications.hpp"

#include <utility>

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "app/AppIdentity.hpp"

namespace lumo {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The server's own time for a notice to stay.
constexpr int kServerDefaultTimeout = -1;
// The action a notice offers, as the server is told it: its key and its title.
const QString kNextActionKey = QStringLiteral("next");
constexpr const char* kNextActionTitle = "下一首";

void registerImageType() {
    // The static makes the registration happen once, however many objects are built. Qt D-Bus
    // can't marshal the custom type inside the hints map until it is registered.
    static const QMetaType registered = qDBusRegisterMetaType<NotificationImage>();
    (void)registered;
}

}  // namespace

NotificationImage NotificationImage::from(const QImage& image, int side) {
    NotificationImage made;
    if (image.isNull() || side <= 0)
        return made;
    // An image that already fits keeps its size. With a side of 128, a 600x300 image becomes
    // 128x64, with a rowstride of 512 bytes (4 per pixel) and 32768 bytes of data.
    QImage fitted = image;
    if (image.width() > side || image.height() > side)
        fitted = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted = fitted.convertToFormat(QImage::Format_RGBA8888);
    made.width = fitted.width();
    made.height = fitted.height();
    made.rowstride = static_cast<int>(fitted.bytesPerLine());
    // This QByteArray constructor copies the pixels, so the result does not depend on `fitted`,
    // which ends with this function.
    made.data = QByteArray(reinterpret_cast<const char*>(fitted.constBits()),
                           static_cast<qsizetype>(fitted.sizeInBytes()));
    return made;
}

QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImage& image) {
    argument.beginStructure();
    // The order and types of these fields form the D-Bus signature of the image. The reading
    // operator below has to use the same order.
    argument << image.width << image.height << image.rowstride << image.hasAlpha
             << image.bitsPerSample << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImage& image) {
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowstride >> image.hasAlpha >>
        image.bitsPerSample >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}

DesktopNotifications::DesktopNotifications(QDBusConnection connection)
    : connection_(std::move(connection)), replies_(std::make_unique<QObject>()) {
    registerImageType();
    if (!connection_.isConnected())
        return;
    actions_ = std::make_unique<NotificationActions>(
        [this](uint32_t id) { return id != 0 && id == shownId_; },
        [this](const QString& key) {
            if (key == kNextActionKey && nextChosen_)
                nextChosen_();
        });
    // SLOT() matches by text, so the argument types written here must agree with the slot's
    // declaration in NotificationActions.
    connection_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"),
                        actions_.get(), SLOT(ActionInvoked(uint, QString)));
    QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                      QStringLiteral("GetCapabilities"));
    // The watcher belongs to replies_, which is also the connection's context. Destroying replies_
    // therefore drops unanswered calls together with handlers that hold `this`.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(ask), replies_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, replies_.get(),
                     [this](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<QStringList> reply = *finished;
                         // Until this answer comes, or if it is an error, showsActions_ is false
                         // and notices go out without the button.
                         showsActions_ =
                             reply.isValid() && reply.value().contains(QStringLiteral("actions"));
                         finished->deleteLater();
                     });
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::show(const std::string& summary, const std::string& body,
                                const QImage& image) {
    if (!connection_.isConnected())
        return;
    // For notices A, B and C in quick succession, A is sent, B is parked and C overwrites B. When
    // A's number arrives, C is sent with it and B is never shown.
    if (awaitingFirstId_) {
        waiting_ = Notice{summary, body, image};
        return;
    }
    send(Notice{summary, body, image});
}

void DesktopNotifications::send(const Notice& notice) {
    const std::string& summary = notice.summary;
    const std::string& body = notice.body;
    const QImage& image = notice.image;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(identity::kDesktopId));
    // The music plays on: a notice's own sound would only be in its way.
    hints.insert(QStringLiteral("suppress-sound"), true);
    if (!image.isNull())
        hints.insert(QStringLiteral("image-data"),
                     QVariant::fromValue(NotificationImage::from(image, kImageSide)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The body may be read as markup, and some servers read the summary so too: a title's or
    // an artist's "&" or "<" stays as it is, and a tag in them is no tag.
    QStringList actions;
    if (showsActions_ && nextChosen_)
        actions << kNextActionKey << QString::fromUtf8(kNextActionTitle);
    // The second argument is the number of the notice to replace; 0 asks the server for a new one.
    call << QString::fromLatin1(identity::kName) << shownId_
         << QString::fromLatin1(identity::kIconName)
         << QString::fromStdString(summary).toHtmlEscaped()
         << QString::fromStdString(body).toHtmlEscaped() << actions << hints
         << kServerDefaultTimeout;
    awaitingFirstId_ = shownId_ == 0;
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), replies_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, replies_.get(),
                     [this](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<uint> reply = *finished;
                         // A failed call keeps the earlier number. If that was the first call, the
                         // number stays 0 and the next notice is again sent as a first one.
                         if (reply.isValid())
                             shownId_ = reply.value();
                         finished->deleteLater();
                         // The flag is cleared on failure as well, otherwise show() would park
                         // notices for ever.
                         if (!std::exchange(awaitingFirstId_, false) || !waiting_)
                             return;
                         // The slot is emptied before sending, because send() may start waiting
                         // for a first number again and a newer notice may then need the slot.
                         const Notice next = *std::exchange(waiting_, std::nullopt);
                         send(next);
                     });
}

}  // namespace lumo
