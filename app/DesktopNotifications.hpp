#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QString>

#include "app/NotificationActions.hpp"

namespace lumo {

// An image as the desktop notification protocol carries it ("image-data", D-Bus (iiibiiay)):
// rows of 8-bit RGBA.
struct NotificationImage {
    int width = 0;
    int height = 0;
    int rowstride = 0;
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;

    // The image scaled to fit within `side` pixels each way (never up).
    static NotificationImage from(const QImage& image, int side);
};

QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImage& image);
const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImage& image);

// The desktop's notifications (org.freedesktop.Notifications on the session bus): one notice
// of the radio's at a time, each new one in place of the one before. Without a notification
// server nothing happens and nothing is said; no call waits for an answer.
class DesktopNotifications {
  public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    // The largest side of the image a notice carries: notification bubbles are small, and
    // the message stays small with it.
    static constexpr int kImageSide = 128;

    explicit DesktopNotifications(QDBusConnection connection = QDBusConnection::sessionBus());
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // A null image leaves the notice with the application's icon. A notice asked for before
    // the server has numbered the first one waits for that number, so that it still takes
    // the first one's place; of several such, only the last is shown.
    void show(const std::string& summary, const std::string& body, const QImage& image);
    // The server's number for the notice shown last; 0 before the first answer.
    uint32_t shownId() const { return shownId_; }
    // Whether every notice asked for has gone to the server (none waits for the first's number).
    bool allSent() const { return !awaitingFirstId_ && !waiting_; }

    // Where the server shows actions on its notices, each notice offers 下一首, and choosing
    // it calls this.
    void setNextChosen(std::function<void()> chosen) { nextChosen_ = std::move(chosen); }
    // Whether the server has said that it shows actions.
    bool serverShowsActions() const { return showsActions_; }

  private:
    struct Notice {
        std::string summary;
        std::string body;
        QImage image;
    };
    void send(const Notice& notice);

    QDBusConnection connection_;
    uint32_t shownId_ = 0;
    bool awaitingFirstId_ = false;   // the first Notify has gone, and its number not come
    std::optional<Notice> waiting_;  // the newest notice asked for meanwhile
    bool showsActions_ = false;
    std::function<void()> nextChosen_;
    std::unique_ptr<QObject> replies_;  // parent of the calls still waiting for an answer
    std::unique_ptr<NotificationActions> actions_;
};

}  // namespace lumo

Q_DECLARE_METATYPE(lumo::NotificationImage)
