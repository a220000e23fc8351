#include "platform/display_check.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace folvane {

QString display_unavailable_reason() {
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Other platforms (offscreen, wayland, ...) make their own way; only X11 is checked here.
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")))
        return {};
    if (platform.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    const QByteArray name = qgetenv("DISPLAY");
    if (name.isEmpty())
        return QStringLiteral("No display: DISPLAY is not set");
    Display* display = XOpenDisplay(name.constData());
    if (!display)
        return QStringLiteral("Cannot open the display %1").arg(QString::fromLocal8Bit(name));
    XCloseDisplay(display);
    return {};
}

}  // namespace folvane
