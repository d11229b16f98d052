#pragma once

#include <QDBusConnection>
#include <QString>

namespace lumo {

namespace tk {
class Application;
class Window;
}  // namespace tk

// What a start of the program finds of another one on the session bus.
enum class OtherInstance {
    None,          // no other holds the name, or there is no bus: this one is the radio
    Raised,        // a lumo plays already and came to the front: this one should end
    NotAnswering,  // a lumo holds the name and did not answer in time (stopped, hung)
    OtherProgram,  // a program that is no lumo holds the name
};

// One radio per desktop session. The first lumo holds the name of its desktop controls on
// the session bus; a later one asks that one to come to the front and ends.
//
// Claims the name for this process, or, when another process holds it, asks that one to
// raise its window, waiting at most a second for its answer. Without a session bus (or when
// the bus refuses the name for another reason) the answer is None and the program runs as
// it would alone.
OtherInstance handOverToRunningInstance(const QDBusConnection& bus = QDBusConnection::sessionBus());

// The one line a start that plays beside another says why, with the bus name it took (empty
// when it has none).
QString playingBesideMessage(OtherInstance found, const QString& ownBusName);

// What the first lumo does when asked: the application's reopen handler, with what it sees
// of its windows, and the main window to the front.
void reopenFromAnotherStart(tk::Application& app, tk::Window* mainWindow);

}  // namespace lumo
