// The scrolling capture's stitcher on generated pages: a long document whose every row is unique
// (coloured bands, row numbers, and a strip that encodes the row), cut into frames at chosen scroll
// positions, optionally under a sticky header, a footer and side bars.  The stitched image must
// equal the page pixel for pixel, with the fixed parts once.

#include <QtTest>

#include <QPainter>

#include "capture/scroll_stitcher.h"

using namespace folvane;

namespace {

constexpr int kWidth = 160;

// One area of the page with rows that do not all differ.
struct Area {
    enum Kind { Blank, Pattern } kind;
    int from, to;  // page rows
};

// A page `height` rows tall.  Outside the areas every row differs from every other (the strip at
// x = 70..77 encodes the row number); a Blank area is one colour, a Pattern repeats every 8 rows.
QImage page(int height, const QVector<Area>& areas = {}) {
    QImage img(kWidth, height, QImage::Format_RGB32);
    QPainter p(&img);
    for (int band = 0; band * 20 < height; ++band) {
        p.fillRect(0, band * 20, kWidth, 20, QColor::fromHsv((band * 47) % 360, 90, 230));
        p.setPen(Qt::black);
        p.drawText(QRect(4, band * 20, 60, 20), Qt::AlignVCenter, QString::number(band * 20));
    }
    p.end();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 70; x < 78; ++x)
            row[x] = qRgb(y & 0xff, (y >> 8) & 0xff, (x * 31 + y * 7) & 0xff);
    }
    for (const Area& a : areas)
        for (int y = a.from; y < a.to; ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < kWidth; ++x)
                row[x] = a.kind == Area::Blank ? qRgb(250, 250, 250) : qRgb(30 * ((y - a.from) % 8), 60, x & 0xff);
        }
    return img;
}

// What stays on the screen while the page scrolls under it.  With `follow`, the side bar
// highlights another entry once the page has scrolled 100 rows (as a contents list does).
struct Chrome {
    int header = 0, footer = 0, left = 0, right = 0;
    bool follow = false;
    int scroll_bar = 0;  // width of a scroll bar at the right edge, whose thumb moves with the page
    int late_bar = 0;    // rows of a bar under the header that shows once the page has scrolled
};

QRgb header_pixel(int x, int y) { return qRgb(200, 20 + 9 * y, x & 0xff); }
QRgb footer_pixel(int x, int y) { return qRgb(20 + 11 * y, 200, (x * 3) & 0xff); }
// A side bar: a dark border line at the window's edges, a background, and an entry in every 20
// rows whose six rows all differ; entry `highlight` is drawn highlighted.
QRgb bar_pixel(int x, int y, int highlight) {
    if (x == 0 || x == kWidth - 1)
        return qRgb(10, 10, 10);
    if (y % 20 >= 6)
        return qRgb(60, 90 + x % 64, 140);
    return y / 20 == highlight ? qRgb(250, 200 + y % 20, 0) : qRgb(40 + 7 * (y % 20) + y / 20, 90 + x % 64, 140);
}
// What the side bar continues as below the first screen: its border line and background.
QRgb bar_fill(int x) { return bar_pixel(x, 10, -1); }
// A scroll bar: a light track and a 20-row thumb a quarter of the way down the scrolled rows.
QRgb scroll_bar_pixel(int y, int top) {
    return y >= top / 4 && y < top / 4 + 20 ? qRgb(120, 120, 120) : qRgb(235, 235, 235);
}
int highlight(int top, const Chrome& c) { return c.follow && top >= 100 ? 1 + top / 100 : 0; }

// The region as the user sees it with the page scrolled to `top`.
QImage frame(const QImage& doc, int top, int height, const Chrome& c) {
    QImage f(kWidth, height, QImage::Format_RGB32);
    const int content = height - c.header - c.footer;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(f.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            if (y < c.header)
                row[x] = header_pixel(x, y);
            else if (y >= c.header + content)
                row[x] = footer_pixel(x, y - c.header - content);
            else if (top > 0 && y < c.header + c.late_bar)
                row[x] = qRgb(90, 30 + 13 * (y - c.header), 200);
            else if (x >= kWidth - c.scroll_bar)
                row[x] = scroll_bar_pixel(y - c.header, top);
            else if (x < c.left || x >= kWidth - c.right)
                row[x] = bar_pixel(x, y - c.header, highlight(top, c));
            else
                row[x] = doc.pixel(x, top + y - c.header);
        }
    }
    return f;
}

// The page down to what the region showed last, scrolled to `top`: the header once, the page with
// the side bars (the first screen's, then their border and background), the footer once.
QImage expected(const QImage& doc, int top, int height, const Chrome& c) {
    const int content = height - c.header - c.footer;
    QImage e(kWidth, c.header + top + content + c.footer, QImage::Format_RGB32);
    for (int y = 0; y < e.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(e.scanLine(y));
        const int page_row = y - c.header;
        for (int x = 0; x < kWidth; ++x) {
            if (y < c.header)
                row[x] = header_pixel(x, y);
            else if (page_row >= top + content)
                row[x] = footer_pixel(x, page_row - top - content);
            else if (x >= kWidth - c.scroll_bar)
                row[x] = scroll_bar_pixel(page_row < content ? page_row : -1, 0);  // then the track
            else if (x < c.left || x >= kWidth - c.right)
                row[x] = page_row < content ? bar_pixel(x, page_row, 0) : bar_fill(x);
            else
                row[x] = doc.pixel(x, page_row);
        }
    }
    return e;
}

// Where the first differing pixel is, for a readable failure.
QString first_difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return QStringLiteral("size %1x%2 != %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel (%1, %2): %3 != %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
    return {};
}

#define COMPARE_IMAGES(actual, wanted)                         \
    do {                                                       \
        const QString diff = first_difference(actual, wanted); \
        QVERIFY2(diff.isEmpty(), qPrintable(diff));            \
    } while (false)

}  // namespace

Q_DECLARE_METATYPE(Chrome)

class TestScrollStitcher : public QObject {
    Q_OBJECT
private slots:
    // Every frame moves by the difference of the positions, and the last one is shown again at
    // the end (NoChange).  `hints`: the expected step set before each frame (0: none).
    void stitches_the_page_data() {
        QTest::addColumn<QImage>("doc");
        QTest::addColumn<int>("height");
        QTest::addColumn<Chrome>("chrome");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<QList<int>>("hints");
        const QImage plain = page(400);
        QTest::newRow("plain") << plain << 100 << Chrome{}
                               << QList<int>{0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300} << QList<int>{};
        QTest::newRow("header and footer")
            << plain << 100 << Chrome{12, 9, 0, 0} << QList<int>{0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 321}
            << QList<int>{};
        QTest::newRow("side bars") << plain << 100 << Chrome{0, 0, 16, 5}
                                   << QList<int>{0, 40, 80, 120, 160, 200, 240, 300} << QList<int>{};
        QTest::newRow("side bar following the page") << plain << 100 << Chrome{0, 0, 16, 5, true}
                                                     << QList<int>{0, 40, 80, 120, 160, 200, 240, 300} << QList<int>{};
        QTest::newRow("scroll bar") << plain << 100 << Chrome{0, 0, 0, 0, false, 12}
                                    << QList<int>{0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300} << QList<int>{};
        QTest::newRow("scroll bar under a header")
            << plain << 100 << Chrome{12, 9, 10, 0, false, 12} << QList<int>{0, 40, 80, 120, 160, 200, 240, 280, 321}
            << QList<int>{};
        // Neither bar is in the stitched page: the first frame did not show it.
        QTest::newRow("header appearing at the first scroll")
            << plain << 100 << Chrome{0, 0, 0, 0, false, 0, 14}
            << QList<int>{0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300} << QList<int>{};
        QTest::newRow("header gaining a shadow")
            << plain << 100 << Chrome{12, 9, 0, 0, false, 0, 3}
            << QList<int>{0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 321} << QList<int>{};
        QTest::newRow("everything fixed at once")
            << plain << 100 << Chrome{15, 10, 20, 0}
            << QList<int>{0, 25, 50, 75, 100, 125, 150, 175, 200, 225, 250, 275, 300, 325} << QList<int>{};
        // 37 does not divide 100, and the page ends 9 rows after the last whole step.
        QTest::newRow("step not dividing the region, short last step")
            << plain << 100 << Chrome{} << QList<int>{0, 37, 74, 111, 148, 185, 222, 259, 296, 300} << QList<int>{};
        QTest::newRow("one row at a time")
            << page(130) << 100 << Chrome{} << QList<int>{0, 1, 2, 3, 4, 5, 30} << QList<int>{};
        QTest::newRow("overlap of two rows")
            << plain << 100 << Chrome{0, 0, 0, 0} << QList<int>{0, 98, 196, 294, 300} << QList<int>{};
        // Blank rows where the header and the footer would be in the first two frames: they look
        // fixed but are page, so the page must come out whole with its real end.
        const QImage margins = page(400, {{Area::Blank, 0, 20}, {Area::Blank, 30, 50}, {Area::Blank, 80, 140}});
        QTest::newRow("blank rows that look fixed")
            << margins << 100 << Chrome{} << QList<int>{0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300}
            << QList<int>{};
        // A blank left margin looks like a side bar until a wide band enters it.
        QImage wide = page(400);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 10; ++x)
                wide.setPixel(x, y, y >= 250 && y < 270 ? qRgb(0, 0, y) : qRgb(255, 255, 255));
        QTest::newRow("margin that content enters")
            << wide << 100 << Chrome{} << QList<int>{0, 30, 60, 90, 120, 150, 180, 210, 240, 270, 300} << QList<int>{};
        // Inside the pattern several offsets fit; the last step's offset picks the right one.
        const QImage pattern = page(400, {{Area::Pattern, 40, 300}});
        QTest::newRow("pattern, steady steps")
            << pattern << 60 << Chrome{}
            << QList<int>{0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240, 260, 280, 300, 320, 340}
            << QList<int>{};
        // The step changes inside the pattern (20 and 12 both fit): the hint says which.  (A step
        // of a multiple of 8 would show the same frame again.)
        QTest::newRow("pattern, hint for a new step")
            << pattern << 60 << Chrome{} << QList<int>{0, 20, 40, 60, 72, 84, 96, 108, 120, 164, 208, 252, 296, 340}
            << QList<int>{0, 0, 0, 0, 12, 0, 0, 0, 0, 44};
        // A blank area: the last step's offset carries the frame that shows only blank rows.
        const QImage blank = page(400, {{Area::Blank, 100, 180}});
        QTest::newRow("blank area") << blank << 60 << Chrome{}
                                    << QList<int>{0, 40, 80, 120, 160, 200, 240, 280, 320, 340} << QList<int>{};
    }
    void stitches_the_page() {
        QFETCH(QImage, doc);
        QFETCH(int, height);
        QFETCH(Chrome, chrome);
        QFETCH(QList<int>, positions);
        QFETCH(QList<int>, hints);

        ScrollStitcher s(frame(doc, positions[0], height, chrome));
        QCOMPARE(s.height(), height);
        for (int i = 1; i < positions.size(); ++i) {
            if (i < hints.size() && hints[i] > 0)
                s.set_expected_step(hints[i]);
            const StitchResult r = s.add(frame(doc, positions[i], height, chrome));
            QVERIFY2(r.step == StitchStep::Appended, qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(r.reason)));
            QCOMPARE(r.offset, positions[i] - positions[i - 1]);
            QVERIFY(r.reason.isEmpty());
        }
        const StitchResult end = s.add(frame(doc, positions.last(), height, chrome));
        QCOMPARE(end.step, StitchStep::NoChange);
        const QImage want = expected(doc, positions.last(), height, chrome);
        QCOMPARE(s.height(), want.height());
        COMPARE_IMAGES(s.image(), want);
    }

    // Frames the stitcher must refuse; what was exact before stays, and the next good frame
    // still fits.  `bad` is applied to the frame at positions.last().
    void refuses_what_it_cannot_prove_data() {
        QTest::addColumn<QImage>("doc");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<QString>("change");
        const QImage plain = page(400);
        QTest::newRow("one pixel changed in the overlap") << plain << QList<int>{0, 30, 60} << "pixel";
        QTest::newRow("one pixel changed in the first moving pair") << plain << QList<int>{0, 30} << "pixel";
        QTest::newRow("moved further than the region") << plain << QList<int>{0, 30, 160} << "";
        QTest::newRow("another size") << plain << QList<int>{0, 30, 60} << "size";
        // The capture starts inside a pattern: 4, 12, 20, ... all fit and nothing predicts a step.
        QTest::newRow("pattern without a prediction")
            << page(400, {{Area::Pattern, 40, 300}}) << QList<int>{100, 120} << "";
        // Only blank rows in common: the page may have moved by anything from 50 to 99 rows.
        QTest::newRow("only blank rows in common") << page(400, {{Area::Blank, 50, 300}}) << QList<int>{0, 60} << "";
    }
    void refuses_what_it_cannot_prove() {
        QFETCH(QImage, doc);
        QFETCH(QList<int>, positions);
        QFETCH(QString, change);
        constexpr int kHeight = 100;
        ScrollStitcher s(frame(doc, positions[0], kHeight, {}));
        for (int i = 1; i + 1 < positions.size(); ++i)
            QCOMPARE(s.add(frame(doc, positions[i], kHeight, {})).step, StitchStep::Appended);
        const int before = positions[positions.size() - 2];
        const QImage kept = s.image();

        QImage bad = frame(doc, positions.last(), kHeight, {});
        if (change == "pixel")
            bad.setPixel(120, 20, bad.pixel(120, 20) ^ 0x000100);  // row 20 is in every overlap here
        else if (change == "size")
            bad = bad.copy(0, 0, kWidth, kHeight - 1);
        const StitchResult r = s.add(bad);
        QCOMPARE(r.step, StitchStep::Mismatch);
        QCOMPARE(r.offset, 0);
        QVERIFY(!r.reason.isEmpty());
        QCOMPARE(s.height(), kept.height());
        COMPARE_IMAGES(s.image(), kept);
        COMPARE_IMAGES(s.image(), expected(doc, before, kHeight, {}).copy(0, positions[0], kWidth, kept.height()));

        // The stitcher is as it was: a frame that fits exactly is taken.
        if (change == "pixel" || change == "size") {
            s.set_expected_step(positions.last() - before);
            const StitchResult good = s.add(frame(doc, positions.last(), kHeight, {}));
            QCOMPARE(good.step, StitchStep::Appended);
            COMPARE_IMAGES(s.image(), expected(doc, positions.last(), kHeight, {}));
        }
    }

    // A frame equal to the last one is the end of the content; fixed parts may change without
    // moving the page (a clock in the header), and nothing is added either way.
    void same_frame_is_no_change_data() {
        QTest::addColumn<bool>("moved_first");
        QTest::addColumn<bool>("header_changes");
        QTest::newRow("before any move") << false << false;
        QTest::newRow("after a move") << true << false;
        QTest::newRow("after a move, header changed") << true << true;
    }
    void same_frame_is_no_change() {
        QFETCH(bool, moved_first);
        QFETCH(bool, header_changes);
        const QImage doc = page(400);
        const Chrome chrome{10, 0, 0, 0};
        ScrollStitcher s(frame(doc, 0, 100, chrome));
        int top = 0;
        if (moved_first) {
            top = 40;
            QCOMPARE(s.add(frame(doc, top, 100, chrome)).step, StitchStep::Appended);
        }
        const int height = s.height();
        QImage again = frame(doc, top, 100, chrome);
        if (header_changes)
            again.setPixel(3, 3, qRgb(1, 2, 3));
        const StitchResult r = s.add(again);
        QCOMPARE(r.step, StitchStep::NoChange);
        QCOMPARE(r.offset, 0);
        QCOMPARE(s.height(), height);
        COMPARE_IMAGES(s.image(), expected(doc, top, 100, chrome));
    }

    // A height limit cuts the content short above the footer; header and footer stay.
    void height_limit_data() {
        QTest::addColumn<bool>("moved");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("content");  // content rows kept; -1: the top `limit` rows only
        // Stitched: 12 header rows, 379 content rows, 9 footer rows.
        QTest::newRow("above the height") << true << 10000 << 379;
        QTest::newRow("the height") << true << 400 << 379;
        QTest::newRow("content cut") << true << 150 << 129;
        QTest::newRow("header and footer only") << true << 21 << 0;
        QTest::newRow("below header and footer") << true << 15 << -1;
        QTest::newRow("before any move") << false << 50 << -1;
    }
    void height_limit() {
        QFETCH(bool, moved);
        QFETCH(int, limit);
        QFETCH(int, content);
        const QImage doc = page(400);
        const Chrome chrome{12, 9, 0, 0};
        const int last = moved ? 300 : 0;
        ScrollStitcher s(frame(doc, 0, 100, chrome));
        for (int top = 30; top <= last; top += 30)
            QCOMPARE(s.add(frame(doc, top, 100, chrome)).step, StitchStep::Appended);
        const QImage whole = expected(doc, last, 100, chrome);
        QImage want;
        if (content < 0) {
            want = whole.copy(0, 0, kWidth, limit);
        } else {
            want = QImage(kWidth, 12 + content + 9, QImage::Format_RGB32);
            QPainter p(&want);
            p.drawImage(0, 0, whole, 0, 0, kWidth, 12 + content);
            p.drawImage(0, 12 + content, whole, 0, whole.height() - 9, kWidth, 9);
        }
        COMPARE_IMAGES(s.image(limit), want);
    }

    // Grabs may arrive in another pixel format than the first; they are compared as its format.
    void frames_in_another_format() {
        const QImage doc = page(300);
        ScrollStitcher s(frame(doc, 0, 100, {}));
        for (int top : {50, 100, 150, 200}) {
            const StitchResult r = s.add(frame(doc, top, 100, {}).convertToFormat(QImage::Format_ARGB32_Premultiplied));
            QCOMPARE(r.step, StitchStep::Appended);
        }
        QCOMPARE(s.image().format(), QImage::Format_RGB32);
        COMPARE_IMAGES(s.image(), doc);
    }

    // A page far taller than the region: rows are added, never lost or doubled.
    void long_page() {
        const QImage doc = page(6000);
        ScrollStitcher s(frame(doc, 0, 300, {8, 8, 0, 0}));
        int top = 0;
        for (; top + 123 <= 6000 - 284; top += 123)
            QCOMPARE(s.add(frame(doc, top + 123, 300, {8, 8, 0, 0})).step, StitchStep::Appended);
        QCOMPARE(s.add(frame(doc, 6000 - 284, 300, {8, 8, 0, 0})).step, StitchStep::Appended);
        QCOMPARE(s.height(), 8 + 6000 + 8);
        COMPARE_IMAGES(s.image(), expected(doc, 6000 - 284, 300, {8, 8, 0, 0}));
    }
};

QTEST_MAIN(TestScrollStitcher)
#include "test_scroll_stitcher.moc"
