#pragma once

namespace lumo::tk {

// Watches the window system's start while the QApplication is made. When the platform was
// left for Qt to choose (QT_QPA_PLATFORM unset) and none can be started, as with a DISPLAY
// that does not answer, Qt would abort; instead the program ends with status 1 and one
// line on stderr naming the display. Anything else Qt says meanwhile is passed on once the
// start has succeeded.
class PlatformStart {
  public:
    PlatformStart();
    ~PlatformStart();
    PlatformStart(const PlatformStart&) = delete;
    PlatformStart& operator=(const PlatformStart&) = delete;

    // The start has succeeded: what Qt said goes on to where it went before.
    void succeeded();
};

}  // namespace lumo::tk
