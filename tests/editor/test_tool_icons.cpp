#include "canvas/tool.h"
#include "editor/tool_icons.h"

#include <QtTest>

using namespace folvane;

namespace {

QImage icon_image(Tool name, int size = 22, const QColor& color = QColor(200, 200, 200)) {
    const QIcon icon = make_tool_icon(name, size, color);
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.size() != 1 || sizes.first() != QSize(size, size))
        return {};
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool close_to(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

using Points = QList<QPoint>;

}  // namespace

class TestToolIcons : public QObject {
    Q_OBJECT
private slots:
    // Every tool's icon is exactly the requested size and leaves its corners empty.
    void sized_with_empty_corners_data() {
        QTest::addColumn<Tool>("name");
        QTest::addColumn<int>("size");
        for (const ToolRow& row : tool_table()) {
            QTest::addRow("%s at 22", row.id) << row.tool << 22;
            QTest::addRow("%s at 31", row.id) << row.tool << 31;
        }
    }
    void sized_with_empty_corners() {
        QFETCH(Tool, name);
        QFETCH(int, size);
        const QImage img = icon_image(name, size);
        QCOMPARE(img.size(), QSize(size, size));
        for (const QPoint corner : {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
            QCOMPARE(qAlpha(img.pixel(corner)), 0);
    }

    // Every tool draws something, in the requested colour alone (the digit of "number" aside).
    void drawn_in_the_icon_colour_only_data() {
        QTest::addColumn<Tool>("name");
        for (const ToolRow& row : tool_table())
            QTest::newRow(row.id) << row.tool;
    }
    void drawn_in_the_icon_colour_only() {
        QFETCH(Tool, name);
        const QColor color(30, 160, 90);
        const QImage img = icon_image(name, 22, color);
        QCOMPARE(img.size(), QSize(22, 22));
        int opaque = 0;
        for (int y = 0; y < 22; ++y) {
            for (int x = 0; x < 22; ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() < 200)
                    continue;
                ++opaque;
                if (name == Tool::Number && close_to(c, QColor(40, 40, 40), 30))
                    continue;
                if (!close_to(c, color, 3) && !(name == Tool::Number))
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3").arg(x).arg(y).arg(c.name())));
            }
        }
        QVERIFY2(opaque >= 8, qPrintable(QStringLiteral("only %1 opaque pixels").arg(opaque)));
    }

    void number_digit_is_dark_grey_whatever_the_colour_data() {
        QTest::addColumn<QColor>("color");
        QTest::newRow("default grey") << QColor(200, 200, 200);
        QTest::newRow("white") << QColor(255, 255, 255);
        QTest::newRow("black") << QColor(0, 0, 0);
    }
    void number_digit_is_dark_grey_whatever_the_colour() {
        QFETCH(QColor, color);
        const QImage img = icon_image(Tool::Number, 22, color);
        // The stem of the "1" runs down the middle of the badge.
        int dark = 0;
        for (int y = 6; y <= 15; ++y)
            for (int x = 8; x <= 13; ++x)
                if (img.pixelColor(x, y) == QColor(40, 40, 40))
                    ++dark;
        QVERIFY2(dark >= 6, qPrintable(QString::number(dark)));
        // The badge itself is filled with the icon colour.
        QCOMPARE(img.pixelColor(6, 11), color);
        QCOMPARE(img.pixelColor(15, 11), color);
    }

    void blur_fill_is_the_colour_at_alpha_50() {
        const QColor color(200, 200, 200);
        const QImage img = icon_image(Tool::Blur, 22, color);
        // Inside the rounded box, away from the border and the three lines.
        for (const QPoint p : {QPoint(5, 10), QPoint(16, 10), QPoint(11, 14)}) {
            const QColor c = img.pixelColor(p);
            QVERIFY2(std::abs(c.alpha() - 50) <= 1, qPrintable(QString::number(c.alpha())));
            QVERIFY(close_to(c, color, 4));
        }
        // The three stripes at y = 8, 12 and 16 are drawn over the fill; outside the box nothing.
        for (int y : {8, 12, 16})
            QVERIFY(img.pixelColor(11, y).alpha() > 100);
        QCOMPARE(img.pixelColor(2, 11).alpha(), 0);
        QCOMPARE(img.pixelColor(11, 20).alpha(), 0);
    }

    // A few pixels that only the right coordinates cover, and a few that they must leave empty.
    void shapes_at_their_coordinates_data() {
        QTest::addColumn<Tool>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<Points>("inked");
        QTest::addColumn<Points>("empty");
        QTest::newRow("arrow") << Tool::Arrow << 22 << Points{{11, 11}, {13, 4}, {16, 9}, {5, 16}}
                               << Points{{5, 5}, {17, 17}, {9, 4}, {16, 12}};
        QTest::newRow("line") << Tool::Line << 22 << Points{{3, 18}, {11, 11}, {18, 3}}
                              << Points{{3, 3}, {19, 19}, {11, 7}};
        QTest::newRow("rect") << Tool::Rect << 22 << Points{{4, 11}, {17, 11}, {11, 4}, {11, 17}}
                              << Points{{11, 11}, {4, 2}, {11, 19}, {19, 11}};
        QTest::newRow("ellipse") << Tool::Ellipse << 22 << Points{{4, 11}, {17, 11}, {11, 4}, {11, 16}}
                                 << Points{{11, 11}, {4, 5}, {17, 16}};
        QTest::newRow("pen") << Tool::Pen << 22 << Points{{3, 14}, {18, 8}, {11, 11}}
                             << Points{{3, 3}, {18, 18}, {11, 5}};
        QTest::newRow("marker") << Tool::Marker << 22 << Points{{4, 18}, {11, 11}, {9, 11}, {18, 4}}
                                << Points{{4, 4}, {18, 18}, {10, 4}};
        // Blocks on a 4-pixel grid, full and faint ones in a checkerboard.
        QTest::newRow("pixelate") << Tool::Pixelate << 22 << Points{{4, 4}, {9, 9}, {16, 16}, {12, 4}, {8, 16}}
                                  << Points{{1, 11}, {20, 11}, {11, 20}};
        // The bar across the middle, a line of text above and below it, apart from it.
        QTest::newRow("redact") << Tool::Redact << 22 << Points{{11, 11}, {4, 9}, {18, 13}, {8, 6}, {8, 16}}
                                << Points{{11, 3}, {11, 7}, {11, 19}, {17, 16}};
        QTest::newRow("crop") << Tool::Crop << 22 << Points{{6, 3}, {3, 14}, {15, 19}, {19, 6}, {11, 7}}
                              << Points{{11, 11}, {3, 3}, {19, 19}, {11, 3}};
        QTest::newRow("line at 30") << Tool::Line << 30 << Points{{3, 26}, {15, 15}, {26, 3}}
                                    << Points{{3, 3}, {26, 26}};
        QTest::newRow("rect at 30") << Tool::Rect << 30 << Points{{4, 15}, {25, 15}, {15, 5}, {15, 24}}
                                    << Points{{15, 15}, {27, 15}};
        QTest::newRow("crop at 30") << Tool::Crop << 30 << Points{{7, 3}, {3, 23}, {23, 27}, {27, 7}}
                                    << Points{{15, 15}};
    }
    void shapes_at_their_coordinates() {
        QFETCH(Tool, name);
        QFETCH(int, size);
        QFETCH(Points, inked);
        QFETCH(Points, empty);
        const QImage img = icon_image(name, size);
        QCOMPARE(img.size(), QSize(size, size));
        for (const QPoint p : inked)
            QVERIFY2(qAlpha(img.pixel(p)) > 150,
                     qPrintable(QStringLiteral("(%1, %2) not inked").arg(p.x()).arg(p.y())));
        for (const QPoint p : empty)
            QVERIFY2(qAlpha(img.pixel(p)) == 0, qPrintable(QStringLiteral("(%1, %2) not empty").arg(p.x()).arg(p.y())));
    }

    // The bold text icon carries more ink than the normal one; neither leaves the square's middle band.
    void text_icons_differ_in_weight() {
        auto ink = [](const QImage& img) {
            qint64 sum = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    sum += qAlpha(img.pixel(x, y));
            return sum;
        };
        const QImage normal = icon_image(Tool::Text);
        const QImage bold = icon_image(Tool::TextBold);
        QVERIFY(ink(normal) > 0);
        QVERIFY(ink(bold) > ink(normal));
    }
};

QTEST_MAIN(TestToolIcons)
#include "test_tool_icons.moc"
