#include "canvas/annotation.h"

#include <QFontInfo>
#include <QtTest>

using namespace folvane;

class TestAnnotation : public QObject {
    Q_OBJECT
private slots:
    void colour_is_the_records_own() {
        QColor c(10, 20, 30);
        Annotation a(Tool::Rect, c, 4);
        c.setRgb(200, 200, 200);
        QCOMPARE(a.color, QColor(10, 20, 30));
    }

    void copy_is_deep() {
        Annotation a(Tool::Arrow, QColor(1, 2, 3), 6, {QPointF(1, 1), QPointF(5, 5)});
        Annotation b = a;
        b.points[1] = QPointF(9, 9);
        b.color.setRgb(7, 7, 7);
        QCOMPARE(a.points[1], QPointF(5, 5));
        QCOMPARE(a.color, QColor(1, 2, 3));
    }

    void text_size_lookup_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("size");
        QTest::newRow("2") << 2 << 16;
        QTest::newRow("4") << 4 << 22;
        QTest::newRow("6") << 6 << 30;
        QTest::newRow("9") << 9 << 40;
        QTest::newRow("14") << 14 << 56;
        QTest::newRow("5 is no preset") << 5 << 24;
        QTest::newRow("0") << 0 << 24;
    }
    void text_size_lookup() {
        QFETCH(int, width);
        QFETCH(int, size);
        QCOMPARE(text_size_for_width(width), size);
    }

    void text_display_size_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("size");
        QTest::newRow("6 at 1") << 6 << 1.0 << 30;
        QTest::newRow("6 at 0.5") << 6 << 0.5 << 15;
        QTest::newRow("2 at 0.25 floors at 8") << 2 << 0.25 << 8;
        QTest::newRow("4 at 0.75: 16.5 to even") << 4 << 0.75 << 16;
        QTest::newRow("14 at 0.3125: 17.5 to even") << 14 << 0.3125 << 18;
        QTest::newRow("no preset at 2") << 5 << 2.0 << 48;
    }
    void text_display_size() {
        QFETCH(int, width);
        QFETCH(double, zoom);
        QFETCH(int, size);
        QCOMPARE(folvane::text_display_size(width, zoom), size);
    }

    void text_lines_keep_empty_lines() {
        QCOMPARE(text_lines("a\n\nb"), QStringList({"a", "", "b"}));
        QCOMPARE(text_lines(""), QStringList({""}));
        QCOMPARE(text_lines("x\n"), QStringList({"x", ""}));
    }

    void text_font_follows_tool() {
        const QFont normal = annotation_font(Annotation(Tool::Text, Qt::red, 6, {QPointF()}, "a", 30));
        const QFont bold = annotation_font(Annotation(Tool::TextBold, Qt::red, 6, {QPointF()}, "a", 40));
        QCOMPARE(normal.family(), QStringLiteral("Arial"));
        QCOMPARE(QFontInfo(normal).pixelSize(), 30);
        QCOMPARE(normal.weight(), QFont::Normal);
        QCOMPARE(QFontInfo(bold).pixelSize(), 40);
        QCOMPARE(bold.weight(), QFont::Bold);
    }

    // The table has one row per tool, in toolbar order, and its ids name the tools both ways.
    void tool_table_names_every_tool_once() {
        const QStringList expected{"arrow",    "pen",  "rect",     "line",   "ellipse", "marker", "text",
                                   "textbold", "blur", "pixelate", "redact", "crop",    "number"};
        QStringList ids;
        QList<Tool> seen;
        for (const ToolRow& row : tool_table()) {
            ids << QString::fromLatin1(row.id);
            QVERIFY(!seen.contains(row.tool));
            seen << row.tool;
            QCOMPARE(&tool_row(row.tool), &row);
            QCOMPARE(tool_from_id(tool_id(row.tool)), std::optional<Tool>(row.tool));
        }
        QCOMPARE(ids, expected);
        for (const char* other : {"spray", "Arrow", "", "text "})
            QCOMPARE(tool_from_id(QString::fromLatin1(other)), std::optional<Tool>());
    }

    void tool_kinds() {
        QCOMPARE(tool_kind(Tool::Number), ToolKind::Badge);
        QList<Tool> text, stroke, two_point;
        for (const ToolRow& row : tool_table()) {
            if (is_text_tool(row.tool))
                text << row.tool;
            if (is_stroke_tool(row.tool))
                stroke << row.tool;
            if (is_two_point_tool(row.tool))
                two_point << row.tool;
        }
        QCOMPARE(text, QList<Tool>({Tool::Text, Tool::TextBold}));
        QCOMPARE(stroke, QList<Tool>({Tool::Pen, Tool::Marker}));
        QCOMPARE(two_point, QList<Tool>({Tool::Arrow, Tool::Rect, Tool::Line, Tool::Ellipse, Tool::Blur, Tool::Pixelate,
                                         Tool::Redact, Tool::Crop}));
    }

    void constants() {
        QCOMPARE(kDefaultColor, QColor(255, 59, 48, 255));
        QCOMPARE(kWidthPresets[2], 6);
        QCOMPARE(kZoomStep, 1.15);
    }

    void badge_radius_has_a_floor() {
        QCOMPARE(badge_radius(Annotation(Tool::Number, Qt::red, 2)), 14.0);
        QCOMPARE(badge_radius(Annotation(Tool::Number, Qt::red, 6)), 18.0);
    }
};

QTEST_MAIN(TestAnnotation)
#include "test_annotation.moc"
