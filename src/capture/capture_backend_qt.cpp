#include "capture/capture_backend_qt.h"

#ifdef FOLVANE_CAPTURE_X11
#include "capture/capture_backend_x11.h"

#include <xcb/xcb.h>
#endif

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstdlib>

namespace folvane {

namespace {

struct ScreenShot {
    QString name;
    QRect logical;
    qreal ratio = 1;
    QImage image;  // native pixels; null when this screen's grab failed
};

// The desktop image and where each screen lies in it.
struct Layout {
    QSize size;
    QVector<QRect> rects;
};

#ifdef FOLVANE_CAPTURE_X11
Layout place_on_x11_root(const X11Desktop& desktop, const QVector<ScreenShot>& shots) {
    Layout layout{desktop.root_size, {}};
    const QRect root(QPoint(0, 0), desktop.root_size);
    for (const ScreenShot& shot : shots) {
        const auto monitor = std::find_if(desktop.monitors.begin(), desktop.monitors.end(),
                                          [&](const MonitorRect& m) { return m.name == shot.name; });
        const QSize size = shot.image.isNull() ? shot.logical.size() * shot.ratio : shot.image.size();
        layout.rects.push_back(monitor != desktop.monitors.end() ? monitor->rect
                                                                 : QRect(shot.logical.topLeft(), size) & root);
    }
    return layout;
}
#endif

Layout place_without_platform_layout(const QVector<ScreenShot>& shots) {
    QVector<QRect> logical;
    QVector<qreal> ratios;
    for (const ScreenShot& shot : shots) {
        logical.push_back(shot.logical);
        ratios.push_back(shot.ratio);
    }
    Layout layout{{}, place_by_largest_ratio(logical, ratios)};
    QRect all;
    for (const QRect& r : layout.rects)
        all |= r;
    layout.size = QSize(all.right() + 1, all.bottom() + 1);
    return layout;
}

}  // namespace

QVector<QRect> place_by_largest_ratio(const QVector<QRect>& logical, const QVector<qreal>& ratios) {
    QRect all;
    for (const QRect& r : logical)
        all |= r;
    const qreal ratio = ratios.isEmpty() ? 1 : *std::max_element(ratios.begin(), ratios.end());
    const auto px = [ratio](int length) { return int(length * ratio); };
    QVector<QRect> placed;
    for (const QRect& r : logical)
        placed.push_back(QRect(px(r.x() - all.x()), px(r.y() - all.y()), px(r.width()), px(r.height())));
    return placed;
}

QtCaptureBackend::QtCaptureBackend() = default;
QtCaptureBackend::~QtCaptureBackend() = default;

DesktopGrab QtCaptureBackend::grab() {
    if (!qGuiApp) {
        DesktopGrab failed;
        failed.error = QStringLiteral("Qt grab: there is no QGuiApplication");
        return failed;
    }
    if (QThread::currentThread() == qGuiApp->thread())
        return grab_on_gui_thread();
    DesktopGrab grab;
    QMetaObject::invokeMethod(
        qGuiApp, [&] { grab = grab_on_gui_thread(); }, Qt::BlockingQueuedConnection);
    return grab;
}

DesktopGrab QtCaptureBackend::grab_on_gui_thread() {
    DesktopGrab grab;
    QVector<ScreenShot> shots;
    bool any = false;
    for (QScreen* screen : QGuiApplication::screens()) {
        ScreenShot shot{screen->name(), screen->geometry(), screen->devicePixelRatio(), {}};
        const QPixmap pixmap = screen->grabWindow(0);
        if (!pixmap.isNull()) {
            shot.image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
            shot.image.setDevicePixelRatio(1.0);
            any = true;
        }
        shots.push_back(std::move(shot));
    }
    if (!any) {
        grab.error = shots.isEmpty() ? QStringLiteral("Qt grab: there is no screen")
                                     : QStringLiteral("Qt grab: QScreen::grabWindow returned nothing");
        return grab;
    }

    Layout layout;
#ifdef FOLVANE_CAPTURE_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (!looked_for_x11_) {
            looked_for_x11_ = true;
            auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
            char* host = nullptr;
            int display = 0, screen = 0;
            xcb_parse_display(nullptr, &host, &display, &screen);  // Qt connects to $DISPLAY too
            std::free(host);
            const uint32_t root = x11 ? x11_root_window(x11->connection(), screen) : 0;
            if (root)
                x11_ = std::make_unique<X11DesktopReader>(x11->connection(), root);
        }
        if (x11_) {
            if (const X11Desktop desktop = x11_->read(); desktop.error.isEmpty())
                layout = place_on_x11_root(desktop, shots);
        }
    }
#endif
    if (layout.rects.isEmpty())
        layout = place_without_platform_layout(shots);

    for (qsizetype i = 0; i < shots.size(); ++i)
        grab.monitors.push_back({shots[i].name, layout.rects[i]});
    const ScreenShot& first = shots.front();
    if (shots.size() == 1 && layout.rects[0] == QRect(QPoint(0, 0), layout.size) && first.image.size() == layout.size) {
        grab.image = first.image;
        return grab;
    }
    if (layout.size.isEmpty()) {
        grab.error = QStringLiteral("Qt grab: the screens cover no pixels");
        grab.monitors.clear();
        return grab;
    }
    grab.image = QImage(layout.size, QImage::Format_RGB32);
    grab.image.fill(Qt::black);
    QPainter painter(&grab.image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (qsizetype i = 0; i < shots.size(); ++i) {
        if (shots[i].image.isNull())
            continue;
        if (shots[i].image.size() == layout.rects[i].size())
            painter.drawImage(layout.rects[i].topLeft(), shots[i].image);
        else
            painter.drawImage(layout.rects[i], shots[i].image);  // no smoothing: nearest neighbour
    }
    painter.end();
    return grab;
}

}  // namespace folvane
