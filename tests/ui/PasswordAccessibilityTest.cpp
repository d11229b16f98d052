// What a screen reader hears of a field as it is typed into, read as a screen reader reads
// it: over AT-SPI, on the accessibility bus of a desktop session of the test's own, from a
// program drawing on a virtual X display. A masked field is a password field, and neither
// its text nor the news of its changes carries a character that was typed.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/DesktopSession.hpp"
#include "tests/support/RunUntil.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/SecureTextField.hpp"
#include "ui/toolkit/TextField.hpp"
#include "ui/toolkit/Window.hpp"

namespace password_accessibility_test {

// Writes down each text change a program announces on the accessibility bus.
class TextChanges : public QObject {
    Q_OBJECT
  public:
    struct Change {
        QString path, kind, text;
    };
    std::vector<Change> heard;
  public Q_SLOTS:
    void changed(const QDBusMessage& message) {
        const QList<QVariant> args = message.arguments();
        if (args.size() < 4)
            return;
        heard.push_back({message.path(), args[0].toString(),
                         args[3].value<QDBusVariant>().variant().toString()});
    }
};

}  // namespace password_accessibility_test

namespace lumo::tk {
namespace {

using password_accessibility_test::TextChanges;

// The session, the display and the accessibility bus, made before the program's
// QApplication, which then finds them as a desktop program does.
class ScreenReaderSession : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(session.startBus()) << session.error();
        ASSERT_TRUE(session.startDisplay()) << session.error();
        ASSERT_TRUE(session.startAccessibilityBus()) << session.error();
        setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), 1);
        setenv("DISPLAY", session.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // As when the desktop's screen reader is on.
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        app = std::make_unique<QApplication>(argc, argv);
        initializeToolkit();
    }
    void TearDown() override { app.reset(); }

    test::DesktopSession session;
    std::unique_ptr<QApplication> app;

  private:
    int argc = 1;
    char name[24] = "password-accessibility";
    char* argv[2] = {name, nullptr};
};

ScreenReaderSession* const screen =
    static_cast<ScreenReaderSession*>(::testing::AddGlobalTestEnvironment(new ScreenReaderSession));

// The accessibility bus, as a screen reader connects to it.
QDBusConnection readerBus() {
    const QDBusConnection session = QDBusConnection::sessionBus();
    QDBusMessage ask = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.a11y.Bus", "GetAddress");
    const QDBusReply<QString> address = session.call(ask);
    return QDBusConnection::connectToBus(address.value(), "screen-reader");
}

QDBusMessage callOn(QDBusConnection& bus, const QString& service, const QString& path,
                    const QString& interface, const QString& method, const QList<QVariant>& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(args);
    return bus.call(call, QDBus::BlockWithGui, 5000);
}

// AT-SPI's roles (AtspiRole).
constexpr unsigned kPasswordTextRole = 40;
constexpr unsigned kTextRole = 61;

struct FieldCase {
    const char* name;
    bool secure;
    unsigned role;  // AT-SPI's number for it
};

TEST(PasswordAccessibility, APasswordFieldTellsAScreenReaderNoCharacterTyped) {
    QDBusConnection bus = readerBus();
    ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    TextChanges changes;
    ASSERT_TRUE(bus.connect(QString(), QString(), "org.a11y.atspi.Event.Object", "TextChanged",
                            &changes, SLOT(changed(QDBusMessage))));
    // A screen reader asks for the news it speaks; the program sends only what is asked for.
    const QDBusMessage registered =
        callOn(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
               "org.a11y.atspi.Registry", "RegisterEvent", {QString("object:text-changed")});
    ASSERT_NE(registered.type(), QDBusMessage::ErrorMessage)
        << registered.errorMessage().toStdString();

    const FieldCase cases[] = {
        {"a plain field, whose text is read as it is", false, kTextRole},
        {"a password field", true, kPasswordTextRole},
    };
    Window window(Rect{0, 0, 400, 260});
    window.makeKeyAndOrderFront();
    const QString typed = "lumo-do";
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        TextFieldPtr field = c.secure ? std::make_shared<SecureTextField>(Rect{20, 70, 170, 32})
                                      : std::make_shared<TextField>(Rect{20, 110, 170, 32});
        window.contentView()->addSubview(field);
        QWidget* editor = field->widget()->focusProxy();
        ASSERT_NE(editor, nullptr);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(editor);
        ASSERT_NE(iface, nullptr);
        const QString path =
            "/org/a11y/atspi/accessible/" + QString::number(QAccessible::uniqueId(iface));
        // The program's name on the bus: whoever answers for the field.
        QString program;
        ASSERT_TRUE(test::runUntil([&] {
            for (const QString& name : bus.interface()->registeredServiceNames().value()) {
                if (!name.startsWith(':') || name == bus.baseService())
                    continue;
                const QDBusMessage role =
                    callOn(bus, name, path, "org.a11y.atspi.Accessible", "GetRoleName", {});
                if (role.type() == QDBusMessage::ReplyMessage) {
                    program = name;
                    return true;
                }
            }
            return false;
        }));
        const QDBusMessage role =
            callOn(bus, program, path, "org.a11y.atspi.Accessible", "GetRole", {});
        ASSERT_EQ(role.type(), QDBusMessage::ReplyMessage);
        EXPECT_EQ(role.arguments().value(0).toUInt(), c.role);

        changes.heard.clear();
        editor->setFocus();
        QTest::keyClicks(editor, typed);
        ASSERT_TRUE(test::runUntil([&] {
            int inserts = 0;
            for (const auto& change : changes.heard)
                inserts += change.path == path && change.kind.startsWith("insert");
            return inserts >= typed.size();
        })) << "the reader heard "
            << changes.heard.size() << " changes";

        const QDBusMessage text =
            callOn(bus, program, path, "org.a11y.atspi.Text", "GetText", {0, -1});
        ASSERT_EQ(text.type(), QDBusMessage::ReplyMessage) << text.errorMessage().toStdString();
        const QString read = text.arguments().value(0).toString();
        QString heard;
        for (const auto& change : changes.heard) {
            if (change.path == path && change.kind.startsWith("insert"))
                heard += change.text;
        }
        if (!c.secure) {
            EXPECT_EQ(read, typed);
            EXPECT_EQ(heard, typed);
            continue;
        }
        // Mask characters alone, one for each character typed, and none of those typed; the
        // field's text reads as the mask or, as Qt's own password editor has it, as nothing.
        ASSERT_EQ(heard.size(), typed.size());
        const QChar mask = heard.front();
        EXPECT_FALSE(typed.contains(mask));
        EXPECT_EQ(heard, QString(typed.size(), mask));
        EXPECT_TRUE(read.isEmpty() || read == heard) << read.toStdString();
        EXPECT_EQ(field->stringValue(), typed.toStdString());
    }
}

}  // namespace
}  // namespace lumo::tk

#include "PasswordAccessibilityTest.moc"
