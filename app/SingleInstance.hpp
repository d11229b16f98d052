#pragma once

#include <QDBusConnection>

namespace lumo {

namespace tk {
class Application;
class Window;
}  // namespace tk

// One radio per desktop session. The first lumo holds the name of its desktop controls on
// the session bus; a later one asks that one to come to the front and ends.
//
// Claims the name for this process and answers false, or, when another process holds it,
// asks that one to raise its window and answers true: this process should then end. Without
// a session bus (or when the bus refuses the name for another reason) the answer is false
// and the program runs as it would alone.
bool handOverToRunningInstance(const QDBusConnection& bus = QDBusConnection::sessionBus());

// What the first lumo does when asked: the application's reopen handler, with what it sees
// of its windows, and the main window to the front.
void reopenFromAnotherStart(tk::Application& app, tk::Window* mainWindow);

}  // namespace lumo
