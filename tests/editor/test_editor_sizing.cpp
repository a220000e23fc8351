/*
 * Checks the arithmetic that sizes the editor: the zoom and window size for a new image, the
 * largest canvas a screen allows, the zoom that fits an image into a viewport, the window after a
 * crop, and the scroll position that keeps a point in place while zooming. Most checks are pairs
 * of a `_data` function, which fills a table, and a function that Qt Test runs once per row.
 * Everything works on plain sizes and numbers, so no window is opened.
 */
#include "editor/editor_sizing.h"

#include <QtTest>

#include <limits>

using namespace folvane;

class TestEditorSizing : public QObject {
    Q_OBJECT
private slots:
    void new_window_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QSize>("window");
        // The expected sizes agree with 92% of the available area, rounded down, less 46 of
        // height: 1440 x 875 gives 1324 x 759. The window then adds 20 to the canvas width and 66
        // to its height.
        const QRect laptop(0, 25, 1440, 875);
        QTest::newRow("retina capture") << QSize(2880, 1800) << laptop << 759.0 / 1800 << QSize(1234, 825);
        QTest::newRow("fits at 100%") << QSize(400, 300) << laptop << 1.0 << QSize(420, 366);
        QTest::newRow("exactly the largest canvas") << QSize(1324, 759) << laptop << 1.0 << QSize(1344, 825);
        QTest::newRow("wide strip") << QSize(5296, 100) << laptop << 0.25 << QSize(1344, 91);
        QTest::newRow("empty image") << QSize(0, 0) << laptop << 1.0 << QSize(20, 66);
        // Only the size of the screen counts, not its negative origin: 92% of 1920 is 1766, so the
        // zoom is 1766 / 3000 and the 10 px height becomes 5.
        QTest::newRow("offset screen") << QSize(3000, 10) << QRect(-1920, 0, 1920, 1080) << 1766.0 / 3000
                                       << QSize(1786, 71);
    }
    void new_window() {
        QFETCH(QSize, image);
        QFETCH(QRect, available);
        QFETCH(double, zoom);
        QFETCH(QSize, window);
        const double z = editor_initial_zoom(image, available);
        QCOMPARE(z, zoom);
        QCOMPARE(editor_initial_window_size(image, z, available), window);
    }

    void largest_canvas() {
        QCOMPARE(editor_max_canvas(QRect(0, 0, 1440, 875)), QSize(1324, 759));
        QCOMPARE(editor_max_canvas(QRect(0, 0, 1280, 800)), QSize(1177, 690));
    }

    void fit_zoom_data() {
        QTest::addColumn<QSize>("viewport");
        QTest::addColumn<QSize>("image");
        QTest::addColumn<double>("cap");
        QTest::addColumn<double>("zoom");
        // An infinite cap leaves the zoom at the smaller of the two side ratios, as in min(1000 /
        // 200, 800 / 100) = 5.
        const double none = std::numeric_limits<double>::infinity();
        QTest::newRow("small image enlarged") << QSize(1000, 800) << QSize(200, 100) << none << 5.0;
        QTest::newRow("height decides") << QSize(1000, 800) << QSize(500, 1600) << none << 0.5;
        QTest::newRow("crop capped at 100%") << QSize(1000, 800) << QSize(200, 100) << 1.0 << 1.0;
        QTest::newRow("crop shrunk") << QSize(1000, 800) << QSize(4000, 400) << 1.0 << 0.25;
        QTest::newRow("empty side counts as 1") << QSize(100, 80) << QSize(0, 40) << none << 2.0;
    }
    void fit_zoom() {
        QFETCH(QSize, viewport);
        QFETCH(QSize, image);
        QFETCH(double, cap);
        QFETCH(double, zoom);
        QCOMPARE(editor_fit_zoom(viewport, image, cap), zoom);
    }

    // After a crop the window is sized from the crop, with no 46 taken off the screen's height.
    void window_after_crop_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QSize>("window");
        QTest::newRow("small crop") << QSize(300, 200) << 1.0 << QSize(320, 266);
        QTest::newRow("large crop limited by the screen") << QSize(3000, 2000) << 1.0 << QSize(1324, 805);
        QTest::newRow("zoomed crop") << QSize(1001, 501) << 0.5 << QSize(520, 316);
    }
    void window_after_crop() {
        QFETCH(QSize, image);
        QFETCH(double, zoom);
        QFETCH(QSize, window);
        QCOMPARE(editor_cropped_window_size(image, zoom, QRect(0, 0, 1440, 875)), window);
    }

    void anchored_scroll_data() {
        QTest::addColumn<double>("pos");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("scroll");
        QTest::addColumn<int>("result");
        QTest::newRow("zoom in, 59.99... truncated") << 400.0 << 1.15 << 100 << 159;
        // The whole sum is truncated, not the shift alone: 100 - 52.17 = 47.83 gives 47, where
        // cutting the shift to -52 first would give 48.
        QTest::newRow("zoom out") << 400.0 << 1 / 1.15 << 100 << 47;
        QTest::newRow("truncated toward zero") << 10.0 << 1 / 1.15 << 0 << -1;
        QTest::newRow("no change") << 400.0 << 1.0 << 37 << 37;
    }
    void anchored_scroll() {
        QFETCH(double, pos);
        QFETCH(double, ratio);
        QFETCH(int, scroll);
        QFETCH(int, result);
        QCOMPARE(editor_anchored_scroll(pos, ratio, scroll), result);
    }
};

QTEST_GUILESS_MAIN(TestEditorSizing)
#include "test_editor_sizing.moc"
