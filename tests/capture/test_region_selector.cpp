// The region selector on the offscreen platform (one 800 x 600 screen at ratio 1.0).

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <stdexcept>

#include "base/logging.h"
#include "capture/capture.h"
#include "capture/region_selector.h"
#include "selector_test_support.h"

using namespace folvane;
using namespace folvane::testing;

// Drives a RegionSelector with synthetic mouse and key events and checks the three things a user
// would notice: which signal ends the capture, what the overlay paints, and whether it is still
// visible. Mouse positions are overlay units on the 800 x 600 desktop, while cut-outs and label
// texts are image pixels; screenshots larger than the desktop supply the ratio between the two.
// Tests build their own selector, and those that look at the window show it and wait for exposure
// before sending events. Outcome gathers the cancelled and selected results that the assertions
// count.
Q_DECLARE_METATYPE(QList<QPoint>)

namespace {
// Sum of the areas of a region's rectangles.
qint64 area(const QRegion& r) {
    qint64 a = 0;
    // The rectangles of a QRegion do not overlap, so the plain sum counts no unit twice.
    for (const QRect& rect : r)
        a += qint64(rect.width()) * rect.height();
    return a;
}

// Collects the regions the widget is asked to paint.
class PaintRecorder : public QObject {
public:
    // Grows by union over the paint events seen; a unit painted twice counts once in area().
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(e)->region();
        // False passes the event on, so the watched widget still paints as usual.
        return false;
    }
};
}  // namespace

class TestRegionSelector : public QObject {
    Q_OBJECT

    QSize desktop() const { return virtual_desktop_geometry().size(); }

private slots:
    void initTestCase() {
        // The tests close one overlay after another; without this, hiding the last window could
        // ask the application to quit in the middle of the run.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // The coordinates and ratios in the tests below assume this desktop. A failure here stops
        // the run before they give misleading results.
        QCOMPARE(virtual_desktop_geometry(), QRect(0, 0, 800, 600));
    }

    void construction_prepares_the_overlay() {
        // Width and height get different ratios, 1000 / 800 = 1.25 and 1200 / 600 = 2.0, so mixing
        // up the axes would show in cell().
        const QPixmap shot = flat_screenshot(QSize(1000, 1200), QColor(200, 100, 50));
        RegionSelector s(shot);
        QWidget* w = first_overlay(&s);
        QCOMPARE(s.overlays().size(), 1);
        QVERIFY(w->isWindow());
        QVERIFY(w->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(w->geometry(), virtual_desktop_geometry());
        QCOMPARE(w->cursor().shape(), Qt::CrossCursor);
        QCOMPARE(s.cell(0), QSizeF(1.25, 2.0));
        QCOMPARE(s.full_res().size(), QSize(1000, 1200));
        QVERIFY(s.selection().isEmpty() && !s.selecting());

        // The picture keeps its colour under the selection; elsewhere it is dimmed by black at
        // alpha 100.
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QColor dim = on_screen(&s).pixelColor(400, 300);
        // Black at alpha 100 leaves 155 / 255 of each channel: 200, 100 and 50 become about 121.6,
        // 60.8 and 30.4. The tolerance of 1 allows for rounding either way.
        const auto close_to = [](int value, double expected) { return qAbs(value - expected) <= 1.0; };
        QVERIFY2(close_to(dim.red(), 200 * 155 / 255.0) && close_to(dim.green(), 100 * 155 / 255.0) &&
                     close_to(dim.blue(), 50 * 155 / 255.0),
                 qPrintable(dim.name()));
        // The sampled point (400, 300) lies in the middle of this drag, so the same pixel is read
        // first dimmed and then in full colour.
        press(&s, QPoint(300, 200));
        move(&s, QPoint(500, 400));
        QCOMPARE(on_screen(&s).pixelColor(400, 300), QColor(200, 100, 50));
        release(&s, QPoint(500, 400));
    }

    // Release outcomes: the 5 x 5 threshold, truncation, the ratio 2.0 case and both directions.
    // A kept selector shown again on a new grab: the same overlay windows when the monitor
    // layout is as before, new ones when the grab's layout changed; either way the new picture,
    // dimmed, with no selection left from the last capture.
    void reload_keeps_the_overlays_of_an_unchanged_layout_data() {
        // The layout is judged by the monitor rectangles in the grab: the second row changes only
        // the grab, and the screen itself stays 800 x 600.
        QTest::addColumn<QSize>("image");
        QTest::addColumn<bool>("kept");
        QTest::newRow("same layout") << QSize(800, 600) << true;
        QTest::newRow("the monitor grew") << QSize(1600, 1200) << false;
    }
    void reload_keeps_the_overlays_of_an_unchanged_layout() {
        QFETCH(QSize, image);
        QFETCH(bool, kept);
        const auto grab_of = [](QSize size, QColor c) {
            DesktopGrab g;
            g.image = QImage(size, QImage::Format_RGB32);
            g.image.fill(c);
            // One monitor covers the whole picture, so the image size alone decides whether the
            // layout changed.
            g.monitors = {{QString(), QRect(QPoint(0, 0), size)}};
            return g;
        };
        RegionSelector s(grab_of(QSize(800, 600), QColor(200, 100, 50)));
        // A QPointer turns null when its widget is destroyed. That tells a deleted overlay from a
        // hidden one, and a new widget at the old address cannot pass for the old one.
        QPointer<QWidget> before = first_overlay(&s);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(before));
        // Completes a first capture, so that reload() meets a hidden selector with a selection
        // already behind it.
        drag(&s, QPoint(100, 100), QPoint(300, 200));
        QVERIFY(!s.is_visible());

        s.reload(grab_of(image, QColor(0, 250, 0)));
        QCOMPARE(before.data() == first_overlay(&s), kept);
        QCOMPARE(before.isNull(), !kept);
        QCOMPARE(s.overlays().size(), 1);
        QCOMPARE(s.monitor(0), QRect(QPoint(0, 0), image));
        QCOMPARE(s.cell(0), QSizeF(image.width() / 800.0, image.height() / 600.0));
        QVERIFY(s.selection().isEmpty() && !s.selecting());
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(first_overlay(&s)));
        QCOMPARE(first_overlay(&s)->geometry(), QRect(0, 0, 800, 600));
        // Where the last capture's selection was, the new picture is dimmed like everywhere else.
        const QImage shown = on_screen(&s);
        // The first point lies inside the old selection, the second outside it. Both must show the
        // dimmed green, 250 * 155 / 255 = 151.96, rounded to 152.
        for (const QPoint p : {QPoint(200, 150), QPoint(700, 500)})
            QCOMPARE(shown.pixelColor(p), QColor(0, qRound(250 * 155 / 255.0), 0));
        s.hide();
    }

    // A selection includes both end points: far_corner({10, 20}, {100, 50}) is (109, 69), since 10
    // to 109 is 100 units. Both sides must be longer than 5 units, so 6 x 5 and 5 x 6 cancel just
    // as 5 x 5 does. At ratio 2 the 100 x 50 units at (10, 20) become 200 x 100 pixels at (20,
    // 40).
    void release_outcome_data() {
        QTest::addColumn<QSize>("image");  // screenshot size (the overlay is 800 x 600)
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("source");  // expected cut-out in image pixels; empty: cancelled
        const QSize same(800, 600), twice(1600, 1200), half_again(1200, 900);
        QTest::newRow("click") << same << QPoint(50, 50) << QPoint(50, 50) << QRect();
        QTest::newRow("6x6 selects") << same << QPoint(10, 20) << far_corner({10, 20}, {6, 6}) << QRect(10, 20, 6, 6);
        QTest::newRow("5x5 cancels") << same << QPoint(10, 20) << far_corner({10, 20}, {5, 5}) << QRect();
        QTest::newRow("6x5 cancels") << same << QPoint(10, 20) << far_corner({10, 20}, {6, 5}) << QRect();
        QTest::newRow("5x6 cancels") << same << QPoint(10, 20) << far_corner({10, 20}, {5, 6}) << QRect();
        QTest::newRow("6x6 up-left selects")
            << same << far_corner({10, 20}, {6, 6}) << QPoint(10, 20) << QRect(10, 20, 6, 6);
        QTest::newRow("ratio 2, 100x50") << twice << QPoint(10, 20) << far_corner({10, 20}, {100, 50})
                                         << QRect(20, 40, 200, 100);
        QTest::newRow("ratio 2, 100x50 bottom-right to top-left")
            << twice << far_corner({10, 20}, {100, 50}) << QPoint(10, 20) << QRect(20, 40, 200, 100);
        // On this diagonal the left edge comes from the end point and the top edge from the start,
        // so swapping the two points as a whole would not be enough.
        QTest::newRow("ratio 2, top-right to bottom-left")
            << twice << QPoint(109, 20) << QPoint(10, 69) << QRect(20, 40, 200, 100);
        // 7 * 1.5 = 10.5 and 11 * 1.5 = 16.5: each value truncated on its own.
        QTest::newRow("ratio 1.5 truncates")
            << half_again << QPoint(7, 7) << far_corner({7, 7}, {11, 11}) << QRect(10, 10, 16, 16);
        // The last unit is 799, 599; the cut-out must still reach the picture's full 1600 x 1200.
        QTest::newRow("whole desktop") << twice << QPoint(0, 0) << QPoint(799, 599) << QRect(0, 0, 1600, 1200);
    }
    void release_outcome() {
        QFETCH(QSize, image);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, source);
        RegionSelector s(pattern_screenshot(image));
        Outcome out(&s);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(first_overlay(&s)));
        // The point halfway makes the overlay see a move before the final position, as in a real
        // drag.
        drag(&s, from, to, {(from + to) / 2});
        QVERIFY(!s.is_visible());
        QVERIFY(!s.selecting());
        // Exactly one of the two signals may arrive, once. The overlay is hidden in both cases.
        if (source.isEmpty()) {
            QCOMPARE(out.cancelled, 1);
            QCOMPARE(out.selected.size(), 0);
            return;
        }
        QCOMPARE(out.cancelled, 0);
        QCOMPARE(out.selected.size(), 1);
        const QString mismatch = cut_mismatch(out.selected[0], source);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // The label gives the size in image pixels, during the drag.
    void label_text_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QString>("label");
        QTest::newRow("ratio 2") << QSize(1600, 1200) << QPoint(10, 20) << far_corner({10, 20}, {100, 50})
                                 << QString::fromUtf8("200 × 100");
        QTest::newRow("ratio 2 reversed")
            << QSize(1600, 1200) << far_corner({10, 20}, {100, 50}) << QPoint(10, 20) << QString::fromUtf8("200 × 100");
        // From 0 to 10 is 11 units, and 11 * 1.5 = 16.5 is cut to 16, as for the cut-out itself.
        QTest::newRow("ratio 1.5 truncates")
            << QSize(1200, 900) << QPoint(0, 0) << QPoint(10, 10) << QString::fromUtf8("16 × 16");
        // A press alone already covers one unit, so the label never starts at zero.
        QTest::newRow("just pressed") << QSize(800, 600) << QPoint(5, 5) << QPoint(5, 5) << QString::fromUtf8("1 × 1");
    }
    void label_text() {
        QFETCH(QSize, image);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QString, label);
        RegionSelector s(pattern_screenshot(image));
        // Without a press there is no selection and therefore no text. The selector is not shown
        // in this test; the text depends on the events only.
        QCOMPARE(s.label_text(), QString());
        press(&s, from);
        move(&s, to);
        QCOMPARE(s.label_text(), label);
        // Pins the multiplication sign itself, which a letter x could easily replace unnoticed.
        QVERIFY(s.label_text().contains(QChar(0x00D7)));
        release(&s, to);
    }

    // The box sits 4 units above the selection, or 4 units inside it where above would leave
    // the screen; checked on the painted pixels as well.
    void label_box_position_data() {
        QTest::addColumn<int>("top");  // selection's top edge
        QTest::addColumn<bool>("inside");
        // The box is the font height plus 6. It fits above when top - h - 4 is at least 0: with h
        // = 21, a top of 25 puts it at y = 0, while 24 would give -1 and sends it inside. The rows
        // are computed from the font because its height differs between systems.
        const int h = QFontMetrics(QWidget().font()).height() + 6;
        QTest::newRow("at the top edge") << 0 << true;
        QTest::newRow("just too close") << h + 3 << true;
        QTest::newRow("just fits above") << h + 4 << false;
        QTest::newRow("far below the edge") << 300 << false;
    }
    void label_box_position() {
        QFETCH(int, top);
        QFETCH(bool, inside);
        RegionSelector s(flat_screenshot(QSize(800, 600), QColor(200, 200, 200)));
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(first_overlay(&s)));
        press(&s, QPoint(100, top));
        move(&s, QPoint(300, top + 150));

        // Measured with the overlay's own font and device, so the expected size follows what is
        // really painted.
        const QFontMetrics fm(first_overlay(&s)->font(), first_overlay(&s));
        const QRect box = s.label_box();
        QCOMPARE(box.size(), QSize(fm.horizontalAdvance(s.label_text()) + 12, fm.height() + 6));
        QCOMPARE(box.x(), 104);
        QCOMPARE(box.y(), inside ? top + 4 : top - box.height() - 4);

        // Left of the text, the box darkens what lies under it: the bright selection inside,
        // the dimmed picture above.
        const QImage shown = on_screen(&s);
        const double under = inside ? 200.0 : 200.0 * 155 / 255;
        // The box leaves 95 / 255 of what it covers: 200 becomes 75 inside the selection, and the
        // dimmed 121.6 becomes 45 above it. Two blends round one after the other, hence the
        // tolerance of 2 below.
        const int expected = int(under * 95 / 255 + 0.5);
        const int got = qRed(shown.pixel(box.x() + 2, box.center().y()));
        QVERIFY2(qAbs(got - expected) <= 2,
                 qPrintable(QStringLiteral("box pixel %1, expected %2").arg(got).arg(expected)));
        release(&s, QPoint(300, top + 150));
    }

    void right_button_does_nothing() {
        RegionSelector s(pattern_screenshot(desktop()));
        Outcome out(&s);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(first_overlay(&s)));
        // Kept to show later that the ignored buttons did not change a single pixel.
        const QImage before = on_screen(&s);

        press(&s, QPoint(10, 10), Qt::RightButton);
        move(&s, QPoint(200, 200));
        release(&s, QPoint(200, 200), Qt::RightButton);
        release(&s, QPoint(200, 200));  // no press before it
        click(&s, QPoint(300, 300), Qt::MiddleButton);
        QVERIFY(s.is_visible());
        QVERIFY(s.selection().isEmpty() && !s.selecting());
        QCOMPARE(out.cancelled + out.selected.size(), 0);
        QCOMPARE(first_difference(on_screen(&s), before), QString());

        // A right click in the middle of a left drag leaves the drag alone.
        press(&s, QPoint(10, 10));
        move(&s, QPoint(50, 50));
        // Sent far away from the drag, so that a wrongly accepted position would spoil the cut-out
        // checked below.
        click(&s, QPoint(400, 400), Qt::RightButton);
        QVERIFY(s.selecting());
        move(&s, QPoint(60, 40));
        release(&s, QPoint(60, 40));
        QCOMPARE(out.cancelled, 0);
        QCOMPARE(out.selected.size(), 1);
        // Both ends count: x 10 to 60 is 51 units and y 10 to 40 is 31, at ratio 1.
        QCOMPARE(cut_mismatch(out.selected[0], QRect(10, 10, 51, 31)), QString());
    }

    void keys_data() {
        QTest::addColumn<bool>("dragging");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("cancels");
        QTest::newRow("Escape while waiting") << false << int(Qt::Key_Escape) << true;
        QTest::newRow("Escape during a drag") << true << int(Qt::Key_Escape) << true;
        QTest::newRow("Return during a drag") << true << int(Qt::Key_Return) << false;
        QTest::newRow("letter while waiting") << false << int(Qt::Key_A) << false;
    }
    void keys() {
        QFETCH(bool, dragging);
        QFETCH(int, key);
        QFETCH(bool, cancels);
        RegionSelector s(pattern_screenshot(desktop()));
        Outcome out(&s);
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(first_overlay(&s)));
        if (dragging) {
            press(&s, QPoint(100, 100));
            move(&s, QPoint(300, 300));
        }
        QTest::keyClick(first_overlay(&s), Qt::Key(key));
        QCOMPARE(out.cancelled, cancels ? 1 : 0);
        QCOMPARE(s.is_visible(), !cancels);
        QCOMPARE(out.selected.size(), 0);
        // A release that still reaches the overlay after a cancel ends nothing a second time.
        release(&s, QPoint(300, 300));
        // After Escape the count stays at 1. After Return the drag is still open, so this release
        // completes it and gives the one selection; after the letter there was no press, and
        // nothing happens.
        QCOMPARE(out.cancelled + out.selected.size(), (cancels || dragging) ? 1 : 0);
    }

    // What the window shows after each partial repaint equals a full repaint of the same state.
    void partial_repaint_is_pixel_identical_data() {
        // The paths aim at places where old pixels could be left standing: shrinking, crossing the
        // press point, leaving the window, and a label that moves or changes its width.
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QList<QPoint>>("path");  // press at the first point, then move through the rest
        const QSize same(800, 600), twice(1600, 1200);
        QTest::newRow("grow down-right") << same
                                         << QList<QPoint>{{100, 100}, {101, 101}, {150, 130}, {300, 200}, {301, 200}};
        QTest::newRow("shrink back to a click")
            << twice << QList<QPoint>{{100, 100}, {400, 300}, {390, 290}, {120, 110}, {100, 100}};
        QTest::newRow("cross the press point")
            << same << QList<QPoint>{{300, 300}, {350, 320}, {250, 280}, {200, 350}, {310, 250}, {300, 300}};
        QTest::newRow("label moves inside at the top edge")
            << twice << QList<QPoint>{{200, 60}, {300, 120}, {300, 10}, {300, 0}, {320, 30}, {300, 200}};
        // From x = 100 to 198 is 99 units and to 199 is 100, so the number gains a digit and loses
        // it again on the way back; the wider box has to be erased completely.
        QTest::newRow("label text widens and narrows")
            << same << QList<QPoint>{{100, 100}, {198, 150}, {199, 150}, {200, 151}, {198, 150}, {108, 108}};
        QTest::newRow("edges and beyond the window")
            << same << QList<QPoint>{{0, 0}, {799, 599}, {-20, -30}, {850, 650}, {5, 5}, {799, 0}};
        QTest::newRow("one-unit jitter") << twice << QList<QPoint>{{400, 300}, {401, 300}, {401, 301},
                                                                   {400, 301}, {400, 300}, {399, 299}};
        QTest::newRow("large jumps") << same
                                     << QList<QPoint>{{10, 10}, {790, 590}, {20, 20}, {790, 20}, {20, 590}, {10, 10}};
        QTest::newRow("selection at the bottom-right corner")
            << same << QList<QPoint>{{799, 599}, {700, 560}, {790, 595}, {799, 599}};
    }
    void partial_repaint_is_pixel_identical() {
        QFETCH(QSize, image);
        QFETCH(QList<QPoint>, path);
        RegionSelector s(pattern_screenshot(image));
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(first_overlay(&s)));
        press(&s, path[0]);
        // Step 0 compares the state right after the press, before the first move.
        for (int i = 0; i < path.size(); ++i) {
            if (i > 0)
                move(&s, path[i]);
            // The order matters: the window is read first, because the full repaint would wipe
            // away the leftovers this test looks for. It also gives the next step a clean start,
            // so a difference belongs to the point named in the message.
            const QImage partial = on_screen(&s);
            const QImage full = repainted(&s);
            const QString diff = first_difference(partial, full);
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("after point %1: %2").arg(i).arg(diff)));
        }
        release(&s, path.last());
    }

    // A small move of a large selection repaints a thin band, not the selection.
    void small_move_repaints_little() {
        RegionSelector s(pattern_screenshot(desktop()));
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(first_overlay(&s)));
        press(&s, QPoint(100, 100));
        move(&s, QPoint(700, 500));
        // Lets the paints of the large move finish before the recorder is installed; otherwise
        // they would count towards the small one.
        QCoreApplication::processEvents();

        PaintRecorder rec;
        first_overlay(&s)->installEventFilter(&rec);
        move(&s, QPoint(701, 501));
        QCoreApplication::processEvents();
        first_overlay(&s)->removeEventFilter(&rec);
        // Without this, a move that painted nothing would pass the two checks below.
        QVERIFY(!rec.painted.isEmpty());
        // The old and new right and bottom borders (a few units wide each) and the unchanged-size
        // label; the selection itself is 600 x 400.
        QVERIFY2(area(rec.painted) < 600 * 400 / 20, qPrintable(QString::number(area(rec.painted))));
        // The middle of the selection looks the same before and after the move, so repainting it
        // would be wasted work.
        QVERIFY(!rec.painted.contains(QPoint(400, 300)));
        release(&s, QPoint(701, 501));
    }

    // A failure inside a mouse handler (here: in the receiver of the selection) is logged as a
    // warning with details, and the overlay stays usable.
    void failure_in_a_handler_is_logged_and_survived() {
        const QString log_path =
            QDir(qEnvironmentVariable("FOLVANE_TEST_TMP", QDir::tempPath())).filePath(QStringLiteral("selector.log"));
        // A log from an earlier run could otherwise satisfy the text checks at the end.
        QFile::remove(log_path);
        QVERIFY(install_log_sink(log_path));
        RegionSelector s(pattern_screenshot(desktop()));
        int calls = 0;
        // Only the first call throws. The receiver runs directly inside the emitting release
        // handler, so the exception surfaces there; it has to be caught before it reaches Qt's
        // event delivery, which does not support exceptions passing through.
        connect(&s, &RegionSelector::region_selected, &s, [&calls](const QPixmap&) {
            if (++calls == 1)
                throw std::runtime_error("editor could not open");
        });
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(first_overlay(&s)));
        drag(&s, QPoint(10, 10), QPoint(100, 100));
        QCOMPARE(calls, 1);
        // The drag must count as finished although its receiver threw; otherwise the next press
        // would meet a selector still in mid-drag.
        QVERIFY(!s.selecting());

        // Still works: the next drag selects and closes.
        drag(&s, QPoint(20, 20), QPoint(120, 80));
        QCOMPARE(calls, 2);
        QVERIFY(!s.is_visible());
        // Detached before the file is read, so the log is complete and later messages do not go
        // into it.
        remove_log_sink();

        QFile f(log_path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(f.readAll());
        // The three checks cover the handler's name at warning level, the exception's type and its
        // text; together they are the details a log reader needs.
        QVERIFY2(log.contains(QStringLiteral(" WARNING folvane: RegionSelector mouseReleaseEvent error")),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("std::runtime_error")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("editor could not open")), qPrintable(log));
    }
};

// The screen set named here has to describe the 800 x 600 desktop that initTestCase insists on;
// changing one means changing the other.
FOLVANE_SELECTOR_TEST_MAIN(TestRegionSelector, "screens_800x600.json")
#include "test_region_selector.moc"
