// The installed icon: folvane.svg must look like the icon the program paints for itself (so the
// menu, the dock and the tray show one icon), and make_icons' PNGs must be that SVG at each size.
#include "ui/app_icon.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtTest>

using namespace folvane;

namespace {

const QString kSvg = QStringLiteral(FOLVANE_LINUX_DIR "/folvane.svg");

// The pixel under a point given on the SVG's 32 x 32 grid.
QRgb at(const QImage& image, double x, double y) {
    return image.pixel(int(x * image.width() / 32), int(y * image.height() / 32));
}

}  // namespace

class TestIcons : public QObject {
    Q_OBJECT

private slots:
    // Compared pixel by pixel at 32 x 32, the size the program paints: where the painted icon is
    // plain blue or white the SVG has exactly that colour; along the edges, where the painted
    // letter's shading comes from the font's rasteriser, a little difference is allowed.
    void svg_looks_like_the_painted_icon() {
        QSvgRenderer renderer(kSvg);
        QVERIFY(renderer.isValid());
        QImage svg(32, 32, QImage::Format_ARGB32_Premultiplied);
        svg.fill(Qt::transparent);
        QPainter painter(&svg);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, 32, 32));
        painter.end();
        svg = svg.convertToFormat(QImage::Format_ARGB32);
        const QImage painted = paint_fallback_icon().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(painted.size(), svg.size());

        constexpr int kEdgeTolerance = 16;
        const auto describe = [&](int x, int y) {
            return QStringLiteral("pixel %1,%2: painted %3, SVG %4")
                .arg(x)
                .arg(y)
                .arg(QColor::fromRgba(painted.pixel(x, y)).name(QColor::HexArgb),
                     QColor::fromRgba(svg.pixel(x, y)).name(QColor::HexArgb));
        };
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QRgb a = painted.pixel(x, y), b = svg.pixel(x, y);
                if (a == qRgb(0, 120, 255) || a == qRgb(255, 255, 255)) {
                    QVERIFY2(a == b, qPrintable(describe(x, y)));
                    continue;
                }
                const int difference = std::max({qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)),
                                                 qAbs(qBlue(a) - qBlue(b)), qAbs(qAlpha(a) - qAlpha(b))});
                QVERIFY2(difference <= kEdgeTolerance, qPrintable(describe(x, y)));
            }
        }
    }

    void png_sizes_data() {
        QTest::addColumn<int>("size");
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
            QTest::addRow("%dx%d", size, size) << size;
    }

    // Each PNG has its size and the icon's parts where they belong: transparent outside the
    // rounded corner, the blue square, the white stem of the "F".
    void png_sizes() {
        QFETCH(int, size);
        const QString path = QStringLiteral(FOLVANE_ICON_DIR "/%1x%1/apps/folvane.png").arg(size);
        QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        image = image.convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(size, size));
        QCOMPARE(qAlpha(at(image, 0.5, 0.5)), 0);
        QCOMPARE(qAlpha(at(image, 31.5, 31.5)), 0);
        QCOMPARE(at(image, 4, 16), qRgb(0, 120, 255));
        QCOMPARE(at(image, 24, 24), qRgb(0, 120, 255));
        QCOMPARE(at(image, 12.5, 19), qRgb(255, 255, 255));
    }
};

QTEST_MAIN(TestIcons)
#include "test_icons.moc"
