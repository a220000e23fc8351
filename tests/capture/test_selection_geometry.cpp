// The selector's pure geometry: spanned rectangle, threshold, truncation, label, repaint region.

#include <QtTest>

#include "capture/selection_geometry.h"

using namespace folvane;

namespace {
qint64 area(const QRegion& r) {
    qint64 a = 0;
    for (const QRect& rect : r)
        a += qint64(rect.width()) * rect.height();
    return a;
}
bool covers(const QRegion& outer, const QRegion& inner) { return inner.subtracted(outer).isEmpty(); }
}  // namespace

class TestSelectionGeometry : public QObject {
    Q_OBJECT
private slots:
    void spanned_rectangle_data() {
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QPoint>("current");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("click") << QPoint(5, 7) << QPoint(5, 7) << QRect(5, 7, 1, 1);
        QTest::newRow("down-right") << QPoint(10, 10) << QPoint(109, 59) << QRect(10, 10, 100, 50);
        QTest::newRow("up-left") << QPoint(109, 59) << QPoint(10, 10) << QRect(10, 10, 100, 50);
        QTest::newRow("up-right") << QPoint(10, 59) << QPoint(109, 10) << QRect(10, 10, 100, 50);
        QTest::newRow("down-left") << QPoint(109, 10) << QPoint(10, 59) << QRect(10, 10, 100, 50);
        QTest::newRow("one unit left") << QPoint(10, 5) << QPoint(9, 5) << QRect(9, 5, 2, 1);
        QTest::newRow("negative") << QPoint(-5, -5) << QPoint(-20, 3) << QRect(-20, -5, 16, 9);
    }
    void spanned_rectangle() {
        QFETCH(QPoint, origin);
        QFETCH(QPoint, current);
        QFETCH(QRect, rect);
        QCOMPARE(selection_rect(origin, current), rect);
    }

    void threshold_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("large");
        QTest::newRow("1x1") << QSize(1, 1) << false;
        QTest::newRow("5x5") << QSize(5, 5) << false;
        QTest::newRow("6x5") << QSize(6, 5) << false;
        QTest::newRow("5x6") << QSize(5, 6) << false;
        QTest::newRow("6x6") << QSize(6, 6) << true;
        QTest::newRow("500x6") << QSize(500, 6) << true;
    }
    void threshold() {
        QFETCH(QSize, size);
        QFETCH(bool, large);
        QCOMPARE(is_large_enough(QRect(QPoint(3, 4), size)), large);
    }

    void image_rectangle_and_label_data() {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<double>("sx");
        QTest::addColumn<double>("sy");
        QTest::addColumn<QRect>("source");
        QTest::addColumn<QString>("label");
        QTest::newRow("ratio 1") << QRect(10, 20, 30, 40) << 1.0 << 1.0 << QRect(10, 20, 30, 40)
                                 << QString::fromUtf8("30 × 40");
        QTest::newRow("ratio 2") << QRect(10, 20, 100, 50) << 2.0 << 2.0 << QRect(20, 40, 200, 100)
                                 << QString::fromUtf8("200 × 100");
        // Each value on its own: 7 * 1.5 = 10.5 -> 10, 11 * 1.5 = 16.5 -> 16.
        QTest::newRow("ratio 1.5") << QRect(7, 7, 11, 11) << 1.5 << 1.5 << QRect(10, 10, 16, 16)
                                   << QString::fromUtf8("16 × 16");
        QTest::newRow("different ratios")
            << QRect(3, 3, 9, 9) << 1.25 << 1.0 / 3 << QRect(3, 1, 11, 3) << QString::fromUtf8("11 × 3");
        QTest::newRow("ratio below 1") << QRect(1, 1, 3, 3) << 0.5 << 0.5 << QRect(0, 0, 1, 1)
                                       << QString::fromUtf8("1 × 1");
    }
    void image_rectangle_and_label() {
        QFETCH(QRect, rect);
        QFETCH(double, sx);
        QFETCH(double, sy);
        QFETCH(QRect, source);
        QFETCH(QString, label);
        QCOMPARE(source_rect(rect, sx, sy), source);
        QCOMPARE(size_label_text(rect, sx, sy), label);
    }

    void label_box_data() {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QRect>("box");
        // advance 50 -> width 62, line height 14 -> height 20
        QTest::newRow("above") << QRect(100, 100, 50, 50) << QRect(104, 76, 62, 20);
        QTest::newRow("exactly fits above") << QRect(100, 24, 50, 50) << QRect(104, 0, 62, 20);
        QTest::newRow("one unit short: inside") << QRect(100, 23, 50, 50) << QRect(104, 27, 62, 20);
        QTest::newRow("at the top edge: inside") << QRect(0, 0, 50, 50) << QRect(4, 4, 62, 20);
    }
    void label_box() {
        QFETCH(QRect, rect);
        QFETCH(QRect, box);
        QCOMPARE(label_box_rect(rect, 50, 14), box);
        QCOMPARE(label_text_origin(box), QPoint(box.x() + 6, box.bottom() + 1 - 5));
    }

    // The repaint region holds every place either selection painted, except where both show
    // the bright picture.
    void changed_region_covers_both_pictures_data() {
        QTest::addColumn<QRect>("before");
        QTest::addColumn<QRect>("after");
        QTest::newRow("no selection yet") << QRect() << QRect(10, 10, 50, 40);
        QTest::newRow("grow") << QRect(10, 10, 50, 40) << QRect(10, 10, 51, 41);
        QTest::newRow("shrink") << QRect(10, 10, 300, 200) << QRect(10, 10, 20, 20);
        QTest::newRow("disjoint") << QRect(10, 10, 20, 20) << QRect(400, 300, 20, 20);
        QTest::newRow("tiny") << QRect(10, 10, 1, 1) << QRect(10, 10, 2, 3);
    }
    void changed_region_covers_both_pictures() {
        QFETCH(QRect, before);
        QFETCH(QRect, after);
        const QRect label_before = before.isEmpty() ? QRect() : QRect(before.x() + 4, before.y() - 24, 70, 20);
        const QRect label_after = QRect(after.x() + 4, after.y() - 24, 70, 20);
        const SelectionFootprint a{before, label_before}, b{after, label_after};
        const QRegion changed = changed_region(a, b);
        QVERIFY(covers(changed, footprint_region(b).subtracted(QRegion(before.adjusted(2, 2, -2, -2)))));
        QVERIFY(covers(changed, footprint_region(a).subtracted(QRegion(after.adjusted(2, 2, -2, -2)))));
        QVERIFY(covers(changed, label_before));
        QVERIFY(covers(changed, label_after));
        // Each border, on both of its sides.
        for (const QRect& r : {before, after}) {
            if (r.isEmpty())
                continue;
            for (const QPoint& p : {r.topLeft() + QPoint(-2, -2), r.topLeft() + QPoint(1, 1), r.bottomRight(),
                                    r.bottomRight() + QPoint(2, 2), QPoint(r.center().x(), r.top() - 1),
                                    QPoint(r.right() + 1, r.center().y())})
                QVERIFY2(changed.contains(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        }
        QCOMPARE(changed_region(b, a), changed);
    }

    void unchanged_selection_repaints_nothing() {
        const SelectionFootprint f{QRect(10, 10, 300, 200), QRect(14, 0, 70, 20)};
        QVERIFY(changed_region(f, f).isEmpty());
        QVERIFY(changed_region({}, {}).isEmpty());
    }

    // Moving one corner of a large selection by one unit repaints bands along two edges, not the
    // bright inside.
    void one_unit_move_repaints_a_thin_band() {
        const SelectionFootprint a{QRect(100, 100, 2000, 1500), QRect(104, 76, 90, 20)};
        const SelectionFootprint b{QRect(100, 100, 2001, 1501), QRect(104, 76, 90, 20)};
        const QRegion changed = changed_region(a, b);
        QVERIFY(!changed.contains(QPoint(1000, 800)));
        QVERIFY2(area(changed) < (2000 + 1500) * 12 + 90 * 30, qPrintable(QString::number(area(changed))));
    }

    // The image cell under the pointer, on the pressed overlay and beyond it.  Wayland with each
    // output in its own pixels (1920x1080 at scale 1, 1280x720 at scale 2 to its right): a drag
    // continuing onto the other output reports positions in the compositor's logical layout.
    // X11 with screens at ratios 1 and 2: positions continue in the pressed overlay's units.
    void cell_under_the_pointer_data() {
        QTest::addColumn<QVector<OverlayCells>>("overlays");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<int>("overlay");
        QTest::addColumn<QPointF>("pos");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QRectF>("cell");
        const QVector<OverlayCells> wayland{{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), QSizeF(1, 1)},
                                            {QRect(1920, 0, 640, 360), QRect(1920, 0, 1280, 720), QSizeF(2, 2)}};
        const QSize wayland_image(3200, 1080);
        const QVector<OverlayCells> x11{{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), QSizeF(1, 1)},
                                        {QRect(1920, 0, 1920, 1080), QRect(1920, 0, 3840, 2160), QSizeF(2, 2)}};
        const QSize x11_image(5760, 2160);
        QTest::newRow("scale 1, inside") << wayland << wayland_image << 0 << QPointF(100.5, 120) << true
                                         << QRectF(100, 120, 1, 1);
        QTest::newRow("scale 2, inside") << wayland << wayland_image << 1 << QPointF(30, 50.5) << true
                                         << QRectF(1980, 100, 2, 2);
        QTest::newRow("scale 1 onto scale 2")
            << wayland << wayland_image << 0 << QPointF(2000, 200) << true << QRectF(2080, 400, 2, 2);
        QTest::newRow("scale 2 back onto scale 1")
            << wayland << wayland_image << 1 << QPointF(-120, 300) << true << QRectF(1800, 300, 1, 1);
        QTest::newRow("beyond every output: clamped")
            << wayland << wayland_image << 1 << QPointF(700, 400) << true << QRectF(3198, 800, 2, 2);
        QTest::newRow("X11, ratio 1 onto ratio 2")
            << x11 << x11_image << 0 << QPointF(2500, 300) << false << QRectF(2500, 300, 2, 2);
        QTest::newRow("X11, ratio 2 back onto ratio 1")
            << x11 << x11_image << 1 << QPointF(-100, 40) << false << QRectF(1720, 80, 1, 1);
    }
    void cell_under_the_pointer() {
        QFETCH(QVector<OverlayCells>, overlays);
        QFETCH(QSize, image);
        QFETCH(int, overlay);
        QFETCH(QPointF, pos);
        QFETCH(bool, wayland);
        QFETCH(QRectF, cell);
        const PointerSpan span = wayland ? PointerSpan::LogicalLayout : PointerSpan::OverlayUnits;
        QCOMPARE(cell_under(overlays, overlay, pos, image, span), cell);
    }
};

QTEST_MAIN(TestSelectionGeometry)
#include "test_selection_geometry.moc"
