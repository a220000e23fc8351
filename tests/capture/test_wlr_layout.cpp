// Where the outputs of a Wayland desktop go in one image of physical pixels: each at its own
// pixels, side by side and stacked outputs touching whatever their scales, and nothing overlapping.
#include "capture/output_layout.h"

#include <QTest>

using namespace folvane;

class TestWlrLayout : public QObject {
    Q_OBJECT
private slots:
    void places_outputs_data();
    void places_outputs();
};

void TestWlrLayout::places_outputs_data() {
    QTest::addColumn<QList<QRect>>("logical");
    QTest::addColumn<QList<double>>("scales");
    QTest::addColumn<QList<QRect>>("expected");

    QTest::newRow("one output") << QList<QRect>{{0, 0, 1920, 1080}} << QList<double>{1}
                                << QList<QRect>{{0, 0, 1920, 1080}};
    QTest::newRow("one output at scale 2 away from the origin")
        << QList<QRect>{{100, 50, 640, 360}} << QList<double>{2} << QList<QRect>{{0, 0, 1280, 720}};
    QTest::newRow("scale 2 right of scale 1")
        << QList<QRect>{{0, 0, 1920, 1080}, {1920, 0, 640, 360}} << QList<double>{1, 2}
        << QList<QRect>{{0, 0, 1920, 1080}, {1920, 0, 1280, 720}};
    QTest::newRow("scale 1 right of scale 2")
        << QList<QRect>{{0, 0, 640, 360}, {640, 0, 1920, 1080}} << QList<double>{2, 1}
        << QList<QRect>{{0, 0, 1280, 720}, {1280, 0, 1920, 1080}};
    QTest::newRow("scale 2 between two at scale 1")
        << QList<QRect>{{2560, 0, 1920, 1080}, {0, 0, 1920, 1080}, {1920, 0, 640, 360}} << QList<double>{1, 1, 2}
        << QList<QRect>{{3200, 0, 1920, 1080}, {0, 0, 1920, 1080}, {1920, 0, 1280, 720}};
    QTest::newRow("stacked, scale 2 below")
        << QList<QRect>{{0, 0, 1920, 1080}, {0, 1080, 960, 540}} << QList<double>{1, 2}
        << QList<QRect>{{0, 0, 1920, 1080}, {0, 1080, 1920, 1080}};
    QTest::newRow("stacked, scale 2 above and offset")
        << QList<QRect>{{200, 0, 1280, 720}, {0, 720, 1920, 1080}} << QList<double>{2, 1}
        << QList<QRect>{{200, 0, 2560, 1440}, {0, 1440, 1920, 1080}};
    QTest::newRow("negative positions") << QList<QRect>{{-1920, -300, 1920, 1080}, {0, 0, 1920, 1080}}
                                        << QList<double>{1, 1}
                                        << QList<QRect>{{0, 0, 1920, 1080}, {1920, 300, 1920, 1080}};
    QTest::newRow("negative position at scale 2 left of the origin")
        << QList<QRect>{{-640, 0, 640, 360}, {0, 0, 1920, 1080}} << QList<double>{2, 1}
        << QList<QRect>{{0, 0, 1280, 720}, {1280, 0, 1920, 1080}};
    QTest::newRow("fractional 1.5 left of scale 1")
        << QList<QRect>{{0, 0, 1280, 720}, {1280, 0, 1920, 1080}} << QList<double>{1.5, 1}
        << QList<QRect>{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    QTest::newRow("fractional 1.25 above scale 1")
        << QList<QRect>{{0, -1152, 2048, 1152}, {0, 0, 1920, 1080}} << QList<double>{1.25, 1}
        << QList<QRect>{{0, 0, 2560, 1440}, {0, 1440, 1920, 1080}};
    // The bottom row's scale-2 output is wider in pixels than in logical units: the top row's
    // second output must still touch the first.
    QTest::newRow("two rows, scale 2 below two at scale 1")
        << QList<QRect>{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}, {0, 1080, 1440, 900}} << QList<double>{1, 1, 2}
        << QList<QRect>{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}, {0, 1080, 2880, 1800}};
    QTest::newRow("two rows, two outputs each")
        << QList<QRect>{{0, 0, 640, 360}, {640, 0, 1920, 1080}, {0, 1080, 1920, 1080}, {1920, 1080, 1920, 1080}}
        << QList<double>{2, 1, 1, 1}
        << QList<QRect>{{0, 0, 1280, 720}, {1280, 0, 1920, 1080}, {0, 1080, 1920, 1080}, {1920, 1080, 1920, 1080}};
    QTest::newRow("a logical gap stays") << QList<QRect>{{0, 0, 1920, 1080}, {2020, 0, 1920, 1080}}
                                         << QList<double>{1, 1}
                                         << QList<QRect>{{0, 0, 1920, 1080}, {2020, 0, 1920, 1080}};
    // Placed by logical offsets alone the second output would cover the first's lower right.
    QTest::newRow("touching at a corner")
        << QList<QRect>{{0, 0, 960, 540}, {960, 540, 1920, 1080}} << QList<double>{2, 1}
        << QList<QRect>{{0, 0, 1920, 1080}, {1920, 1080, 1920, 1080}};
    QTest::newRow("no outputs") << QList<QRect>{} << QList<double>{} << QList<QRect>{};
}

void TestWlrLayout::places_outputs() {
    QFETCH(QList<QRect>, logical);
    QFETCH(QList<double>, scales);
    QFETCH(QList<QRect>, expected);
    QVector<OutputGeometry> outputs;
    for (int i = 0; i < logical.size(); ++i)
        outputs.push_back(
            {logical[i], QSize(qRound(logical[i].width() * scales[i]), qRound(logical[i].height() * scales[i]))});
    QCOMPARE(place_outputs_in_pixels(outputs), expected);
}

QTEST_APPLESS_MAIN(TestWlrLayout)
#include "test_wlr_layout.moc"
