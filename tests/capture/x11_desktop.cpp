#include "x11_desktop.h"

#include "capture/capture_backend_test.h"

#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace folvane::test {

namespace {

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;

    Connection() {
        int number = 0;
        c = xcb_connect(nullptr, &number);
        if (xcb_connection_has_error(c))
            return;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (; number > 0 && it.rem > 0; --number)
            xcb_screen_next(&it);
        screen = it.rem > 0 ? it.data : nullptr;
    }
    ~Connection() { xcb_disconnect(c); }

    // Empty once the server has handled every request sent so far.
    QString sync() {
        xcb_generic_error_t* error = nullptr;
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), &error));
        std::free(error);
        return xcb_connection_has_error(c) ? QStringLiteral("the X connection broke") : QString();
    }
};

}  // namespace

QImage pattern_picture(QSize size, quint32 variant) {
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = test_pattern_pixel(x, y) ^ (variant & 0xffffff);
    }
    return picture;
}

QImage seen_on_monitors_a_b(QImage picture) {
    QPainter(&picture).fillRect(QRect(0, 900, 1600, 124), Qt::black);
    return picture;
}

QString show_on_root(const QImage& source) {
    Connection x;
    if (!x.screen)
        return QStringLiteral("cannot connect to the X server");
    const QImage picture = source.convertToFormat(QImage::Format_RGB32);
    const xcb_pixmap_t pixmap = xcb_generate_id(x.c);
    xcb_create_pixmap(x.c, 24, pixmap, x.screen->root, uint16_t(picture.width()), uint16_t(picture.height()));
    const xcb_gcontext_t gc = xcb_generate_id(x.c);
    xcb_create_gc(x.c, gc, pixmap, 0, nullptr);
    // Strips well under the maximum request length.
    const int rows = std::max(1, (1 << 20) / int(picture.bytesPerLine()));
    for (int y = 0; y < picture.height(); y += rows) {
        const int h = std::min(rows, picture.height() - y);
        xcb_put_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(picture.width()), uint16_t(h), 0, int16_t(y),
                      0, 24, uint32_t(picture.bytesPerLine() * h), picture.constScanLine(y));
    }
    xcb_change_window_attributes(x.c, x.screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(x.c, 0, x.screen->root, 0, 0, 0, 0);
    xcb_free_gc(x.c, gc);
    xcb_free_pixmap(x.c, pixmap);  // the root keeps its background
    return x.sync();
}

QString resize_root(QSize size, bool output_on) {
    // Xvfb's one output ("screen") has one mode, the size Xvfb started with: a smaller root
    // needs it off, and it goes back on with the full size.
    const QString fb = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    const QStringList args = output_on ? QStringList{"--fb", fb, "--output", "screen", "--auto"}
                                       : QStringList{"--output", "screen", "--off", "--fb", fb};
    QProcess xrandr;
    xrandr.start(QStringLiteral("xrandr"), args);
    if (!xrandr.waitForFinished(30000) || xrandr.exitStatus() != QProcess::NormalExit || xrandr.exitCode() != 0)
        return QStringLiteral("xrandr %1 failed: %2")
            .arg(args.join(' '), QString::fromLocal8Bit(xrandr.readAllStandardError()));
    Connection x;
    if (!x.screen)
        return QStringLiteral("cannot connect to the X server");
    xcb_generic_error_t* error = nullptr;
    auto* geometry = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, x.screen->root), &error);
    std::free(error);
    const QSize now = geometry ? QSize(geometry->width, geometry->height) : QSize();
    std::free(geometry);
    if (now != size)
        return QStringLiteral("the root is %1x%2 after xrandr %3")
            .arg(now.width())
            .arg(now.height())
            .arg(args.join(' '));
    return {};
}

QImage import_root() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("root.png"));
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    if (!import.waitForFinished(60000) || import.exitStatus() != QProcess::NormalExit || import.exitCode() != 0)
        return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

QString compare_rgb(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return QStringLiteral("sizes differ: %1x%2 and %3x%4")
            .arg(a.width())
            .arg(a.height())
            .arg(b.width())
            .arg(b.height());
    const QImage ca = a.convertToFormat(QImage::Format_RGB32), cb = b.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < ca.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(ca.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(cb.constScanLine(y));
        for (int x = 0; x < ca.width(); ++x) {
            if ((la[x] ^ lb[x]) & 0xffffff) {
                return QStringLiteral("pixel (%1,%2) is #%3 in one and #%4 in the other")
                    .arg(x)
                    .arg(y)
                    .arg(la[x] & 0xffffff, 6, 16, QLatin1Char('0'))
                    .arg(lb[x] & 0xffffff, 6, 16, QLatin1Char('0'));
            }
        }
    }
    return {};
}

}  // namespace folvane::test
