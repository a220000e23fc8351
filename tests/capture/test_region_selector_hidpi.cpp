// The region selector on two offscreen screens at ratio 2.0, one of them left of the primary
// screen: the overlay spans the union (-400, 0, 1040 x 480) and paints on a ratio 2.0 surface.

#include <QtTest>

#include "capture/capture.h"
#include "capture/region_selector.h"
#include "selector_test_support.h"

using namespace folvane;
using namespace folvane::testing;

Q_DECLARE_METATYPE(QList<QPoint>)

class TestRegionSelectorHiDpi : public QObject {
    Q_OBJECT

    static QSize image_size() { return QSize(2080, 960); }

private slots:
    void initTestCase() {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QCOMPARE(virtual_desktop_geometry(), QRect(-400, 0, 1040, 480));
    }

    void overlay_covers_the_union_of_the_screens() {
        RegionSelector s(pattern_screenshot(image_size()));
        QCOMPARE(s.geometry(), QRect(-400, 0, 1040, 480));
        QCOMPARE(s.sx(), 2.0);
        QCOMPARE(s.sy(), 2.0);
        QCOMPARE(s.display().size(), QSize(1040, 480));
        QCOMPARE(s.display().devicePixelRatio(), 1.0);
    }

    // On screens at ratio 2.0 a drag of 100 x 50 overlay units is 200 x 100 image pixels;
    // positions are measured from the overlay's own corner, not from the primary screen.
    void ratio_two_selects_image_pixels_data() {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::newRow("down-right") << QPoint(10, 20) << QPoint(109, 69);
        QTest::newRow("up-left") << QPoint(109, 69) << QPoint(10, 20);
    }
    void ratio_two_selects_image_pixels() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        RegionSelector s(pattern_screenshot(image_size()));
        Outcome out(&s);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        QCOMPARE(s.windowHandle()->devicePixelRatio(), 2.0);
        press(&s, from);
        move(&s, to);
        QCOMPARE(s.label_text(), QString::fromUtf8("200 × 100"));
        release(&s, to);
        QCOMPARE(out.selected.size(), 1);
        QCOMPARE(cut_mismatch(out.selected[0], QRect(20, 40, 200, 100)), QString());
    }

    void partial_repaint_is_pixel_identical_data() {
        QTest::addColumn<QList<QPoint>>("path");
        QTest::newRow("across both screens")
            << QList<QPoint>{{300, 200}, {500, 300}, {700, 400}, {150, 50}, {301, 201}, {1039, 479}};
        QTest::newRow("label at the top edge") << QList<QPoint>{{50, 0}, {200, 100}, {201, 101}, {40, 3}};
        QTest::newRow("one-unit jitter") << QList<QPoint>{{600, 240}, {601, 241}, {600, 241}, {599, 239}};
    }
    void partial_repaint_is_pixel_identical() {
        QFETCH(QList<QPoint>, path);
        RegionSelector s(pattern_screenshot(image_size()));
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        press(&s, path[0]);
        for (int i = 0; i < path.size(); ++i) {
            if (i > 0)
                move(&s, path[i]);
            const QImage partial = on_screen(&s);
            const QImage full = s.grab().toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(partial.size(), QSize(2080, 960));
            const QString diff = first_difference(partial, full);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("after point %1: %2").arg(i).arg(diff)));
        }
        release(&s, path.last());
    }
};

FOLVANE_SELECTOR_TEST_MAIN(TestRegionSelectorHiDpi, "screens_two_hidpi.json")
#include "test_region_selector_hidpi.moc"
