// The drawing functions paint into plain images here; the checks read single pixels at points
// chosen from the geometry, so they hold whatever fonts the machine has.
#include "canvas/render.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QtTest>

#include <cmath>

using namespace folvane;

Q_DECLARE_METATYPE(folvane::Annotation)

namespace {

const QColor kBg(40, 90, 160);  // neither white nor the annotation colour
const QColor kRed(255, 59, 48);
const QColor kWhite(255, 255, 255);

QImage blank(int w = 300, int h = 300, const QColor& bg = kBg) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(bg);
    return img;
}

// Paints `anns` in order over `img` (which also serves as the screenshot of any blur).
QImage paint(QImage img, const QList<Annotation>& anns, double zoom = 1.0) {
    const QImage shot = img;  // painting detaches img from it
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (const Annotation& a : anns)
        draw(p, a, shot, zoom);
    p.end();
    return img;
}

QColor px(const QImage& img, double x, double y) { return img.pixelColor(int(std::floor(x)), int(std::floor(y))); }

bool near(const QColor& a, const QColor& b, int tol = 2) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

QColor blend(const QColor& under, const QColor& over, int alpha) {
    auto ch = [&](int u, int o) { return int(std::lround(u + (o - u) * alpha / 255.0)); };
    return QColor(ch(under.red(), over.red()), ch(under.green(), over.green()), ch(under.blue(), over.blue()));
}

QString describe(const QColor& c) { return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()); }

#define EXPECT_PX(img, x, y, colour, tol)                                                                    \
    QVERIFY2(near(px(img, x, y), colour, tol), qPrintable(QStringLiteral("pixel (%1,%2) is %3, expected %4") \
                                                              .arg(x)                                        \
                                                              .arg(y)                                        \
                                                              .arg(describe(px(img, x, y)))                  \
                                                              .arg(describe(colour))))

// A 1-pixel checkerboard: any blur turns it to a grey near 128.
QImage checkerboard(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, (x + y) % 2 ? Qt::white : Qt::black);
    return img;
}

// The number of rows of `area` that hold a pixel near `ink`: the height of the glyphs drawn in
// that colour there.
int ink_rows(const QImage& img, const QRect& area, const QColor& ink, int tol) {
    int rows = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(img.pixelColor(x, y), ink, tol)) {
                ++rows;
                break;
            }
    return rows;
}

}  // namespace

class TestRender : public QObject {
    Q_OBJECT
private slots:
    // A stroke of width w shows its colour across w, then white for OUTLINE pixels on each
    // side, then the background.  Sampled across a horizontal edge at y = 100 for the line and
    // pen, and across the top edge of rectangles and ellipses.
    void white_border_width_data() {
        QTest::addColumn<Tool>("tool");
        QTest::addColumn<int>("width");
        for (const Tool tool : {Tool::Line, Tool::Pen, Tool::Rect, Tool::Ellipse})
            for (int w : kWidthPresets)
                QTest::addRow("%s %d", qPrintable(tool_id(tool)), w) << tool << w;
    }
    void white_border_width() {
        QFETCH(Tool, tool);
        QFETCH(int, width);
        QList<QPointF> pts;
        double x = 150;
        if (tool == Tool::Line || tool == Tool::Pen)
            pts = {QPointF(50, 100), QPointF(250, 100)};
        else
            pts = {QPointF(60, 100), QPointF(240, 200)};  // top edge at y = 100; ellipse top at x = 150
        const QImage img = paint(blank(), {Annotation(tool, kRed, width, pts)});
        const double half = width / 2.0;
        for (int side : {-1, 1}) {
            EXPECT_PX(img, x, 100 + side * (half - 0.5) - (side < 0 ? 0 : 0.01), kRed, 2);
            EXPECT_PX(img, x, 100 + side * (half + kOutline / 2.0), kWhite, 2);
            EXPECT_PX(img, x, 100 + side * (half + kOutline + 1.5), kBg, 2);
        }
    }

    void arrow_shaft_stops_at_head_base() {
        // Width 6: head 30 long and 19.5 wide; tip at x = 220.
        const QImage img = paint(blank(), {Annotation(Tool::Arrow, kRed, 6, {QPointF(20, 100), QPointF(220, 100)})});
        EXPECT_PX(img, 100, 100, kRed, 2);
        EXPECT_PX(img, 100, 104.5, kWhite, 2);  // shaft border, 3 wide
        EXPECT_PX(img, 100, 108, kBg, 2);
        EXPECT_PX(img, 200, 100, kRed, 2);  // inside the head
        EXPECT_PX(img, 191, 106, kRed, 2);  // head wider than the shaft just past its base
        // A shaft running on to the tip would put its round white cap 6 pixels beyond it.
        EXPECT_PX(img, 224.5, 100, kBg, 2);
        // The head's own border is 2.25 wide: white just beyond the corner of the base.
        EXPECT_PX(img, 190.5, 100 + 9.75 + 1.2, kWhite, 40);
    }

    void arrow_shorter_than_its_head() {
        // 10 long, head 30: the base lies 20 behind the tail and the whole head is drawn.
        const QImage img = paint(blank(), {Annotation(Tool::Arrow, kRed, 6, {QPointF(100, 100), QPointF(110, 100)})});
        EXPECT_PX(img, 85, 100, kRed, 2);
        EXPECT_PX(img, 85, 106, kRed, 2);  // half-width there is about 8
        EXPECT_PX(img, 82, 100 - 7.5, kRed, 2);
        EXPECT_PX(img, 115.5, 100, kBg, 2);
    }

    void arrow_length_threshold_data() {
        QTest::addColumn<double>("length");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("2.9") << 2.9 << false;
        QTest::newRow("0") << 0.0 << false;
        QTest::newRow("3") << 3.0 << true;
    }
    void arrow_length_threshold() {
        QFETCH(double, length);
        QFETCH(bool, drawn);
        const QImage before = blank();
        const QImage img =
            paint(before, {Annotation(Tool::Arrow, kRed, 6, {QPointF(150, 150), QPointF(150 + length, 150)})});
        QCOMPARE(img != before, drawn);
        if (drawn)  // full head length 30 back from the tip
            EXPECT_PX(img, 150 + length - 25, 150, kRed, 2);
    }

    // Filled: the white pen is 6 wide whatever the width; at width 2 a 2-pixel white band shows
    // outside the coloured border, at 9 and 14 the border covers it.  The fill (alpha 180) is
    // laid down twice.
    void filled_rect_bands_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("white_band");
        QTest::newRow("2") << 2 << true;
        QTest::newRow("9") << 9 << false;
        QTest::newRow("14") << 14 << false;
    }
    void filled_rect_bands() {
        QFETCH(int, width);
        QFETCH(bool, white_band);
        Annotation a(Tool::Rect, kRed, width, {QPointF(50, 100), QPointF(250, 250)});
        a.filled = true;
        const QImage img = paint(blank(), {a});
        const double outer = 100 - width / 2.0;  // outside edge of the coloured border
        if (white_band) {
            EXPECT_PX(img, 150, outer - 0.5, kWhite, 2);
            EXPECT_PX(img, 150, outer - 1.5, kWhite, 2);
            EXPECT_PX(img, 150, outer - 2.5, kBg, 2);
        } else {
            EXPECT_PX(img, 150, outer + 0.5, kRed, 2);
            EXPECT_PX(img, 150, outer - 1.5, kBg, 2);
            EXPECT_PX(img, 150, 100 - 3 - 0.5, width >= 9 ? kRed : kWhite, 2);
        }
        const QColor twice = blend(blend(kBg, kRed, 180), kRed, 180);
        EXPECT_PX(img, 150, 180, twice, 3);
        QVERIFY(!near(px(img, 150, 180), blend(kBg, kRed, 180), 3));
    }

    void filled_ellipse_interior_is_filled_twice() {
        Annotation a(Tool::Ellipse, kRed, 4, {QPointF(50, 50), QPointF(250, 250)}, {}, 24, 0, true);
        const QImage img = paint(blank(), {a});
        EXPECT_PX(img, 150, 150, blend(blend(kBg, kRed, 180), kRed, 180), 3);
        EXPECT_PX(img, 60, 60, kBg, 2);  // outside the ellipse, inside its box
    }

    void highlighter_self_overlap_does_not_deepen() {
        const QColor col(0, 200, 0);
        // One stroke crossing itself at (150, 100); two separate strokes crossing there too.
        const Annotation loop(Tool::Marker, col, 4,
                              {QPointF(40, 100), QPointF(260, 100), QPointF(150, 30), QPointF(150, 250)});
        const QImage one = paint(blank(), {loop});
        const QColor single = blend(kBg, col, 90);
        EXPECT_PX(one, 80, 100, single, 3);
        EXPECT_PX(one, 150, 100, single, 3);

        const Annotation h(Tool::Marker, col, 4, {QPointF(40, 100), QPointF(260, 100)});
        const Annotation v(Tool::Marker, col, 4, {QPointF(150, 30), QPointF(150, 250)});
        const QImage two = paint(blank(), {h, v});
        EXPECT_PX(two, 80, 100, single, 3);
        EXPECT_PX(two, 150, 100, blend(single, col, 90), 3);
        // 4 x width wide and without a white border.
        EXPECT_PX(two, 80, 100 + 7.5, single, 3);
        EXPECT_PX(two, 80, 100 + 9.5, kBg, 2);
    }

    void blur_hides_earlier_and_lies_under_later() {
        const QColor shot(90, 90, 90);
        const QColor blue(0, 0, 255);
        const Annotation below(Tool::Arrow, kRed, 6, {QPointF(20, 100), QPointF(280, 100)});
        const Annotation blur(Tool::Blur, kRed, 6, {QPointF(100, 60), QPointF(200, 140)});
        const Annotation above(Tool::Line, blue, 6, {QPointF(150, 20), QPointF(150, 280)});
        const QImage img = paint(blank(300, 300, shot), {below, blur, above});
        EXPECT_PX(img, 120, 100, shot, 2);  // the arrow is gone inside the blur
        EXPECT_PX(img, 60, 100, kRed, 2);   // and still there outside it
        EXPECT_PX(img, 150, 120, blue, 2);  // the later line shows on top
    }

    void blur_softens_the_region_only() {
        const QImage shot = checkerboard(200, 200);
        const QImage img = paint(shot, {Annotation(Tool::Blur, kRed, 6, {QPointF(40, 40), QPointF(120, 120)})});
        for (QPoint p : {QPoint(60, 60), QPoint(61, 60), QPoint(100, 90)}) {
            const QColor c = img.pixelColor(p);
            QVERIFY2(c.red() > 80 && c.red() < 175, qPrintable(describe(c)));
        }
        QCOMPARE(img.pixelColor(30, 30), shot.pixelColor(30, 30));
        QCOMPARE(img.pixelColor(130, 60), shot.pixelColor(130, 60));
    }

    void blur_region_size_data() {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("3 wide") << QRectF(40, 40, 3, 60) << false;
        QTest::newRow("3 high") << QRectF(40, 40, 60, 3) << false;
        QTest::newRow("4 x 4") << QRectF(40, 40, 4, 4) << true;
        QTest::newRow("beyond the image only") << QRectF(-50, -50, 40, 40) << false;
        QTest::newRow("3 inside after clipping") << QRectF(-50, 40, 53, 40) << false;
    }
    void blur_region_size() {
        QFETCH(QRectF, box);
        QFETCH(bool, drawn);
        const QImage shot = checkerboard(100, 100);
        const QImage img = paint(shot, {Annotation(Tool::Blur, kRed, 6, {box.topLeft(), box.bottomRight()})});
        QCOMPARE(img != shot, drawn);
    }

    void narrow_blur_is_uniform_across_its_width() {
        // 12 wide: reduced to one column, so every row comes out one colour.
        QImage shot(100, 100, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                shot.setPixelColor(x, y, QColor(x * 2, y * 2, 0));
        const QImage img = paint(shot, {Annotation(Tool::Blur, kRed, 6, {QPointF(20, 20), QPointF(32, 80)})});
        for (int y : {25, 50, 75}) {
            for (int x = 21; x < 32; ++x)
                QVERIFY(near(img.pixelColor(x, y), img.pixelColor(20, y), 1));
        }
        QVERIFY(img.pixelColor(20, 50) != shot.pixelColor(20, 50));
    }

    void blur_beyond_the_image_blurs_the_inside() {
        const QImage shot = checkerboard(100, 100);
        const QImage img = paint(shot, {Annotation(Tool::Blur, kRed, 6, {QPointF(-40, -40), QPointF(40, 40)})});
        const QColor c = img.pixelColor(10, 10);
        QVERIFY2(c.red() > 80 && c.red() < 175, qPrintable(describe(c)));
        QCOMPARE(img.pixelColor(45, 45), shot.pixelColor(45, 45));
    }

    // The crop preview dims outside its rectangle only, once everywhere (corners included),
    // and its label sits above the rectangle, or inside when there is no room above.
    void crop_preview_dims_only_outside_data() {
        QTest::addColumn<QRectF>("crop");
        QTest::addColumn<QList<QPoint>>("outside");
        QTest::addColumn<QList<QPoint>>("inside");
        QTest::newRow("middle") << QRectF(100, 100, 100, 100)
                                << QList<QPoint>{{20, 20}, {150, 20}, {280, 280}, {20, 150}, {250, 150}, {150, 250}}
                                << QList<QPoint>{{150, 150}, {195, 195}, {110, 190}};
        QTest::newRow("beyond the image")
            << QRectF(150, 150, 400, 400) << QList<QPoint>{{20, 20}, {200, 100}, {100, 200}, {147, 290}}
            << QList<QPoint>{{250, 250}, {299, 299}};
    }
    void crop_preview_dims_only_outside() {
        QFETCH(QRectF, crop);
        QFETCH(QList<QPoint>, outside);
        QFETCH(QList<QPoint>, inside);
        const QColor shot(200, 200, 200);
        const QImage img =
            paint(blank(300, 300, shot), {Annotation(Tool::Crop, kRed, 6, {crop.bottomRight(), crop.topLeft()})});
        for (QPoint p : outside)
            EXPECT_PX(img, p.x(), p.y(), blend(shot, Qt::black, 120), 2);
        for (QPoint p : inside)
            EXPECT_PX(img, p.x(), p.y(), shot, 2);
    }

    void crop_label_moves_inside_near_the_top() {
        const QColor shot(200, 200, 200);
        // Room above: the label box ends 4 pixels above the top edge, outside the rectangle.
        const QImage high =
            paint(blank(300, 300, shot), {Annotation(Tool::Crop, kRed, 6, {QPointF(50, 100), QPointF(250, 250)})});
        EXPECT_PX(high, 56, 100 - 4 - 3, blend(blend(shot, Qt::black, 120), Qt::black, 180), 6);
        EXPECT_PX(high, 56, 110, shot, 2);
        // Top 5 pixels from the image's top: the box starts 4 below the rectangle's top edge.
        const QImage low =
            paint(blank(300, 300, shot), {Annotation(Tool::Crop, kRed, 6, {QPointF(50, 5), QPointF(250, 250)})});
        EXPECT_PX(low, 56, 5 + 4 + 2, blend(shot, Qt::black, 180), 6);
        EXPECT_PX(low, 56, 2, blend(shot, Qt::black, 120), 2);
    }

    void badge_digits_are_cut_at_its_square() {
        // Number 10000 at width 2: radius 14, 11-point bold digits far wider than 28 pixels.
        const QImage img = paint(blank(), {Annotation(Tool::Number, kRed, 2, {QPointF(150, 150)}, {}, 24, 10000)});
        EXPECT_PX(img, 150, 135, kWhite, 40);  // the ring: radius 14, pen 3
        EXPECT_PX(img, 150, 131, kBg, 2);
        int white_outside = 0;
        for (int x = 150 + 14 + 2; x < 220; ++x)
            for (int y = 140; y < 160; ++y)
                white_outside += img.pixelColor(x, y) != kBg;
        for (int x = 80; x < 150 - 14 - 2; ++x)
            for (int y = 140; y < 160; ++y)
                white_outside += img.pixelColor(x, y) != kBg;
        QCOMPARE(white_outside, 0);
        // A badge that fits shows white digits on the colour.
        const QImage one = paint(blank(), {Annotation(Tool::Number, kRed, 6, {QPointF(150, 150)}, {}, 24, 8)});
        int white = 0, red = 0;
        for (int x = 140; x < 160; ++x)
            for (int y = 140; y < 160; ++y) {
                white += near(one.pixelColor(x, y), kWhite, 10);
                red += near(one.pixelColor(x, y), kRed, 10);
            }
        QVERIFY(white > 10);
        QVERIFY(red > 10);
    }

    // Annotation text is sized in pixels: a text of font size s, or a badge's digits, are as tall
    // on a 96 dpi Linux desktop (the offscreen platform's dpi) as at macOS's 72.  Capitals and
    // digits are about 0.72 of the pixel size in Arial and its stand-ins; sized in points they
    // came out a third taller.
    void text_sizes_are_pixels_data() {
        QTest::addColumn<Annotation>("annotation");
        QTest::addColumn<int>("pixels");
        for (int size : {16, 30, 56}) {
            QTest::addRow("text %d", size) << Annotation(Tool::Text, kRed, 6, {QPointF(60, 200)}, "HE", size) << size;
            QTest::addRow("bold text %d", size)
                << Annotation(Tool::TextBold, kRed, 6, {QPointF(60, 200)}, "HE", size) << size;
        }
        // Badge digits: int(0.85 x radius) pixels, radius max(14, 3 x width).
        QTest::newRow("badge width 6") << Annotation(Tool::Number, kRed, 6, {QPointF(150, 150)}, {}, 24, 8) << 15;
        QTest::newRow("badge width 14") << Annotation(Tool::Number, kRed, 14, {QPointF(150, 150)}, {}, 24, 8) << 35;
    }
    void text_sizes_are_pixels() {
        QFETCH(Annotation, annotation);
        QFETCH(int, pixels);
        const QImage img = paint(blank(), {annotation});
        int height = 0;
        if (annotation.tool == Tool::Number) {
            // White digits on the colour, away from the white ring.
            const double r = std::max(14.0, 3.0 * annotation.width);
            const QPointF c = annotation.points.first();
            const QRect inside(int(c.x() - r / 3), int(c.y() - 0.8 * r), int(2 * r / 3), int(1.6 * r));
            height = ink_rows(img, inside, kWhite, 40);
        } else {
            // The coloured glyphs above the baseline (the white halo is left out).
            height = ink_rows(img, QRect(40, 0, 260, 201), kRed, 40);
        }
        QVERIFY2(height >= 0.62 * pixels && height <= 0.8 * pixels,
                 qPrintable(QStringLiteral("glyphs %1 high at %2 pixels").arg(height).arg(pixels)));
    }

    // The crop label's font is 9 pixels on screen: 9 / zoom in image pixels.
    void crop_label_is_nine_pixels_on_screen() {
        const Annotation crop(Tool::Crop, kRed, 6, {QPointF(50, 100), QPointF(250, 200)});
        QImage img = blank();
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        draw_crop_preview(p, crop, img.size(), 1.0);
        p.end();
        // The label box sits above the rectangle: rows 0 to 95, from x = 54.
        const int height = ink_rows(img, QRect(54, 0, 120, 96), kWhite, 60);
        QVERIFY2(height >= 0.62 * 9 && height <= 0.8 * 9, qPrintable(QString::number(height)));
    }

    void text_has_white_halo() {
        // A tall "I": scanning a row through its stem meets background, white, colour, white,
        // background; the halo is 2 units wide.
        Annotation a(Tool::TextBold, kRed, 6, {QPointF(100, 200)}, QStringLiteral("I"), 80);
        const QImage img = paint(blank(), {a});
        const int y = 200 - 20;
        int first_red = -1, last_red = -1;
        for (int x = 90; x < 200; ++x)
            if (near(img.pixelColor(x, y), kRed, 4)) {
                if (first_red < 0)
                    first_red = x;
                last_red = x;
            }
        QVERIFY(first_red > 0);
        EXPECT_PX(img, first_red - 1.5, y, kWhite, 60);
        EXPECT_PX(img, last_red + 2, y, kWhite, 60);
        EXPECT_PX(img, first_red - 4, y, kBg, 2);
        EXPECT_PX(img, last_red + 5, y, kBg, 2);
    }

    void empty_text_lines_keep_their_slot() {
        // "A", a blank line, "B": B's baseline is two line spacings below A's.
        const QFont font = text_font(30, false);
        const int s = QFontMetrics(font).lineSpacing();
        const QImage joined = paint(blank(), {Annotation(Tool::Text, kRed, 6, {QPointF(50, 80)}, "A\n\nB", 30)});
        const QImage apart = paint(blank(), {Annotation(Tool::Text, kRed, 6, {QPointF(50, 80)}, "A", 30),
                                             Annotation(Tool::Text, kRed, 6, {QPointF(50, 80 + 2.0 * s)}, "B", 30)});
        QCOMPARE(joined, apart);
        QVERIFY(joined != blank());
        // Only line feeds, or nothing: nothing drawn.
        QCOMPARE(paint(blank(), {Annotation(Tool::Text, kRed, 6, {QPointF(50, 80)}, "\n\n", 30)}), blank());
        QCOMPARE(paint(blank(), {Annotation(Tool::Text, kRed, 6, {QPointF(50, 80)}, "", 30)}), blank());
    }

    void degenerate_draw_nothing_data() {
        QTest::addColumn<Annotation>("ann");
        const QList<QPointF> one{QPointF(50, 50)};
        for (const Tool t :
             {Tool::Arrow, Tool::Line, Tool::Rect, Tool::Ellipse, Tool::Pen, Tool::Marker, Tool::Blur, Tool::Crop})
            QTest::addRow("%s with one point", qPrintable(tool_id(t))) << Annotation(t, kRed, 6, one);
        QTest::newRow("number without point") << Annotation(Tool::Number, kRed, 6, {}, {}, 24, 1);
        QTest::newRow("text without point") << Annotation(Tool::Text, kRed, 6, {}, "x", 24);
    }
    void degenerate_draw_nothing() {
        QFETCH(Annotation, ann);
        QCOMPARE(paint(blank(), {ann}), blank());
        QVERIFY(annotation_paint_rect(ann, QSize(300, 300)).isNull());
    }

    // What each annotation paints stays inside its paint rectangle: painting uses that
    // rectangle to leave out annotations beyond the region it repaints.
    void paint_rect_holds_every_pixel_data() {
        QTest::addColumn<Annotation>("ann");
        const QList<QPointF> two{QPointF(80, 90), QPointF(200, 170)};
        for (int w : {2, 14}) {
            for (const Tool t : {Tool::Arrow, Tool::Line, Tool::Rect, Tool::Ellipse, Tool::Blur})
                QTest::addRow("%s %d", qPrintable(tool_id(t)), w) << Annotation(t, kRed, w, two);
            QTest::addRow("filled rect %d", w) << Annotation(Tool::Rect, kRed, w, two, {}, 24, 0, true);
            QTest::addRow("pen %d", w) << Annotation(
                Tool::Pen, kRed, w, {QPointF(100, 100), QPointF(180, 120), QPointF(120, 200), QPointF(119, 201)});
            QTest::addRow("marker %d", w)
                << Annotation(Tool::Marker, kRed, w, {QPointF(100, 100), QPointF(180, 120), QPointF(120, 200)});
            QTest::addRow("number %d", w) << Annotation(Tool::Number, kRed, w, {QPointF(150, 150)}, {}, 24, 12);
            QTest::addRow("short arrow %d", w)
                << Annotation(Tool::Arrow, kRed, w, {QPointF(150, 150), QPointF(147, 154)});
        }
        QTest::newRow("text") << Annotation(Tool::Text, kRed, 6, {QPointF(60, 120)}, "Quartz\u00c5g\n\njy|", 30);
        QTest::newRow("bold text") << Annotation(Tool::TextBold, kRed, 6, {QPointF(60, 120)}, "WWW\u00c9", 56);
    }
    void paint_rect_holds_every_pixel() {
        QFETCH(Annotation, ann);
        const QImage shot = checkerboard(300, 300);
        const QImage img = paint(shot, {ann});
        const QRect allowed = annotation_paint_rect(ann, shot.size()).toAlignedRect();
        QVERIFY(img != shot);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (!allowed.contains(x, y) && img.pixel(x, y) != shot.pixel(x, y))
                    QFAIL(
                        qPrintable(QStringLiteral("pixel (%1,%2) outside the paint rectangle changed").arg(x).arg(y)));
    }

    // A stroke filled from its kept outline shows exactly the pixels of the stroke drawn with
    // its pens, at every zoom and width, on the RGB32 pixels of the canvas's scene; thin pens on
    // a small zoom included, which QPainter draws without filling an outline.
    void stroke_from_its_outline_matches_the_pen_data() {
        QTest::addColumn<Annotation>("ann");
        QTest::addColumn<double>("zoom");
        QList<QPointF> wavy, hairpin, loop;
        for (int i = 0; i < 400; ++i) {
            wavy << QPointF(20 + i * 0.7, 150 + 60 * std::sin(i / 11.0) + 3 * std::sin(i * 1.7));
            loop << QPointF(150 + 90 * std::cos(i / 40.0), 150 + 70 * std::sin(i / 25.0));
        }
        hairpin << QPointF(40, 40) << QPointF(250, 60) << QPointF(41, 45) << QPointF(260, 250);
        const QList<std::pair<const char*, QList<QPointF>>> shapes{
            {"wavy", wavy},
            {"hairpin", hairpin},
            {"loop", loop},
            {"dot", {QPointF(100, 100), QPointF(100, 100)}},
            {"beyond the image", {QPointF(-80, 150), QPointF(150, 150), QPointF(420, -30)}}};
        for (double zoom : {0.1, 0.125, 0.35, 1.0, 1.15, 3.7})
            for (const Tool tool : {Tool::Pen, Tool::Marker})
                for (int w : kWidthPresets)
                    for (const auto& [name, points] : shapes)
                        QTest::addRow("%s %s %d at %g", qPrintable(tool_id(tool)), name, w, zoom)
                            << Annotation(tool, kRed, w, points) << zoom;
    }
    void stroke_from_its_outline_matches_the_pen() {
        QFETCH(Annotation, ann);
        QFETCH(double, zoom);
        QImage drawn(int(300 * zoom) + 1, int(300 * zoom) + 1, QImage::Format_RGB32);
        drawn.fill(kBg);
        QImage filled = drawn;
        const StrokeOutline outline = stroke_outline(ann);
        QCOMPARE(outline.passes.size(), ann.tool == Tool::Pen ? 2 : 1);
        for (QImage* img : {&drawn, &filled}) {
            QPainter p(img);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(zoom, zoom);
            if (img == &drawn)
                draw(p, ann, QImage(), zoom);
            else
                draw_stroke(p, ann, outline, zoom);
        }
        // A stroke of one point has no length, and QPainter draws nothing for it either way.
        const bool has_length = ann.points.first() != ann.points.last();
        QCOMPARE(drawn != blank(drawn.width(), drawn.height()).convertToFormat(QImage::Format_RGB32), has_length);
        QCOMPARE(filled, drawn);
    }

    void selection_handles_keep_their_screen_size() {
        // At zoom 0.5 a handle has radius 10 image pixels: 5 on screen.
        QImage img = blank(200, 200);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(0.5, 0.5);
        draw_selection(p, QRectF(), {QPointF(200, 200)}, 0.5);
        p.end();
        EXPECT_PX(img, 100, 100, kWhite, 2);
        EXPECT_PX(img, 100 + 5, 100, QColor(0, 120, 212), 30);
        EXPECT_PX(img, 100 + 8, 100, kBg, 2);
        EXPECT_PX(img, 100, 100 - 8, kBg, 2);
    }
};

QTEST_MAIN(TestRender)
#include "test_render.moc"
