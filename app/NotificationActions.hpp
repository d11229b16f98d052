#pragma once

#include <cstdint>
#include <functional>

#include <QObject>
#include <QString>

namespace lumo {

// Hears the notification server's ActionInvoked signal and hands on the action a listener
// chose on one of the radio's notices.
class NotificationActions : public QObject {
    Q_OBJECT

  public:
    // `isOurs` tells whether a notice's number is the radio's.
    NotificationActions(std::function<bool(uint32_t id)> isOurs,
                        std::function<void(const QString& key)> chosen)
        : isOurs_(std::move(isOurs)), chosen_(std::move(chosen)) {}

  public Q_SLOTS:
    void ActionInvoked(uint id, const QString& key) {
        if (isOurs_(id) && chosen_)
            chosen_(key);
    }

  private:
    std::function<bool(uint32_t)> isOurs_;
    std::function<void(const QString&)> chosen_;
};

}  // namespace lumo
