/*
 * Reads the primary screen from Qt and turns its y-down geometry into y-up frames.
 */
#include "ui/toolkit/Screen.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace lumo::tk {

std::optional<Screen> Screen::mainScreen() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return std::nullopt;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return std::nullopt;
    }
    const QRect g = screen->geometry();
    const QRect v = screen->availableGeometry();
    Screen s;
    // The main screen's top-left in Qt is its bottom-left here.
    s.frame_ = {0, 0, double(g.width()), double(g.height())};
    // The y is the gap beneath the usable area: on a screen 1080 high with a bar of 40 at the
    // bottom, 1079 - 1039 = 40.
    s.visibleFrame_ = {double(v.x() - g.x()), double(g.bottom() - v.bottom()), double(v.width()),
                       double(v.height())};
    s.scale_ = screen->devicePixelRatio();
    return s;
}

double mainScreenHeight() {
    auto screen = Screen::mainScreen();
    return screen ? screen->frame().height : 0;
}

}  // namespace lumo::tk
