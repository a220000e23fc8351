#include "canvas/annotation.h"

#include <QtTest>

using namespace folvane;

class TestAnnotation : public QObject {
    Q_OBJECT
private slots:
    void colour_is_the_records_own() {
        QColor c(10, 20, 30);
        Annotation a(tools::Rect, c, 4);
        c.setRgb(200, 200, 200);
        QCOMPARE(a.color, QColor(10, 20, 30));
    }

    void copy_is_deep() {
        Annotation a(tools::Arrow, QColor(1, 2, 3), 6, {QPointF(1, 1), QPointF(5, 5)});
        Annotation b = a;
        b.points[1] = QPointF(9, 9);
        b.color.setRgb(7, 7, 7);
        QCOMPARE(a.points[1], QPointF(5, 5));
        QCOMPARE(a.color, QColor(1, 2, 3));
    }

    void text_size_lookup_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("size");
        QTest::newRow("2") << 2 << 16;
        QTest::newRow("4") << 4 << 22;
        QTest::newRow("6") << 6 << 30;
        QTest::newRow("9") << 9 << 40;
        QTest::newRow("14") << 14 << 56;
        QTest::newRow("5 is no preset") << 5 << 24;
        QTest::newRow("0") << 0 << 24;
    }
    void text_size_lookup() {
        QFETCH(int, width);
        QFETCH(int, size);
        QCOMPARE(text_size_for_width(width), size);
    }

    void badge_radius_has_a_floor() {
        QCOMPARE(badge_radius(Annotation(tools::Number, Qt::red, 2)), 14.0);
        QCOMPARE(badge_radius(Annotation(tools::Number, Qt::red, 6)), 18.0);
    }
};

QTEST_GUILESS_MAIN(TestAnnotation)
#include "test_annotation.moc"
