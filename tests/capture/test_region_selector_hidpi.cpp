// The region selector on two offscreen screens at ratio 2.0, one of them left of the primary
// screen: one overlay per screen, each on its own screen at ratio 2.0, drawing its part of the
// image 1:1 in device pixels.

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

    void one_overlay_per_screen() {
        RegionSelector s(pattern_screenshot(image_size()));
        const QList<QScreen*> screens = QGuiApplication::screens();
        QCOMPARE(s.overlays().size(), screens.size());
        QRect covered;
        for (int i = 0; i < screens.size(); ++i) {
            QCOMPARE(s.overlays()[i]->geometry(), screens[i]->geometry());
            QCOMPARE(s.cell(i), QSizeF(2.0, 2.0));
            covered |= s.overlays()[i]->geometry();
        }
        QCOMPARE(covered, QRect(-400, 0, 1040, 480));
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
        QVERIFY(QTest::qWaitForWindowExposed(first_overlay(&s)));
        QCOMPARE(first_overlay(&s)->windowHandle()->devicePixelRatio(), 2.0);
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
        // The pressed overlay's part of the rectangle stays the same while its label's numbers change.
        QTest::newRow("moving on the other screen") << QList<QPoint>{{50, 50}, {500, 100}, {600, 100}, {620, 100}};
        QTest::newRow("one-unit jitter") << QList<QPoint>{{600, 240}, {601, 241}, {600, 241}, {599, 239}};
    }
    void partial_repaint_is_pixel_identical() {
        QFETCH(QList<QPoint>, path);
        RegionSelector s(pattern_screenshot(image_size()));
        s.show();
        for (QWidget* w : s.overlays())
            QVERIFY(QTest::qWaitForWindowExposed(w));
        press(&s, path[0]);
        for (int i = 0; i < path.size(); ++i) {
            if (i > 0)
                move(&s, path[i]);
            // Every overlay; the events go to the pressed one (the left screen, whose corner is the
            // union's), as the pointer grab delivers them while a drag crosses onto the other.
            for (QWidget* w : s.overlays()) {
                const QImage partial = on_screen(w);
                const QImage full = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
                QCOMPARE(partial.size(), w->size() * 2);
                const QString diff = first_difference(partial, full);
                QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("after point %1: %2").arg(i).arg(diff)));
            }
        }
        release(&s, path.last());
    }
};

FOLVANE_SELECTOR_TEST_MAIN(TestRegionSelectorHiDpi, "screens_two_hidpi.json")
#include "test_region_selector_hidpi.moc"
