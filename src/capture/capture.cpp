#include "capture/capture.h"

#include "base/logging.h"
#include "platform/screen_capture_permission.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace folvane {

bool has_screen_capture_permission(bool request) {
    return decide_screen_capture_permission(screen_capture_access(), request);
}

QString no_screenshot_text() {
    return QStringLiteral("No screenshot: there is no screen, or this program may not record the screen");
}

QString region_error(const QRect& region, const QSize& image) {
    if (QRect(QPoint(0, 0), image).contains(region))
        return {};
    return QStringLiteral("The region %1,%2,%3,%4 does not lie inside the %5x%6 screenshot")
        .arg(region.x())
        .arg(region.y())
        .arg(region.width())
        .arg(region.height())
        .arg(image.width())
        .arg(image.height());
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

namespace {
std::unique_ptr<CaptureBackend>& backend_slot() {
    static std::unique_ptr<CaptureBackend> backend;
    return backend;
}
}  // namespace

CaptureBackend& capture_backend() {
    std::unique_ptr<CaptureBackend>& slot = backend_slot();
    if (!slot)
        slot = make_capture_backend();
    return *slot;
}

void release_capture_backend() { backend_slot().reset(); }

DesktopGrab grab_desktop() {
    if (QGuiApplication::screens().isEmpty()) {
        DesktopGrab none;
        none.error = QStringLiteral("there is no screen");
        return none;
    }
    if (!has_screen_capture_permission(true)) {
        DesktopGrab refused;
        refused.error = QStringLiteral("this program may not record the screen");
        return refused;
    }
    DesktopGrab grab = capture_backend().grab();
    if (!grab.ok())
        qCWarning(lcCapture).noquote() << "The desktop grab failed:" << grab.error;
    return grab;
}

QPixmap capture_screen() {
    const DesktopGrab grab = grab_desktop();
    if (!grab.ok())
        return {};
    QPixmap shot = QPixmap::fromImage(grab.owned_image());
    shot.setDevicePixelRatio(1.0);
    return shot;
}

}  // namespace folvane
