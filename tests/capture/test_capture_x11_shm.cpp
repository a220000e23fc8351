// The MIT-SHM backend on a private Xvfb of 2880x1024 split into two RandR monitors, A 1600x900+0+0
// and B 1280x1024+1600+0 (tests/run-test --monitors).  The root shows known pictures; the
// reference is ImageMagick's `import -window root`, another client using plain GetImage.
#include "capture/capture_backend.h"
#include "capture/capture_backend_x11.h"
#include "x11_desktop.h"

#include <QGuiApplication>
#include <QPainter>
#include <QtTest>

#include <thread>

using namespace folvane;
using namespace folvane::test;

namespace {

const QSize kRoot(2880, 1024);
const QVector<MonitorRect> kMonitors{{QStringLiteral("A"), QRect(0, 0, 1600, 900)},
                                     {QStringLiteral("B"), QRect(1600, 0, 1280, 1024)}};

}  // namespace

class TestCaptureX11Shm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(show_on_root(pattern_picture(kRoot)), QString()); }

    // The whole root, pixel for pixel as another client reads it, and the monitors in physical
    // pixels.  The X server hands over its padding byte as it holds it; the image must still be
    // opaque Format_RGB32 whatever that byte is.
    void grab_matches_reference_data() {
        QTest::addColumn<quint32>("padding");
        QTest::newRow("padding 0xff") << 0xffu;
        QTest::newRow("padding 0") << 0u;
    }
    void grab_matches_reference() {
        QFETCH(quint32, padding);
        QImage picture = pattern_picture(kRoot);
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = (line[x] & 0xffffff) | padding << 24;
        }
        QCOMPARE(show_on_root(picture), QString());

        X11ShmCaptureBackend backend;
        QCOMPARE(backend.probe(), QString());
        const DesktopGrab grab = backend.grab();
        QVERIFY2(grab.ok(), qPrintable(grab.error));
        QVERIFY(grab.kept_memory);
        QCOMPARE(grab.image.format(), QImage::Format_RGB32);
        QCOMPARE(grab.image.devicePixelRatio(), 1.0);
        QCOMPARE(grab.image.size(), kRoot);
        QCOMPARE(grab.monitors, kMonitors);
        const QImage reference = import_root();
        QVERIFY(!reference.isNull());
        QCOMPARE(compare_rgb(reference, picture), QString());
        QCOMPARE(compare_rgb(grab.image, seen_on_monitors_a_b(reference)), QString());

        for (int y = 0; y < kRoot.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(grab.image.constScanLine(y));
            for (int x = 0; x < kRoot.width(); ++x) {
                if (line[x] >> 24 != 0xff)
                    QFAIL(qPrintable(QStringLiteral("padding byte at (%1,%2) is not 0xff").arg(x).arg(y)));
            }
        }
        QImage layer(64, 64, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        QPainter(&layer).drawImage(0, 0, grab.image, 100, 100, 64, 64);
        QCOMPARE(qAlpha(layer.pixel(10, 10)), 255);
        QCOMPARE(show_on_root(pattern_picture(kRoot)), QString());
    }

    // The segment is kept: the second grab lands in the same memory and sees the new pixels.
    void second_grab_reuses_the_segment() {
        X11ShmCaptureBackend backend;
        const DesktopGrab first = backend.grab();
        QVERIFY2(first.ok(), qPrintable(first.error));
        const uchar* memory = first.image.constBits();
        const QImage owned = first.owned_image();

        const QImage changed = pattern_picture(kRoot, 0x00ff00);
        QCOMPARE(show_on_root(changed), QString());
        const DesktopGrab second = backend.grab();
        QVERIFY2(second.ok(), qPrintable(second.error));
        QCOMPARE(second.image.constBits(), memory);
        QCOMPARE(compare_rgb(second.image, seen_on_monitors_a_b(changed)), QString());
        // The lifetime rule at work: the first image shares the memory, the owned copy does not.
        QCOMPARE(compare_rgb(first.image, seen_on_monitors_a_b(changed)), QString());
        QCOMPARE(compare_rgb(owned, seen_on_monitors_a_b(pattern_picture(kRoot))), QString());
        QCOMPARE(show_on_root(pattern_picture(kRoot)), QString());
    }

    // A new root size makes a new segment of the new size; monitors are clipped to the root;
    // images of the old segment stay mapped.
    void root_resize_remakes_the_segment() {
        X11ShmCaptureBackend backend;
        const DesktopGrab before = backend.grab();
        QVERIFY2(before.ok(), qPrintable(before.error));

        const QSize smaller(2000, 900);
        QCOMPARE(resize_root(smaller, false), QString());
        const DesktopGrab after = backend.grab();
        const QString restored = resize_root(kRoot, true);  // before any check can return early
        QVERIFY2(after.ok(), qPrintable(after.error));
        QCOMPARE(after.image.size(), smaller);
        QVERIFY(after.image.constBits() != before.image.constBits());
        QCOMPARE(after.monitors, (QVector<MonitorRect>{{QStringLiteral("A"), QRect(0, 0, 1600, 900)},
                                                       {QStringLiteral("B"), QRect(1600, 0, 400, 900)}}));
        QCOMPARE(compare_rgb(after.image, pattern_picture(kRoot).copy(QRect(QPoint(0, 0), smaller))), QString());
        QCOMPARE(compare_rgb(before.image, seen_on_monitors_a_b(pattern_picture(kRoot))), QString());  // still mapped

        QCOMPARE(restored, QString());
        const DesktopGrab again = backend.grab();
        QVERIFY2(again.ok(), qPrintable(again.error));
        QCOMPARE(again.image.size(), kRoot);
        QCOMPARE(again.monitors, kMonitors);
        QCOMPARE(compare_rgb(again.image, seen_on_monitors_a_b(import_root())), QString());
    }

    // The backend's own connection lets a worker thread grab while the GUI thread is busy.
    void grab_on_a_worker_thread() {
        X11ShmCaptureBackend backend;
        QCOMPARE(backend.probe(), QString());
        DesktopGrab grab;
        std::thread worker([&] { grab = backend.grab(); });
        worker.join();
        QVERIFY2(grab.ok(), qPrintable(grab.error));
        QCOMPARE(compare_rgb(grab.image, seen_on_monitors_a_b(pattern_picture(kRoot))), QString());
    }

    void loader_on_x11_data() {
        QTest::addColumn<QByteArray>("forced");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("automatic: MIT-SHM") << QByteArray() << "x11shm" << kRoot;
        QTest::newRow("x11shm") << QByteArray("x11shm") << "x11shm" << kRoot;
        QTest::newRow("qt") << QByteArray("qt") << "qt" << kRoot;
        QTest::newRow("test") << QByteArray("test") << "test" << QSize(1280, 800);
        QTest::newRow("unknown: automatic") << QByteArray("X11SHM") << "x11shm" << kRoot;
    }
    void loader_on_x11() {
        QFETCH(QByteArray, forced);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        qputenv(kCaptureBackendEnv, forced);
        if (!forced.isEmpty() && name != QString::fromLatin1(forced))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Ignoring FOLVANE_CAPTURE_BACKEND="));
        const std::unique_ptr<CaptureBackend> backend = make_capture_backend();
        qunsetenv(kCaptureBackendEnv);
        QCOMPARE(backend->name(), name);
        const DesktopGrab grab = backend->grab();
        QVERIFY2(grab.ok(), qPrintable(grab.error));
        QCOMPARE(grab.image.size(), size);
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    TestCaptureX11Shm test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_capture_x11_shm.moc"
