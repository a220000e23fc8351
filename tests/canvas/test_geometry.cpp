// The pure geometry behind hit testing, selection frames and drawing constraints.

#include "canvas/geometry.h"

#include <QtTest>

#include <cmath>

using namespace folvane;

class TestGeometry : public QObject {
    Q_OBJECT
private slots:
    void round_half_even_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        QTest::newRow("16.5 to even 16") << 16.5 << 16.0;
        QTest::newRow("17.5 to even 18") << 17.5 << 18.0;
        QTest::newRow("0.5 to 0") << 0.5 << 0.0;
        QTest::newRow("-1.5 to -2") << -1.5 << -2.0;
        QTest::newRow("-2.5 to -2") << -2.5 << -2.0;
        QTest::newRow("2.4999 down") << 2.4999 << 2.0;
        QTest::newRow("2.5001 up") << 2.5001 << 3.0;
    }
    void round_half_even() {
        QFETCH(double, value);
        QFETCH(double, rounded);
        QCOMPARE(folvane::round_half_even(value), rounded);
    }

    void normalized_box_of_any_corner_order() {
        const QRectF r = normalized_box(QPointF(50, 10), QPointF(10, 40));
        QCOMPARE(r, QRectF(10, 10, 40, 30));
        QVERIFY(r.width() >= 0 && r.height() >= 0);
    }

    void point_to_segment_dist_data() {
        QTest::addColumn<QPointF>("p");
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<double>("dist");
        QTest::newRow("perpendicular to the middle") << QPointF(5, 3) << QPointF(0, 0) << QPointF(10, 0) << 3.0;
        QTest::newRow("beyond b clamps to b") << QPointF(13, 4) << QPointF(0, 0) << QPointF(10, 0) << 5.0;
        QTest::newRow("before a clamps to a") << QPointF(-3, -4) << QPointF(0, 0) << QPointF(10, 0) << 5.0;
        QTest::newRow("on the segment") << QPointF(4, 4) << QPointF(0, 0) << QPointF(10, 10) << 0.0;
        QTest::newRow("degenerate segment is a point") << QPointF(3, 4) << QPointF(0, 0) << QPointF(0.01, 0.01) << 5.0;
    }
    void point_to_segment_dist() {
        QFETCH(QPointF, p);
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        QFETCH(double, dist);
        QVERIFY2(std::abs(folvane::point_to_segment_dist(p, a, b) - dist) < 1e-9,
                 qPrintable(QString::number(folvane::point_to_segment_dist(p, a, b))));
    }

    // A 100 x 100 box with t = 8 is hit within 8 of its outline, inside or outside; a 10 x 10 box
    // has no inner part, so its whole 26 x 26 grown box hits.
    void near_rect_edge_data() {
        QTest::addColumn<QPointF>("p");
        QTest::addColumn<QPointF>("p1");
        QTest::addColumn<QPointF>("p2");
        QTest::addColumn<bool>("hit");
        const QPointF a(100, 100), b(200, 200);
        QTest::newRow("on the border") << QPointF(100, 150) << a << b << true;
        QTest::newRow("8 outside, edge included") << QPointF(92, 150) << a << b << true;
        QTest::newRow("8.01 outside") << QPointF(91.99, 150) << a << b << false;
        QTest::newRow("7.9 inside") << QPointF(107.9, 150) << a << b << true;
        QTest::newRow("8 inside is the inner box's edge") << QPointF(108, 150) << a << b << false;
        QTest::newRow("centre") << QPointF(150, 150) << a << b << false;
        QTest::newRow("outer corner of the grown box") << QPointF(92, 92) << a << b << true;
        QTest::newRow("corners given in reverse") << QPointF(205, 150) << b << a << true;
        QTest::newRow("small box centre") << QPointF(5, 5) << QPointF(0, 0) << QPointF(10, 10) << true;
        QTest::newRow("small box grown corner") << QPointF(-8, 18) << QPointF(0, 0) << QPointF(10, 10) << true;
        QTest::newRow("small box beyond") << QPointF(-8.5, 5) << QPointF(0, 0) << QPointF(10, 10) << false;
        QTest::newRow("16 wide box: inner part has no width")
            << QPointF(8, 50) << QPointF(0, 0) << QPointF(16, 100) << true;
    }
    void near_rect_edge() {
        QFETCH(QPointF, p);
        QFETCH(QPointF, p1);
        QFETCH(QPointF, p2);
        QFETCH(bool, hit);
        QCOMPARE(point_near_rect_edge(p, p1, p2, 8), hit);
    }

    // The band is |d - 1| < margin with margin = clamp(t / min(rx, ry), 0.3, 1.2).
    void near_ellipse_edge_data() {
        QTest::addColumn<QPointF>("p1");
        QTest::addColumn<QPointF>("p2");
        QTest::addColumn<double>("d");  // normalised distance along the x axis from the centre
        QTest::addColumn<bool>("hit");
        // 200 x 100: rx 100, ry 50, t 8 -> margin 0.3: 0.7 < d < 1.3.
        const QPointF a(0, 0), b(200, 100);
        QTest::newRow("200x100 on the outline") << a << b << 1.0 << true;
        QTest::newRow("200x100 d 0.71") << a << b << 0.71 << true;
        QTest::newRow("200x100 d 0.69") << a << b << 0.69 << false;
        QTest::newRow("200x100 d 1.29") << a << b << 1.29 << true;
        QTest::newRow("200x100 d 1.31") << a << b << 1.31 << false;
        QTest::newRow("200x100 centre") << a << b << 0.0 << false;
        // 20 x 20: r 10, t 8 -> margin 0.8: 0.2 < d < 1.8.
        const QPointF c(0, 0), e(20, 20);
        QTest::newRow("20x20 d 0.21") << c << e << 0.21 << true;
        QTest::newRow("20x20 d 0.19") << c << e << 0.19 << false;
        QTest::newRow("20x20 d 1.79") << c << e << 1.79 << true;
        QTest::newRow("20x20 d 1.81") << c << e << 1.81 << false;
        QTest::newRow("20x20 centre") << c << e << 0.0 << false;
        // 10 x 10: r 5 -> 8 / 5 = 1.6, capped at 1.2: the centre is inside the band.
        QTest::newRow("10x10 centre") << QPointF(0, 0) << QPointF(10, 10) << 0.0 << true;
        QTest::newRow("10x10 d 2.19") << QPointF(0, 0) << QPointF(10, 10) << 2.19 << true;
        QTest::newRow("10x10 d 2.21") << QPointF(0, 0) << QPointF(10, 10) << 2.21 << false;
        QTest::newRow("0.5 high: never") << QPointF(0, 0) << QPointF(100, 0.5) << 1.0 << false;
        QTest::newRow("0.5 wide: never") << QPointF(0, 0) << QPointF(0.5, 100) << 0.0 << false;
    }
    void near_ellipse_edge() {
        QFETCH(QPointF, p1);
        QFETCH(QPointF, p2);
        QFETCH(double, d);
        QFETCH(bool, hit);
        const QRectF box = normalized_box(p1, p2);
        const QPointF p(box.center().x() + d * box.width() / 2, box.center().y());
        QCOMPARE(point_near_ellipse_edge(p, p1, p2, 8), hit);
        // The same distance along the vertical axis gives the same answer.
        const QPointF q(box.center().x(), box.center().y() - d * box.height() / 2);
        QCOMPARE(point_near_ellipse_edge(q, p1, p2, 8), hit);
    }

    void polyline_bounds() {
        QVERIFY(folvane::polyline_bounds({}).isNull());
        QCOMPARE(folvane::polyline_bounds({QPointF(3, 4)}), QRectF(3, 4, 0, 0));
        QCOMPARE(folvane::polyline_bounds({QPointF(10, 5), QPointF(-2, 40), QPointF(7, -1)}), QRectF(-2, -1, 12, 41));
    }

    void constrain_line_data() {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<double>("snapped");
        QTest::newRow("30 -> 45") << 30.0 << 45.0;
        QTest::newRow("20 -> 0") << 20.0 << 0.0;
        QTest::newRow("25 -> 45") << 25.0 << 45.0;
        QTest::newRow("-100 -> -90") << -100.0 << -90.0;
        QTest::newRow("170 -> 180") << 170.0 << 180.0;
    }
    void constrain_line() {
        QFETCH(double, degrees);
        QFETCH(double, snapped);
        const QPointF s(100, 100);
        const double len = 80, a = qDegreesToRadians(degrees), b = qDegreesToRadians(snapped);
        const QPointF e = folvane::constrain_line(s, s + QPointF(len * std::cos(a), len * std::sin(a)));
        QVERIFY(std::abs(e.x() - (s.x() + len * std::cos(b))) < 1e-9);
        QVERIFY(std::abs(e.y() - (s.y() + len * std::sin(b))) < 1e-9);
    }

    void constrain_square_and_straight() {
        const QPointF s(100, 100);
        QCOMPARE(constrain_square(s, QPointF(130, 90)), QPointF(130, 70));  // (+30, -10) -> 30 x 30 up-right
        QCOMPARE(constrain_square(s, QPointF(90, 100)), QPointF(90, 110));  // dy = 0 counts as positive
        QCOMPARE(constrain_square(s, QPointF(70, 60)), QPointF(60, 60));
        QCOMPARE(constrain_straight(s, QPointF(120, 110)), QPointF(120, 100));
        QCOMPARE(constrain_straight(s, QPointF(105, 140)), QPointF(100, 140));
        QCOMPARE(constrain_straight(s, QPointF(110, 110)), QPointF(110, 100));  // tie: horizontal
    }

    void draw_from_center() {
        const auto [a, b] = folvane::draw_from_center(QPointF(100, 100), QPointF(130, 120));
        QCOMPARE(a, QPointF(70, 80));
        QCOMPARE(b, QPointF(130, 120));
        const auto [c, d] = folvane::draw_from_center(QPointF(100, 100), QPointF(140, 100));
        QCOMPARE(c, QPointF(60, 100));
        QCOMPARE(d, QPointF(140, 100));
    }
};

QTEST_GUILESS_MAIN(TestGeometry)
#include "test_geometry.moc"
