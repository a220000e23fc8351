// Qt's grab against MIT-SHM on the same desktop: a private Xvfb of 2880x1024 split into two
// RandR monitors (tests/run-test --monitors), run with Qt unscaled, with QT_SCALE_FACTOR=1.5 and
// with QT_SCREEN_SCALE_FACTORS="2;1".  Whatever Qt's scaling, the Qt backend must return the root
// window with no gap, in physical pixels, with the monitors MIT-SHM reports.
#include "capture/capture_backend_qt.h"
#include "capture/capture_backend_x11.h"
#include "x11_desktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <thread>

using namespace folvane;
using namespace folvane::test;

namespace {

const QSize kRoot(2880, 1024);

// The device pixel ratio each screen should have under this run's environment.
qreal expected_ratio(qsizetype screen) {
    qreal ratio = 1;
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        ratio *= qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    if (qEnvironmentVariableIsSet("QT_SCREEN_SCALE_FACTORS"))
        ratio *= qEnvironmentVariable("QT_SCREEN_SCALE_FACTORS").split(u';').value(screen).toDouble();
    return ratio;
}

}  // namespace

class TestCaptureX11Qt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QCOMPARE(show_on_root(pattern_picture(kRoot)), QString());
        // The run really scales the screens as its name says.
        const QList<QScreen*> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 2);
        for (qsizetype i = 0; i < screens.size(); ++i)
            QCOMPARE(screens[i]->devicePixelRatio(), expected_ratio(i));
    }

    void qt_grab_equals_mit_shm() {
        QtCaptureBackend qt;
        X11ShmCaptureBackend shm;
        const DesktopGrab by_qt = qt.grab();
        const DesktopGrab by_shm = shm.grab();
        QVERIFY2(by_qt.ok(), qPrintable(by_qt.error));
        QVERIFY2(by_shm.ok(), qPrintable(by_shm.error));
        QVERIFY(!by_qt.kept_memory);
        QCOMPARE(by_qt.image.size(), kRoot);
        QCOMPARE(by_qt.image.devicePixelRatio(), 1.0);
        QCOMPARE(by_qt.image.format(), QImage::Format_RGB32);
        QCOMPARE(by_qt.monitors, by_shm.monitors);
        QCOMPARE(compare_rgb(by_qt.image, by_shm.image), QString());
        QCOMPARE(compare_rgb(by_qt.image, seen_on_monitors_a_b(pattern_picture(kRoot))), QString());
    }

    // Called on another thread, the Qt backend grabs on the GUI thread and hands the result back.
    void qt_grab_from_a_worker_thread() {
        QtCaptureBackend qt;
        DesktopGrab grab;
        std::atomic<bool> done = false;
        std::thread worker([&] {
            grab = qt.grab();
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);  // the GUI thread runs events meanwhile
        worker.join();
        QVERIFY2(grab.ok(), qPrintable(grab.error));
        QCOMPARE(compare_rgb(grab.image, seen_on_monitors_a_b(pattern_picture(kRoot))), QString());
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    TestCaptureX11Qt test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_capture_x11_qt.moc"
