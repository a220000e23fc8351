// Where Pin to Screen opens: the rect arithmetic alone, on screens side by side, above one
// another, at negative positions and with a device pixel ratio.
#include "editor/pin_placement.h"

#include <QtTest>

using namespace folvane;

class TestPinPlacement : public QObject {
    Q_OBJECT
private slots:
    void placement_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QRect>("shown");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<double>("zoom");
        const QRect laptop(0, 25, 1440, 875);  // below a 25-pixel menu bar
        const int o = kPinOffset;
        QTest::newRow("picture in view: offset from its corner") << QSize(400, 300) << 1.0 << QRect(200, 150, 400, 300)
                                                                 << laptop << QRect(200 + o, 150 + o, 400, 300) << 1.0;
        QTest::newRow("pushed back in at the right and bottom")
            << QSize(400, 300) << 1.0 << QRect(1200, 700, 240, 200) << laptop << QRect(1040, 600, 400, 300) << 1.0;
        QTest::newRow("zoomed in and scrolled: the part shown, not the canvas origin")
            << QSize(300, 200) << 1.0 << QRect(110, 160, 780, 520) << laptop << QRect(110 + o, 160 + o, 300, 200)
            << 1.0;
        QTest::newRow("larger than the screen: shrunk to fit with the offset")
            << QSize(2880, 1750) << 1.0 << QRect(10, 40, 1300, 800) << laptop << QRect(10 + o, 49, 1401, 851)
            << 851.0 / 1750;
        QTest::newRow("as large as the screen: shrunk by the offset, so it is seen")
            << QSize(1440, 875) << 1.0 << QRect(0, 25, 1440, 875) << laptop << QRect(o, 25 + o, 1401, 851)
            << 851.0 / 875;
        QTest::newRow("wider than the screen only") << QSize(2880, 100) << 1.0 << QRect(10, 40, 1300, 50) << laptop
                                                    << QRect(o, 40 + o, 1416, 49) << 1416.0 / 2880;
        QTest::newRow("screen left of the primary, negative x")
            << QSize(400, 300) << 1.0 << QRect(-300, 100, 250, 300) << QRect(-1920, 0, 1920, 1080)
            << QRect(-400, 100 + o, 400, 300) << 1.0;
        QTest::newRow("screen above the primary, negative y")
            << QSize(400, 300) << 1.0 << QRect(100, -1000, 800, 600) << QRect(0, -1080, 1920, 1080)
            << QRect(100 + o, -1000 + o, 400, 300) << 1.0;
        QTest::newRow("ratio 2: device pixels shown at half the size")
            << QSize(800, 600) << 2.0 << QRect(100, 100, 500, 400) << laptop << QRect(100 + o, 100 + o, 400, 300)
            << 1.0;
        QTest::newRow("ratio 2, larger than the screen") << QSize(5760, 1750) << 2.0 << QRect(0, 25, 1440, 875)
                                                         << laptop << QRect(o, 25 + o, 1416, 430) << 1416.0 * 2 / 5760;
        QTest::newRow("nothing shown: the screen's corner")
            << QSize(400, 300) << 1.0 << QRect() << laptop << QRect(o, 25 + o, 400, 300) << 1.0;
        QTest::newRow("empty image") << QSize(0, 0) << 1.0 << QRect(10, 40, 100, 100) << laptop
                                     << QRect(10 + o, 40 + o, 1, 1) << 1.0;
    }
    void placement() {
        QFETCH(QSize, image);
        QFETCH(double, ratio);
        QFETCH(QRect, shown);
        QFETCH(QRect, available);
        QFETCH(QRect, geometry);
        QFETCH(double, zoom);
        const PinPlacement placed = place_pin(image, ratio, shown, available);
        QCOMPARE(placed.geometry, geometry);
        QCOMPARE(placed.zoom, zoom);
        QVERIFY(available.contains(placed.geometry));
    }
};

QTEST_MAIN(TestPinPlacement)
#include "test_pin_placement.moc"
