// The overlay's dimmed picture, made in one pass, against what the painter's translucent fill
// gives on a copy: every pixel, every channel, for the formats grabs come in and for the ones
// that fall back to the painter.
#include "capture/dimmed_picture.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

using namespace folvane;

namespace {

// Every channel value appears, at random places, plus the extremes in the corners.
QImage varied(QImage::Format format, bool translucent) {
    QImage img(67, 41, QImage::Format_ARGB32);
    QRandomGenerator rng(5);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgba(int(rng.bounded(256)), int(rng.bounded(256)), int(rng.bounded(256)),
                                     translucent ? int(rng.bounded(256)) : 255));
    img.setPixel(0, 0, qRgba(0, 0, 0, 255));
    img.setPixel(1, 0, qRgba(255, 255, 255, 255));
    img.setPixel(2, 0, qRgba(255, 0, 128, translucent ? 0 : 255));
    return img.convertToFormat(format);
}

QImage painted_reference(const QPixmap& picture, int alpha) {
    QPixmap out = picture.copy();
    QPainter p(&out);
    p.fillRect(out.rect(), QColor(0, 0, 0, alpha));
    p.end();
    return out.toImage();
}

}  // namespace

class TestDimmedPicture : public QObject {
    Q_OBJECT
private slots:
    void matches_the_painter_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("translucent");
        QTest::addColumn<int>("alpha");
        const QList<int> alphas{100, 0, 1, 128, 254, 255};
        for (int a : alphas) {
            QTest::addRow("rgb32, alpha %d", a) << int(QImage::Format_RGB32) << false << a;
            QTest::addRow("premultiplied, opaque, alpha %d", a) << int(QImage::Format_ARGB32_Premultiplied) << false << a;
        }
        QTest::newRow("premultiplied, translucent") << int(QImage::Format_ARGB32_Premultiplied) << true << 100;
        QTest::newRow("argb32, translucent (painter)") << int(QImage::Format_ARGB32) << true << 100;
        QTest::newRow("rgb16 (painter)") << int(QImage::Format_RGB16) << false << 100;
        QTest::newRow("rgb888 (painter)") << int(QImage::Format_RGB888) << false << 100;
    }
    void matches_the_painter() {
        QFETCH(int, format);
        QFETCH(bool, translucent);
        QFETCH(int, alpha);
        const QPixmap picture = QPixmap::fromImage(varied(QImage::Format(format), translucent));
        const QImage expected = painted_reference(picture, alpha);
        const QPixmap before = picture.copy();

        const QPixmap dimmed = dimmed_picture(picture, alpha);
        QCOMPARE(dimmed.size(), picture.size());
        QCOMPARE(dimmed.devicePixelRatio(), picture.devicePixelRatio());
        const QImage got = dimmed.toImage();
        QCOMPARE(got.format(), expected.format());
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x)
                if (got.pixel(x, y) != expected.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): %3, the painter gives %4")
                                         .arg(x).arg(y).arg(got.pixel(x, y), 8, 16).arg(expected.pixel(x, y), 8, 16)));
        // The source is left alone: the overlay keeps showing it undimmed inside the selection.
        QCOMPARE(picture.toImage(), before.toImage());
    }

    void null_picture_gives_null() { QVERIFY(dimmed_picture(QPixmap(), 100).isNull()); }
};

QTEST_MAIN(TestDimmedPicture)
#include "test_dimmed_picture.moc"
