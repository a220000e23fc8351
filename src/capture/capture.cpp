#include "capture/capture.h"

#include <QGuiApplication>
#include <QScreen>

namespace folvane {

bool has_screen_capture_permission(bool) { return true; }

QRect virtual_desktop_geometry() {
    QRect g;
    for (QScreen* s : QGuiApplication::screens())
        g = g.united(s->geometry());
    return g;
}

QPixmap capture_screen() {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s)
        return {};
    QPixmap p = s->grabWindow(0);
    p.setDevicePixelRatio(1.0);
    return p;
}

}  // namespace folvane
