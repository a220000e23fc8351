// X servers that lack an extension the fast grab uses.  Each run names its functions:
//   without_mit_shm  Xvfb -extension MIT-SHM with the two monitors (a remote display looks so)
//   without_randr    Xvfb -extension RANDR: no monitors to read, one monitor is the root
#include "capture/capture_backend.h"
#include "capture/capture_backend_qt.h"
#include "capture/capture_backend_x11.h"
#include "x11_desktop.h"

#include <QGuiApplication>
#include <QtTest>

using namespace folvane;
using namespace folvane::test;

class TestCaptureX11Degraded : public QObject {
    Q_OBJECT
private slots:
    void without_mit_shm() {
        const QSize root(2880, 1024);
        QCOMPARE(show_on_root(pattern_picture(root)), QString());

        // Forced, the MIT-SHM backend says why it cannot grab.
        X11ShmCaptureBackend shm;
        QVERIFY(shm.probe().contains(QLatin1String("MIT-SHM")));
        const DesktopGrab failed = shm.grab();
        QVERIFY(!failed.ok());
        QVERIFY2(failed.error.contains(QLatin1String("no MIT-SHM extension")), qPrintable(failed.error));

        // Chosen automatically, Qt's grab takes over; the reason is logged once per process.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("through Qt.*no MIT-SHM extension"));
        const std::unique_ptr<CaptureBackend> backend = make_capture_backend();
        QCOMPARE(backend->name(), QStringLiteral("qt"));
        QTest::failOnWarning(QRegularExpression("."));
        QCOMPARE(make_capture_backend()->name(), QStringLiteral("qt"));

        const DesktopGrab grab = backend->grab();
        QVERIFY2(grab.ok(), qPrintable(grab.error));
        QCOMPARE(grab.monitors, (QVector<MonitorRect>{{QStringLiteral("A"), QRect(0, 0, 1600, 900)},
                                                      {QStringLiteral("B"), QRect(1600, 0, 1280, 1024)}}));
        QCOMPARE(compare_rgb(grab.image, seen_on_monitors_a_b(pattern_picture(root))), QString());
    }

    void without_randr() {
        const QSize root(2880, 1024);
        QCOMPARE(show_on_root(pattern_picture(root)), QString());
        const QVector<MonitorRect> whole{{QString(), QRect(QPoint(0, 0), root)}};

        X11ShmCaptureBackend shm;
        const DesktopGrab by_shm = shm.grab();
        QVERIFY2(by_shm.ok(), qPrintable(by_shm.error));
        QCOMPARE(by_shm.monitors, whole);
        QCOMPARE(compare_rgb(by_shm.image, pattern_picture(root)), QString());

        QtCaptureBackend qt;
        const DesktopGrab by_qt = qt.grab();
        QVERIFY2(by_qt.ok(), qPrintable(by_qt.error));
        // Named by Qt, not by RandR.
        QVector<QRect> rects;
        for (const MonitorRect& m : by_qt.monitors)
            rects.push_back(m.rect);
        QCOMPARE(rects, QVector<QRect>{whole[0].rect});
        QCOMPARE(compare_rgb(by_qt.image, by_shm.image), QString());
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    TestCaptureX11Degraded test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_capture_x11_degraded.moc"
