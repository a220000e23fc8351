// The real grab of the one Xvfb screen: a window of a known colour shows up in the screenshot at
// its physical position, and the image is in physical pixels with a device pixel ratio of 1.0.
// Built twice: as is, and with Qt scaling the screen by FOLVANE_TEST_SCALE.
#include "capture/capture.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QtTest>

#ifndef FOLVANE_TEST_SCALE
#define FOLVANE_TEST_SCALE 1
#endif

using namespace folvane;

class TestCaptureX11 : public QObject {
    Q_OBJECT
private slots:
    void grabs_the_screen_in_physical_pixels() {
        const int scale = FOLVANE_TEST_SCALE;
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        QCOMPARE(QGuiApplication::screens().size(), 1);
        const QRect logical = screen->geometry();
        QCOMPARE(screen->devicePixelRatio(), qreal(scale));
        QCOMPARE(virtual_desktop_geometry(), logical);

        QWidget window(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(200, 30, 100));
        window.setPalette(palette);
        window.setGeometry(100, 60, 120, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QPixmap shot;
        const QRgb colour = qRgb(200, 30, 100);
        // The X server paints the window shortly after it is mapped.
        QTRY_VERIFY_WITH_TIMEOUT((shot = capture_screen(), shot.toImage().pixel(110 * scale, 70 * scale) == colour),
                                 5000);
        QCOMPARE(shot.devicePixelRatio(), 1.0);
        QCOMPARE(shot.size(), logical.size() * scale);
        const QImage image = shot.toImage();
        // The window's corners in physical pixels, and just outside them.
        QCOMPARE(image.pixel(100 * scale, 60 * scale), colour);
        QCOMPARE(image.pixel(220 * scale - 1, 140 * scale - 1), colour);
        QVERIFY(image.pixel(100 * scale - 1, 60 * scale) != colour);
        QVERIFY(image.pixel(220 * scale, 140 * scale - 1) != colour);
    }
};

int main(int argc, char** argv) {
    if (FOLVANE_TEST_SCALE != 1)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(FOLVANE_TEST_SCALE));
    QApplication app(argc, argv);
    TestCaptureX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_capture_x11.moc"
