#pragma once

namespace lumo::tk {

// Watches the window system's start while the QApplication is made. When the platform is
// a desktop's display (left for Qt to choose, or QT_QPA_PLATFORM naming xcb or wayland) and
// none can be started, as with a DISPLAY that does not answer, Qt would abort; instead the
// program ends with status 1 and one line on stderr naming the display. Anything else Qt
// says meanwhile is passed on once the start has succeeded.
class PlatformStart {
  public:
    // Whether the platform Qt is to start is a desktop's display: QT_QPA_PLATFORM unset, or
    // each platform it names (a list is tried in order) being xcb or wayland's.
    static bool isDisplayPlatform();

    PlatformStart();
    ~PlatformStart();
    PlatformStart(const PlatformStart&) = delete;
    PlatformStart& operator=(const PlatformStart&) = delete;

    // The start has succeeded: what Qt said goes on to where it went before.
    void succeeded();
};

}  // namespace lumo::tk
