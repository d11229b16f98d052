#pragma once

// A session bus of the test's own (a dbus-daemon child), so that nothing of the desktop's
// is touched; ended with the helper.

#include <chrono>
#include <string>

#include <QDBusConnection>
#include <QString>

#include "tests/support/ChildProcess.hpp"

namespace lumo::test {

class PrivateBus {
  public:
    PrivateBus() {
        if (!daemon_.start(
                {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}))
            return;
        std::string line;
        if (daemon_.readLine(line, std::chrono::seconds(10)) == ChildProcess::Read::Line) {
            address_ = line;
            while (!address_.empty() && address_.back() == '\r')
                address_.pop_back();
        }
    }
    // A named connection of this process; end it with QDBusConnection::disconnectFromBus.
    QDBusConnection connect(const QString& name) const {
        return QDBusConnection::connectToBus(address(), name);
    }
    QString address() const { return QString::fromStdString(address_); }
    bool ok() const { return !address_.empty(); }

  private:
    ChildProcess daemon_;  // ended by its destructor
    std::string address_;
};

}  // namespace lumo::test
