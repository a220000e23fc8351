#pragma once
// Shared helpers of the region selector tests: a screenshot whose every pixel tells where it
// came from, drags through QTest, and a look at what the overlay's window really shows.

#include <QApplication>
#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <QtTest>

#include "capture/region_selector.h"

namespace folvane::testing {

// The colour of image pixel (x, y): unique for images up to 4096 x 4096.
inline QRgb pattern_pixel(int x, int y) { return qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8)); }

// A screenshot image of `size` pixels with pattern_pixel everywhere.
inline QPixmap pattern_screenshot(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = pattern_pixel(x, y);
    }
    QPixmap pm = QPixmap::fromImage(img);
    pm.setDevicePixelRatio(1.0);
    return pm;
}

// A screenshot image of one flat colour.
inline QPixmap flat_screenshot(QSize size, QColor c) {
    QPixmap pm(size);
    pm.fill(c);
    pm.setDevicePixelRatio(1.0);
    return pm;
}

// Mouse events as QTest sends them.  QTest reads the point (0, 0) as "the widget's centre",
// so for that one point the same event is built here.
inline void mouse(QTest::MouseAction action, QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    if (!pos.isNull()) {
        QTest::mouseEvent(action, w, action == QTest::MouseMove ? Qt::NoButton : button, Qt::NoModifier, pos);
        return;
    }
    Qt::MouseButtons& held = QTestPrivate::qtestMouseButtons;
    QEvent::Type type = QEvent::MouseMove;
    if (action == QTest::MousePress) {
        held.setFlag(button, true);
        type = QEvent::MouseButtonPress;
    } else if (action == QTest::MouseRelease) {
        held.setFlag(button, false);
        type = QEvent::MouseButtonRelease;
    } else {
        button = Qt::NoButton;
    }
    QMouseEvent me(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
    qApp->notify(w, &me);
}
inline void press(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton) { mouse(QTest::MousePress, w, pos, b); }
inline void move(QWidget* w, QPoint pos) { mouse(QTest::MouseMove, w, pos); }
inline void release(QWidget* w, QPoint pos, Qt::MouseButton b = Qt::LeftButton) {
    mouse(QTest::MouseRelease, w, pos, b);
}
inline void click(QWidget* w, QPoint pos, Qt::MouseButton b) {
    press(w, pos, b);
    release(w, pos, b);
}

// Left-button drag from `from` through `via` to `to`, released at `to`.
inline void drag(QWidget* w, QPoint from, QPoint to, const QList<QPoint>& via = {}) {
    press(w, from);
    for (const QPoint& p : via)
        move(w, p);
    move(w, to);
    release(w, to);
}

// The two corners of a drag that spans a `size` rectangle at `top_left` (both corners inside).
inline QPoint far_corner(QPoint top_left, QSize size) { return top_left + QPoint(size.width() - 1, size.height() - 1); }

// What the overlay's window shows now, in device pixels: its backing store on the offscreen
// platform, the X server's pixels under X11.
inline QImage on_screen(QWidget* w) {
    QCoreApplication::processEvents();
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        const auto* store = dynamic_cast<const QImage*>(w->backingStore()->paintDevice());
        if (!store)
            return {};
        return store->convertToFormat(QImage::Format_RGB32);
    }
    const QRect g(w->mapToGlobal(QPoint(0, 0)), w->size());
    const QPixmap shot = w->windowHandle()->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height());
    return shot.toImage().convertToFormat(QImage::Format_RGB32);
}

// The overlay of the selector's first screen, which gets the keyboard.
inline QWidget* first_overlay(RegionSelector* s) { return s->overlays().first(); }

// The same input and look on the selector's first overlay.
inline void press(RegionSelector* s, QPoint pos, Qt::MouseButton b = Qt::LeftButton) {
    press(first_overlay(s), pos, b);
}
inline void move(RegionSelector* s, QPoint pos) { move(first_overlay(s), pos); }
inline void release(RegionSelector* s, QPoint pos, Qt::MouseButton b = Qt::LeftButton) {
    release(first_overlay(s), pos, b);
}
inline void click(RegionSelector* s, QPoint pos, Qt::MouseButton b) { click(first_overlay(s), pos, b); }
inline void drag(RegionSelector* s, QPoint from, QPoint to, const QList<QPoint>& via = {}) {
    drag(first_overlay(s), from, to, via);
}
inline QImage on_screen(RegionSelector* s) { return on_screen(first_overlay(s)); }
// What a full repaint of the first overlay shows.
inline QImage repainted(RegionSelector* s) {
    return first_overlay(s)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Records every signal of a selector.
struct Outcome {
    QList<QPixmap> selected;
    int cancelled = 0;
    explicit Outcome(RegionSelector* s) {
        QObject::connect(s, &RegionSelector::region_selected, s, [this](const QPixmap& p) { selected.append(p); });
        QObject::connect(s, &RegionSelector::cancelled, s, [this] { ++cancelled; });
    }
};

// The first pixel at which two images differ, as text, or an empty string when they are equal.
inline QString first_difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return QStringLiteral("sizes differ: %1x%2 vs %3x%4")
            .arg(a.width())
            .arg(a.height())
            .arg(b.width())
            .arg(b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel (%1, %2): %3 vs %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
    return {};
}

// Whether `cut` holds exactly the screenshot pixels of `source` (pattern_screenshot).
inline QString cut_mismatch(const QPixmap& cut, const QRect& source) {
    if (cut.size() != source.size())
        return QStringLiteral("cut-out is %1x%2, expected %3x%4")
            .arg(cut.width())
            .arg(cut.height())
            .arg(source.width())
            .arg(source.height());
    if (cut.devicePixelRatio() != 1.0)
        return QStringLiteral("cut-out has device pixel ratio %1").arg(cut.devicePixelRatio());
    const QImage img = cut.toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != pattern_pixel(source.x() + x, source.y() + y))
                return QStringLiteral("cut-out pixel (%1, %2) is not image pixel (%3, %4)")
                    .arg(x)
                    .arg(y)
                    .arg(source.x() + x)
                    .arg(source.y() + y);
    return {};
}

// Offscreen runs get the screens described in tests/capture/<screens_json> instead of the
// platform's default screen, so every run sees the same desktop.
inline void use_offscreen_screens(const char* screens_json) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen")
        return;
    qputenv("QT_QPA_PLATFORM",
            QByteArray("offscreen:configfile=") + FOLVANE_TEST_SOURCE_DIR "/capture/" + screens_json);
}

}  // namespace folvane::testing

// QTEST_MAIN with the offscreen screens of `screens_json`.
#define FOLVANE_SELECTOR_TEST_MAIN(TestClass, screens_json)    \
    int main(int argc, char** argv) {                          \
        folvane::testing::use_offscreen_screens(screens_json); \
        QApplication app(argc, argv);                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);               \
        TestClass tc;                                          \
        QTEST_SET_MAIN_SOURCE_PATH                             \
        return QTest::qExec(&tc, argc, argv);                  \
    }
