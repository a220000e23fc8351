// Pixelate and redact destroy what lies under them: the flattened export must not depend on the
// pixels under a redact box at all, nor on those under a pixelate beyond its block means,
// whatever else is drawn over or under them.
#include "canvas/flatten.h"
#include "canvas/redaction.h"

#include <QImage>
#include <QRandomGenerator>
#include <QtTest>

#include <functional>

using namespace folvane;

Q_DECLARE_METATYPE(folvane::Annotation)

namespace {

using Annotations = QList<Annotation>;

// Noise: every pixel differs from its neighbours, so a pixel that leaks shows.
QImage noise(int w, int h, quint32 seed, QImage::Format format = QImage::Format_RGB32) {
    QRandomGenerator rng(seed);
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = rng.generate() | (format == QImage::Format_RGB32 ? 0xff000000u : 0u);
    }
    return img.convertToFormat(format);
}

// `base` with the pixels of `area` taken from `other`.
QImage patched(QImage base, const QImage& other, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            base.setPixel(x, y, other.pixel(x, y));
    return base;
}

// `image` with the pixels of every block of `region` (squares of `block` at multiples of it)
// reversed in order within the block: each block keeps its mean, no pixel stays in place.
QImage shuffled_within_blocks(QImage image, const QRect& region, int block) {
    for (int by = region.top() / block; by <= region.bottom() / block; ++by) {
        for (int bx = region.left() / block; bx <= region.right() / block; ++bx) {
            const QRect cell = QRect(bx * block, by * block, block, block) & region;
            QList<QRgb> pixels;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    pixels << image.pixel(x, y);
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    image.setPixel(x, y, pixels.takeLast());
        }
    }
    return image;
}

QImage flat(const QImage& shot, const Annotations& anns) { return flatten(ExportScene{shot, anns, {}}); }

Annotation box(Tool tool, QRectF r, int width = 6, QColor color = QColor(20, 20, 20)) {
    return Annotation(tool, color, width, {r.topLeft(), r.bottomRight()});
}

}  // namespace

class TestRedaction : public QObject {
    Q_OBJECT
private slots:
    // Two screenshots that differ only under a redact box flatten to the same image, with the box
    // at fractional coordinates, at the image's edge, in a translucent colour, and with blurs and
    // pixelates drawn over or under it (they read the redacted pixels, never the original).
    void redact_leaves_no_trace_of_the_pixels_under_it_data() {
        QTest::addColumn<QRectF>("hidden");
        QTest::addColumn<Annotations>("others");  // drawn after the redact box
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("format");
        const QColor ink(30, 30, 30);
        QTest::newRow("alone") << QRectF(40, 30, 60, 25) << Annotations{} << ink << int(QImage::Format_RGB32);
        QTest::newRow("fractional box") << QRectF(40.4, 30.7, 59.3, 24.6) << Annotations{} << ink
                                        << int(QImage::Format_RGB32);
        QTest::newRow("beyond the edge") << QRectF(-20, 150, 100, 80) << Annotations{} << ink
                                         << int(QImage::Format_RGB32);
        QTest::newRow("transparent colour")
            << QRectF(40, 30, 60, 25) << Annotations{} << QColor(0, 0, 255, 0) << int(QImage::Format_RGB32);
        QTest::newRow("blur over it") << QRectF(40, 30, 60, 25) << Annotations{box(Tool::Blur, QRectF(20, 10, 70, 70))}
                                      << ink << int(QImage::Format_RGB32);
        QTest::newRow("pixelate over it")
            << QRectF(40, 30, 60, 25) << Annotations{box(Tool::Pixelate, QRectF(33, 25, 90, 90), 9)} << ink
            << int(QImage::Format_RGB32);
        QTest::newRow("translucent screenshot")
            << QRectF(40, 30, 60, 25) << Annotations{box(Tool::Blur, QRectF(20, 10, 70, 70))} << ink
            << int(QImage::Format_ARGB32_Premultiplied);
    }
    void redact_leaves_no_trace_of_the_pixels_under_it() {
        QFETCH(QRectF, hidden);
        QFETCH(Annotations, others);
        QFETCH(QColor, colour);
        QFETCH(int, format);
        const QImage a = noise(200, 180, 1, QImage::Format(format));
        const QImage b = patched(a, noise(200, 180, 2, QImage::Format(format)), hidden.toAlignedRect() & a.rect());
        QVERIFY(a != b);
        // A blur beneath the box too: drawn first, it must read no original pixel either.
        Annotations anns{box(Tool::Blur, QRectF(60, 0, 80, 60)), box(Tool::Redact, hidden, 6, colour)};
        anns += others;
        const QImage from_a = flat(a, anns);
        const QImage from_b = flat(b, anns);
        QVERIFY(!from_a.isNull());
        QCOMPARE(from_a, from_b);
        // The box is opaque in the colour's own red, green and blue.
        const QPoint inside = (hidden.toAlignedRect() & a.rect()).center();
        if (others.isEmpty())
            QCOMPARE(from_a.pixel(inside), colour.rgb() | 0xff000000u);
    }

    // Screenshots that differ under a pixelate only inside its blocks (each block keeps its
    // mean) flatten to the same image; one whose block means differ does not.
    void pixelate_keeps_nothing_but_block_means_data() {
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<int>("width");
        QTest::addColumn<Annotations>("others");  // drawn after the pixelate
        QTest::newRow("aligned to its blocks") << QRectF(36, 18, 72, 54) << 6 << Annotations{};
        QTest::newRow("cut blocks at every edge") << QRectF(40.5, 21.2, 75, 50.6) << 6 << Annotations{};
        QTest::newRow("smallest blocks") << QRectF(10, 10, 50, 50) << 2 << Annotations{};
        QTest::newRow("largest blocks") << QRectF(10, 10, 150, 120) << 14 << Annotations{};
        QTest::newRow("beyond the edge") << QRectF(150, 130, 100, 100) << 9 << Annotations{};
        QTest::newRow("blur over it") << QRectF(36, 18, 72, 54) << 6
                                      << Annotations{box(Tool::Blur, QRectF(20, 10, 60, 60))};
    }
    void pixelate_keeps_nothing_but_block_means() {
        QFETCH(QRectF, area);
        QFETCH(int, width);
        QFETCH(Annotations, others);
        const QImage a = noise(200, 180, 3);
        const QRect region = area.toAlignedRect() & a.rect();
        const QImage b = shuffled_within_blocks(a, region, pixelate_block_size(width));
        QVERIFY(a != b);
        Annotations anns{box(Tool::Pixelate, area, width)};
        anns += others;
        QCOMPARE(flat(a, anns), flat(b, anns));

        // A block whose mean differs (the first one, blacked out) does change the export.
        const int block = pixelate_block_size(width);
        const QRect cell = QRect(region.left() / block * block, region.top() / block * block, block, block) & region;
        QImage c = a;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                c.setPixel(x, y, qRgb(0, 0, 0));
        QVERIFY(flat(a, anns) != flat(c, anns));
    }

    // Blocks sit on the image's grid whatever the box, each the rounded mean of its pixels
    // inside the box.
    void blocks_follow_the_image_grid() {
        // Column x holds x in red, row y holds y in green.
        QImage shot(40, 30, QImage::Format_RGB32);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                shot.setPixel(x, y, qRgb(x, y, 7));
        // Block 6 (width 2); the region starts inside a block and ends inside another.
        const QImage out = pixelated(shot, QRect(4, 5, 11, 4), 6);
        QCOMPARE(out.size(), QSize(11, 4));
        // x 4..5 (block 0, cut), 6..11 (block 1), 12..14 (block 2, cut); y 5 (block 0, cut), 6..8 (block 1).
        const struct {
            int x, y;
            QRgb expected;
        } cases[] = {
            {0, 0, qRgb(5, 5, 7)},    // mean of 4, 5 -> 4.5 rounds up; y 5 alone
            {1, 0, qRgb(5, 5, 7)},    //
            {2, 0, qRgb(9, 5, 7)},    // 6..11 -> 8.5 rounds up
            {7, 1, qRgb(9, 7, 7)},    // y 6..8 -> 7
            {8, 3, qRgb(13, 7, 7)},   // 12..14 -> 13
            {10, 3, qRgb(13, 7, 7)},  //
        };
        for (const auto& c : cases)
            QCOMPARE(QColor(out.pixel(c.x, c.y)), QColor(c.expected));
        // The same pixel of the image gets the same colour from a larger box sharing its blocks.
        QCOMPARE(pixelated(shot, QRect(0, 0, 18, 12), 6).pixel(8, 7),
                 pixelated(shot, QRect(6, 6, 6, 6), 6).pixel(2, 1));
        QVERIFY(pixelated(shot, QRect(), 6).isNull());
        QVERIFY(pixelated(shot, QRect(50, 50, 10, 10), 6).isNull());
    }

    void block_size_follows_the_width_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("block");
        QTest::newRow("2") << 2 << 6;
        QTest::newRow("6") << 6 << 18;
        QTest::newRow("14") << 14 << 42;
        QTest::newRow("0") << 0 << 4;
    }
    void block_size_follows_the_width() {
        QFETCH(int, width);
        QFETCH(int, block);
        QCOMPARE(pixelate_block_size(width), block);
    }

    // Without pixelates and redacts the base is the screenshot itself, shared, not a copy.
    void base_without_redactions_is_the_screenshot() {
        const QImage shot = noise(50, 40, 4);
        const QImage base = redacted_base(shot, {box(Tool::Blur, QRectF(0, 0, 20, 20))});
        QCOMPARE(base.cacheKey(), shot.cacheKey());
        const QImage redacted = redacted_base(shot, {box(Tool::Redact, QRectF(0, 0, 20, 20))});
        QVERIFY(redacted.cacheKey() != shot.cacheKey());
        QCOMPARE(shot, noise(50, 40, 4));  // the screenshot itself untouched
    }
};

QTEST_MAIN(TestRedaction)
#include "test_redaction.moc"
