/*
 * Holds back what Qt logs while its display platform starts, and turns a fatal message in that
 * time into one line on stderr and exit status 1. The constructor swaps in holdMessage and creates
 * the list; succeeded() puts the earlier handler back and replays the list in order. Qt's handler
 * is a plain function, so the state sits in two namespace-level pointers; a non-null heldMessages
 * means that holding is on.
 */
#include "ui/toolkit/PlatformStart.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

namespace lumo::tk {

namespace {

// QMessageLogContext carries bare char pointers, so its strings are copied here to last until the
// replay.
struct HeldMessage {
    QtMsgType type;
    std::string file, function, category;
    int line;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
std::vector<HeldMessage>* heldMessages = nullptr;

std::string displayName() {
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray x11 = qgetenv("DISPLAY");
    std::string name;
    if (!x11.isEmpty())
        name += "DISPLAY=" + x11.toStdString();
    // With both set this gives, say, "DISPLAY=:0, WAYLAND_DISPLAY=wayland-0".
    if (!wayland.isEmpty())
        name += std::string(name.empty() ? "" : ", ") + "WAYLAND_DISPLAY=" + wayland.toStdString();
    return name;
}

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // No platform could start: Qt's own lines (which blame the installation) give way
        // to one that names the display. Nothing is open yet that needs an orderly end.
        // The program's name, which it sets before it starts its platform.
        const std::string program = QCoreApplication::applicationName().toStdString();
        std::fprintf(stderr, "%s: the display does not answer (%s)\n", program.c_str(),
                     displayName().c_str());
        // _Exit runs no exit handlers or static destructors and need not flush streams.
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (heldMessages) {
        auto text_of = [](const char* s) { return std::string(s ? s : ""); };
        heldMessages->push_back({type, text_of(context.file), text_of(context.function),
                                 text_of(context.category), context.line, text});
    }
}

}  // namespace

bool PlatformStart::isDisplayPlatform() {
    const QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (chosen.isEmpty())
        return true;
    for (const QString& entry : chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Options follow the name after a colon.
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        // One other name settles it: "wayland;xcb" passes, "xcb;offscreen" does not. The prefix
        // test also takes names such as "wayland-egl".
        if (name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland")))
            return false;
    }
    return true;
}

PlatformStart::PlatformStart() {
    if (!isDisplayPlatform() || heldMessages)
        return;
    heldMessages = new std::vector<HeldMessage>();
    previousHandler = qInstallMessageHandler(holdMessage);
}

PlatformStart::~PlatformStart() {
    succeeded();
}

void PlatformStart::succeeded() {
    if (!heldMessages)
        return;
    // Restored before the replay, or the messages would come straight back to holdMessage.
    qInstallMessageHandler(previousHandler);
    std::vector<HeldMessage> held = std::move(*heldMessages);
    // Null from here on, so the destructor's later call returns at once.
    delete std::exchange(heldMessages, nullptr);
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(message.file.c_str(), message.line,
                                         message.function.c_str(), message.category.c_str());
        qt_message_output(message.type, context, message.text);
    }
}

}  // namespace lumo::tk
