// Typing text in place on a real canvas: the editor's size and place, its growth, every way of
// committing, and re-editing a committed text.
#include "canvas_fixture.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>

#include <cmath>

using namespace folvane;
using namespace folvane::test;

namespace {

bool close(QPointF a, QPointF b, double eps = 1e-6) {
    return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps;
}

// Opens the editor with a press at image point p and types `text` into it.
void type_at(AnnotationCanvas* c, QPointF p, const QString& text) {
    QTest::mouseClick(c, Qt::LeftButton, {}, (p * c->zoom()).toPoint());
    QVERIFY(canvas_of(c).text_editor());
    canvas_of(c).text_editor()->insertPlainText(text);
}

}  // namespace

class TestCanvasText : public QObject {
    Q_OBJECT
private slots:
    void style_sheet_follows_colour() {
        auto c = make_canvas();
        c->show();
        c->start_text(QPointF(10, 10), false);
        QVERIFY(c->text_editor());
        QCOMPARE(c->text_editor()->styleSheet(),
                 QStringLiteral("QTextEdit{background:transparent;border:none;color:#ff3b30;"
                                "padding:2px;selection-background-color:#ff3b30;"
                                "selection-color:#fff;}"));
    }

    void editor_size_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("height");
        QTest::newRow("width 6 at zoom 1") << 6 << 1.0 << 30 << 62;
        QTest::newRow("width 6 at zoom 0.5") << 6 << 0.5 << 15 << 35;
        QTest::newRow("width 2 at zoom 0.25: never below 8") << 2 << 0.25 << 8 << 22;
        QTest::newRow("width 4 at zoom 0.75: 16.5 to the even 16") << 4 << 0.75 << 16 << 36;
        QTest::newRow("width 14 at zoom 1") << 14 << 1.0 << 56 << 108;
        QTest::newRow("width 9 at zoom 2") << 9 << 2.0 << 80 << 152;
    }
    void editor_size() {
        QFETCH(int, width);
        QFETCH(double, zoom);
        QFETCH(int, pixels);
        QFETCH(int, height);
        auto c = make_canvas(1200, 900, zoom);
        c->set_tool(Tool::Text);
        c->set_width(width);
        QTest::mouseClick(c.get(), Qt::LeftButton, {}, QPoint(40, 20));
        QVERIFY(c->has_active_text());
        QTextEdit* e = canvas_of(c).text_editor();
        // Sizes are pixels on every platform, whatever the screen's dots per inch.
        QCOMPARE(QFontInfo(e->font()).pixelSize(), pixels);
        QCOMPARE(e->font().family(), QStringLiteral("Arial"));
        QCOMPARE(e->font().weight(), QFont::Normal);
        QCOMPARE(e->height(), height);
        QCOMPARE(e->lineWrapMode(), QTextEdit::NoWrap);
        QCOMPARE(e->document()->documentMargin(), 2.0);
        QCOMPARE(e->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(e->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(e->hasFocus() || !QApplication::focusWindow());
    }

    void editor_reaches_the_right_edge_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QRect>("geometry_without_height");
        QTest::newRow("far from the edge") << QPoint(100, 30) << QRect(100, 30, 300, 0);
        QTest::newRow("40 from the edge: 100 wide") << QPoint(360, 30) << QRect(360, 30, 100, 0);
    }
    void editor_reaches_the_right_edge() {
        QFETCH(QPoint, at);
        QFETCH(QRect, geometry_without_height);
        auto c = make_canvas(400, 300);
        c->set_tool(Tool::TextBold);
        QTest::mouseClick(c.get(), Qt::LeftButton, {}, at);
        QRect g = canvas_of(c).text_editor()->geometry();
        g.setHeight(0);
        QCOMPARE(g, geometry_without_height);
        QCOMPARE(canvas_of(c).text_editor()->font().weight(), QFont::Bold);
    }

    void commit_trims_and_places_the_baseline_data() {
        QTest::addColumn<Tool>("tool");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("word with spaces") << Tool::Text << 1.0 << "  word  "
                                          << "word";
        QTest::newRow("blank lines before and inside") << Tool::Text << 1.0 << "\n\n a\n\nb\t\n"
                                                       << "a\n\nb";
        QTest::newRow("bold at zoom 0.5") << Tool::TextBold << 0.5 << "Bold"
                                          << "Bold";
    }
    void commit_trims_and_places_the_baseline() {
        QFETCH(Tool, tool);
        QFETCH(double, zoom);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        auto c = make_canvas(800, 600, zoom);
        c->set_tool(tool);
        QSignalSpy added(c.get(), &AnnotationCanvas::annotation_added);
        type_at(c.get(), QPointF(100, 80), typed);
        // A press on empty space with the text tool commits, then opens a new editor there.
        QTest::mouseClick(c.get(), Qt::LeftButton, {}, (QPointF(300, 300) * zoom).toPoint());
        QCOMPARE(c->annotations().size(), 1);
        QCOMPARE(added.count(), 1);
        QCOMPARE(canvas_of(c).document().undo_stack().size(), 1);
        QCOMPARE(canvas_of(c).document().selected(), -1);
        const Annotation& a = c->annotations()[0];
        QCOMPARE(a.tool, tool);
        QCOMPARE(a.text, stored);
        QCOMPARE(a.font_size, 30);
        QCOMPARE(a.width, 6);
        QCOMPARE(a.color, kDefaultColor);
        const int ascent = QFontMetrics(text_font(30, tool == Tool::TextBold)).ascent();
        QVERIFY(close(a.points.first(), QPointF(104, 84 + ascent)));
        QVERIFY(c->has_active_text());
        QCOMPARE(canvas_of(c).text_editor()->pos(), (QPointF(300, 300) * zoom).toPoint());
    }

    void whitespace_only_commits_nothing() {
        auto c = make_canvas();
        c->set_tool(Tool::Text);
        QSignalSpy added(c.get(), &AnnotationCanvas::annotation_added);
        type_at(c.get(), QPointF(50, 50), QStringLiteral("  \n\t \n "));
        c->set_tool(Tool::Arrow);
        QVERIFY(!c->has_active_text());
        QVERIFY(!canvas_of(c).text_editor());
        QCOMPARE(c->annotations().size(), 0);
        QCOMPARE(canvas_of(c).document().undo_stack().size(), 0);
        QCOMPARE(added.count(), 0);
        QCOMPARE(canvas_of(c).controller().tool(), Tool::Arrow);
    }

    void width_and_colour_chosen_while_typing() {
        auto c = make_canvas();
        c->set_tool(Tool::Text);
        type_at(c.get(), QPointF(20, 20), QStringLiteral("abc"));
        c->set_width(14);
        QCOMPARE(QFontInfo(canvas_of(c).text_editor()->font()).pixelSize(), 56);
        QVERIFY(canvas_of(c).text_editor()->height() >= int(56 * 1.8) + 8);
        c->set_color(QColor(0, 0, 255));
        QVERIFY(canvas_of(c).text_editor()->styleSheet().contains(QStringLiteral("color:#0000ff;")));
        c->set_zoom(1.0);  // commits even though the zoom stays
        QVERIFY(!c->has_active_text());
        QCOMPARE(c->annotations().size(), 1);
        QCOMPARE(c->annotations()[0].font_size, 56);
        QCOMPARE(c->annotations()[0].width, 14);
        QCOMPARE(c->annotations()[0].color, QColor(0, 0, 255));
    }

    void editor_grows_to_the_bottom_edge() {
        auto c = make_canvas(400, 300);
        c->set_tool(Tool::Text);
        type_at(c.get(), QPointF(10, 100), QStringLiteral("one"));
        const int one_line = canvas_of(c).text_editor()->height();
        QVERIFY(one_line >= 62);  // never below trunc(30 * 1.8) + 8; one line of text may need more
        canvas_of(c).text_editor()->insertPlainText(QStringLiteral("\ntwo\nthree"));
        QVERIFY(canvas_of(c).text_editor()->height() > one_line);
        canvas_of(c).text_editor()->insertPlainText(QStringLiteral("\n4\n5\n6\n7\n8"));
        QCOMPARE(canvas_of(c).text_editor()->height(), 200);  // the canvas's bottom edge
        QCOMPARE(canvas_of(c).text_editor()->width(), 390);   // the width never changes
        canvas_of(c).text_editor()->clear();
        QCOMPARE(canvas_of(c).text_editor()->height(), one_line);
    }

    // Every way of committing besides the press (above) and undo (below): the text becomes an
    // annotation and the editor closes.
    void every_commit_point_data() {
        QTest::addColumn<QString>("how");
        for (const char* how : {"tool", "zoom", "copy", "save", "bytes"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }
    void every_commit_point() {
        QFETCH(QString, how);
        auto c = make_canvas();
        c->set_tool(Tool::Text);
        type_at(c.get(), QPointF(30, 30), QStringLiteral("note"));
        QTemporaryDir dir;
        if (how == "tool") {
            c->set_tool(Tool::Pen);
        } else if (how == "zoom") {
            c->set_zoom(2.0);
        } else if (how == "copy") {
            c->copy_to_clipboard();
        } else if (how == "save") {
            c->save_to_file(dir.filePath("a.png"));
        } else if (how == "bytes") {
            QVERIFY(!c->render_to_bytes().isEmpty());
        }
        QVERIFY(!c->has_active_text());
        QCOMPARE(c->annotations().size(), 1);
        QCOMPARE(c->annotations()[0].text, QStringLiteral("note"));
    }

    void undo_while_typing_takes_the_text_away_and_redo_brings_it() {
        auto c = make_canvas();
        c->set_tool(Tool::Text);
        type_at(c.get(), QPointF(30, 30), QStringLiteral("gone"));
        c->undo();
        QVERIFY(!c->has_active_text());
        QCOMPARE(c->annotations().size(), 0);
        c->redo();
        QCOMPARE(c->annotations().size(), 1);
        QCOMPARE(c->annotations()[0].text, QStringLiteral("gone"));
        // Redo while typing leaves the editor open.
        c->undo();
        type_at(c.get(), QPointF(30, 200), QStringLiteral("open"));
        c->redo();
        QVERIFY(c->has_active_text());
        QCOMPARE(c->annotations().size(), 1);
    }

    void reedit_returns_to_the_same_baseline_on_top() {
        for (const Tool tool : {Tool::Text, Tool::TextBold}) {
            auto c = make_canvas(600, 400);
            c->set_tool(tool);
            type_at(c.get(), QPointF(100, 100), QStringLiteral("Hello"));
            c->set_tool(Tool::Rect);
            const QPointF baseline = c->annotations()[0].points.first();
            c->document().add(Annotation(Tool::Blur, kDefaultColor, 6, {QPointF(300, 300), QPointF(350, 350)}));
            QCOMPARE(canvas_of(c).document().undo_stack().size(), 2);

            QTest::mouseDClick(c.get(), Qt::LeftButton, {}, (baseline + QPointF(10, -8)).toPoint());
            QVERIFY(c->has_active_text());
            QCOMPARE(c->annotations().size(), 1);  // taken out while it is edited
            QCOMPARE(canvas_of(c).document().selected(), -1);
            QCOMPARE(canvas_of(c).text_editor()->toPlainText(), QStringLiteral("Hello"));
            QCOMPARE(canvas_of(c).text_editor()->textCursor().position(), 5);
            QCOMPARE(canvas_of(c).text_editor()->font().weight(), tool == Tool::TextBold ? QFont::Bold : QFont::Normal);

            c->set_tool(Tool::Arrow);
            QCOMPARE(c->annotations().size(), 2);
            QCOMPARE(c->annotations().last().tool, tool);
            QCOMPARE(c->annotations().last().text, QStringLiteral("Hello"));
            QVERIFY(close(c->annotations().last().points.first(), baseline));
        }
    }

    void press_on_the_selected_text_reedits_it() {
        auto c = make_canvas();
        append_annotation(canvas_of(c), Annotation(Tool::Text, QColor(0, 200, 0), 9, {QPointF(50, 100)}, "Hi", 40));
        const QPoint on_text(60, 90);
        QTest::mouseClick(c.get(), Qt::LeftButton, {}, on_text);
        QCOMPARE(canvas_of(c).document().selected(), 0);
        QVERIFY(!c->has_active_text());
        QTest::mouseClick(c.get(), Qt::LeftButton, {}, on_text);
        QVERIFY(c->has_active_text());
        QCOMPARE(c->annotations().size(), 0);
        // The annotation's colour and width become current and stay.
        QCOMPARE(canvas_of(c).controller().color(), QColor(0, 200, 0));
        QCOMPARE(canvas_of(c).controller().width(), 9);
        QCOMPARE(QFontInfo(canvas_of(c).text_editor()->font()).pixelSize(), 40);
        c->set_tool(Tool::Arrow);
        QCOMPARE(canvas_of(c).controller().width(), 9);
        QCOMPARE(c->annotations().size(), 1);
    }

    void reedit_of_a_resized_text_goes_back_to_its_preset() {
        auto c = make_canvas(800, 600);
        c->set_width(2);
        append_annotation(canvas_of(c), Annotation(Tool::Text, kDefaultColor, 6, {QPointF(50, 200)}, "Big", 80));
        QTest::mouseDClick(c.get(), Qt::LeftButton, {}, QPoint(60, 180));
        QVERIFY(c->has_active_text());
        QCOMPARE(QFontInfo(canvas_of(c).text_editor()->font()).pixelSize(), 30);
        c->set_tool(Tool::Arrow);
        QCOMPARE(c->annotations()[0].font_size, 30);
        QCOMPARE(c->annotations()[0].width, 6);
        QCOMPARE(canvas_of(c).controller().width(), 6);
    }

    void clearing_a_reedited_text_removes_it_and_undo_restores_it() {
        auto c = make_canvas();
        const Annotation text(Tool::Text, kDefaultColor, 6, {QPointF(50, 100)}, "Bye", 30);
        append_annotation(canvas_of(c), text);
        QTest::mouseDClick(c.get(), Qt::LeftButton, {}, QPoint(60, 90));
        QVERIFY(c->has_active_text());
        canvas_of(c).text_editor()->clear();
        QTest::mouseClick(c.get(), Qt::LeftButton, {}, QPoint(300, 250));
        QVERIFY(!c->has_active_text());
        QCOMPARE(c->annotations().size(), 0);
        QCOMPARE(canvas_of(c).document().undo_stack().size(), 1);
        c->undo();
        QCOMPARE(c->annotations().size(), 1);
        QCOMPARE(c->annotations()[0], text);
    }

    // Re-editing a text while another editor is open commits the open one first: its text
    // reaches the annotations (and so every export), and only one editor shows.
    void reedit_while_typing_commits_the_open_text_first() {
        auto c = make_canvas(800, 600);
        append_annotation(canvas_of(c), Annotation(Tool::Text, QColor(0, 200, 0), 6, {QPointF(50, 300)}, "Old", 30));
        c->set_tool(Tool::Text);
        type_at(c.get(), QPointF(300, 60), QStringLiteral("first"));
        const QPointF on_old(60, 290);
        send_mouse(c.get(), QEvent::MouseButtonDblClick, on_old, Qt::LeftButton, Qt::LeftButton, {});
        int open = 0;
        for (QTextEdit* e : c->findChildren<QTextEdit*>())
            open += e->isVisible();
        QCOMPARE(open, 1);
        QVERIFY(c->has_active_text());
        QCOMPARE(canvas_of(c).text_editor()->toPlainText(), QStringLiteral("Old"));
        QCOMPARE(c->annotations().size(), 1);
        QCOMPARE(c->annotations()[0].text, QStringLiteral("first"));
        c->set_tool(Tool::Arrow);
        QCOMPARE(c->annotations().size(), 2);
        QCOMPARE(c->annotations()[1].text, QStringLiteral("Old"));
    }

    void deleted_editor_is_forgotten() {
        auto c = make_canvas();
        c->set_tool(Tool::Text);
        type_at(c.get(), QPointF(30, 30), QStringLiteral("x"));
        delete canvas_of(c).text_editor();
        QVERIFY(!c->has_active_text());
        c->set_width(9);
        c->set_color(Qt::blue);
        canvas_of(c).finalize_text();
        QCOMPARE(c->annotations().size(), 0);
        QVERIFY(!c->text_editor());
    }
};

QTEST_MAIN(TestCanvasText)
#include "test_canvas_text.moc"
