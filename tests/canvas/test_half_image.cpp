// The half-size picture that the canvas scales below a zoom of one half.
#include "canvas/half_image.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace folvane;

class TestHalfImage : public QObject {
    Q_OBJECT

private slots:
    // Every pixel is the rounded mean of its two-by-two block, the blocks at an odd edge
    // counting their pixels inside twice; sizes even, odd, and one pixel thin.
    void each_pixel_is_the_mean_of_its_block_data() {
        QTest::addColumn<QSize>("size");
        for (const QSize s : {QSize(1, 1), QSize(2, 2), QSize(3, 1), QSize(1, 4), QSize(7, 5), QSize(64, 33)})
            QTest::addRow("%dx%d", s.width(), s.height()) << s;
    }
    void each_pixel_is_the_mean_of_its_block() {
        QFETCH(QSize, size);
        QImage img(size, QImage::Format_RGB32);
        QRandomGenerator rng(5);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                img.setPixel(x, y, rng.generate() | 0xff000000);
        const QImage half = half_image(img);
        QCOMPARE(half.format(), QImage::Format_RGB32);
        QCOMPARE(half.size(), QSize((size.width() + 1) / 2, (size.height() + 1) / 2));
        for (int y = 0; y < half.height(); ++y)
            for (int x = 0; x < half.width(); ++x) {
                int sum[3] = {0, 0, 0};
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const QColor c = img.pixelColor(std::min(2 * x + dx, size.width() - 1),
                                                        std::min(2 * y + dy, size.height() - 1));
                        sum[0] += c.red();
                        sum[1] += c.green();
                        sum[2] += c.blue();
                    }
                QCOMPARE(half.pixelColor(x, y), QColor((sum[0] + 2) / 4, (sum[1] + 2) / 4, (sum[2] + 2) / 4));
            }
    }

    // A mean that falls on a half rounds up, below a half down; white stays white.
    void means_round_to_nearest() {
        QImage img(4, 2, QImage::Format_RGB32);
        img.setPixel(0, 0, qRgb(1, 255, 0));
        img.setPixel(1, 0, qRgb(1, 255, 0));
        img.setPixel(0, 1, qRgb(0, 255, 1));
        img.setPixel(1, 1, qRgb(0, 255, 0));
        img.setPixel(2, 0, qRgb(255, 255, 255));
        img.setPixel(3, 0, qRgb(255, 255, 255));
        img.setPixel(2, 1, qRgb(255, 255, 255));
        img.setPixel(3, 1, qRgb(255, 255, 255));
        const QImage half = half_image(img);
        QCOMPARE(half.pixelColor(0, 0), QColor(1, 255, 0));
        QCOMPARE(half.pixelColor(1, 0), QColor(255, 255, 255));
    }

    void other_formats_and_null_give_null() {
        QVERIFY(half_image(QImage()).isNull());
        QImage argb(4, 4, QImage::Format_ARGB32);
        argb.fill(Qt::red);
        QVERIFY(half_image(argb).isNull());
    }
};

QTEST_MAIN(TestHalfImage)
#include "test_half_image.moc"
