#include "capture/capture.h"

#include "platform/screen_capture_permission.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace folvane {

bool has_screen_capture_permission(bool request) {
    return decide_screen_capture_permission(screen_capture_access(), request);
}

QRect united_geometry(const QVector<ScreenGrab>& screens) {
    QRect g;
    for (const ScreenGrab& s : screens)
        g = g.united(s.geometry);
    return g;
}

QRect virtual_desktop_geometry() {
    QRect g;
    for (QScreen* s : QGuiApplication::screens())
        g = g.united(s->geometry());
    return g;
}

QPixmap composite_screens(const QVector<ScreenGrab>& screens) {
    if (screens.isEmpty())
        return {};
    const QRect g = united_geometry(screens);
    qreal r = 0;
    for (const ScreenGrab& s : screens)
        r = std::max(r, s.ratio);
    // Truncation toward zero wherever a scaled length becomes a pixel count.
    const auto px = [r](qreal logical) { return static_cast<int>(logical * r); };

    QPixmap out(px(g.width()), px(g.height()));
    out.setDevicePixelRatio(1.0);
    out.fill(QColor(0, 0, 0));
    QPainter painter(&out);  // default hints: scaled grabs are sampled nearest-neighbour
    for (const ScreenGrab& s : screens) {
        if (s.grab.isNull())
            continue;  // a failed grab leaves its rectangle black
        const QRect target(px(s.geometry.x() - g.x()), px(s.geometry.y() - g.y()), px(s.geometry.width()),
                           px(s.geometry.height()));
        QPixmap grab = s.grab;
        grab.setDevicePixelRatio(1.0);  // the source rectangle is in the grab's own pixels
        painter.drawPixmap(target, grab, QRect(0, 0, grab.width(), grab.height()));
    }
    painter.end();
    return out;
}

QPixmap capture_screen() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return {};
    if (!has_screen_capture_permission(true))
        return {};
    if (screens.size() == 1) {
        QPixmap grab = screens.first()->grabWindow(0);
        grab.setDevicePixelRatio(1.0);
        return grab;
    }
    QVector<ScreenGrab> grabs;
    grabs.reserve(screens.size());
    for (QScreen* s : screens)
        grabs.push_back({s->geometry(), s->devicePixelRatio(), s->grabWindow(0)});
    return composite_screens(grabs);
}

}  // namespace folvane
