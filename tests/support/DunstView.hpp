#pragma once

// What the notification server of a DesktopSession (dunst) shows: its own count and history
// of notices over its control interface, and the virtual screen it draws them on.

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QImage>
#include <QVariantMap>

#include "tests/support/ChildProcess.hpp"
#include "tests/support/DesktopSession.hpp"

namespace lumo::test {

class DunstView {
  public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kControl = QStringLiteral("org.dunstproject.cmd0");

    // What the server showed before is not the viewer's: it keeps its history for its run.
    // Asked over the connection that the notices went over, the server answers after it has
    // handled every notice sent before the question.
    explicit DunstView(DesktopSession& session, QDBusConnection bus = QDBusConnection::sessionBus())
        : session_(session), bus_(std::move(bus)) {
        for (const QVariantMap& notice : closeAllAndReadHistory())
            earlier_.push_back(notice.value("id").toInt());
    }
    DunstView(const DunstView&) = delete;
    DunstView& operator=(const DunstView&) = delete;

    // How many notices are on the screen now.
    uint displayed() {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << kControl << QStringLiteral("displayedLength");
        const QDBusReply<QDBusVariant> reply = bus_.call(get);
        return reply.isValid() ? reply.value().variant().toUInt() : 0xffffffffu;
    }

    // Takes every notice off the screen into the history; the history, newest first, each
    // notice's fields by dunst's names ("summary", "body", "appname", "id", ...).
    std::vector<QVariantMap> closeAllAndReadHistory() {
        call("NotificationCloseAll");
        const QDBusMessage reply = call("NotificationListHistory");
        std::vector<QVariantMap> notices;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return notices;
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QVariantMap entry;
            list >> entry;
            for (auto it = entry.begin(); it != entry.end(); ++it) {
                if (it.value().canConvert<QDBusVariant>())
                    it.value() = it.value().value<QDBusVariant>().variant();
            }
            notices.push_back(entry);
        }
        list.endArray();
        return notices;
    }

    // The same, less what the server had shown before this view was made.
    std::vector<QVariantMap> closeAllAndReadNew() {
        std::vector<QVariantMap> fresh;
        for (const QVariantMap& notice : closeAllAndReadHistory()) {
            if (std::find(earlier_.begin(), earlier_.end(), notice.value("id").toInt()) ==
                earlier_.end())
                fresh.push_back(notice);
        }
        return fresh;
    }

    // The virtual screen the server draws on; null when it cannot be had.
    QImage screen() {
        const std::string file = session_.home() + "/screen.png";
        ChildProcess grab;
        if (!grab.start({"import", "-display", session_.display(), "-window", "root", file}) ||
            grab.wait(std::chrono::seconds(30)) != 0)
            return {};
        return QImage(QString::fromStdString(file));
    }

    static int pixelsOf(const QImage& image, QColor colour) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == colour;
        return count;
    }

    // Opens the context menu of the notices on the screen, where the session's menu chooses
    // an action by itself.
    void openContextMenu() { call("ContextMenuCall"); }

  private:
    QDBusMessage call(const char* method) {
        return bus_.call(
            QDBusMessage::createMethodCall(kService, kPath, kControl, QString::fromLatin1(method)));
    }

    DesktopSession& session_;
    QDBusConnection bus_;
    std::vector<int> earlier_;
};

}  // namespace lumo::test
