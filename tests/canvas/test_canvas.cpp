// The canvas's state: zoom and widget size, undo and redo, the tool/colour/width setters,
// snapshots and export.

#include "canvas/canvas.h"
#include "canvas_test_util.h"

#include <QBuffer>
#include <QClipboard>
#include <QFontInfo>
#include <QImageReader>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

using namespace folvane;
using namespace folvane::testutil;

namespace {

Annotation stroke(int n, QPointF offset = {}) {
    QList<QPointF> pts;
    pts.reserve(n);
    for (int i = 0; i < n; ++i)
        pts.append(offset + QPointF(i % 300, (i * 7) % 200));
    return Annotation(Tool::Pen, QColor(0, 200, 0), 4, pts);
}

// A copy that shares nothing with `list`: every point list rebuilt element by element.
QList<Annotation> independent_copy(const QList<Annotation>& list) {
    QList<Annotation> out;
    for (const Annotation& a : list) {
        Annotation b(a.tool, QColor(a.color.rgba()), a.width, QList<QPointF>(a.points.cbegin(), a.points.cend()),
                     QString(a.text.data(), a.text.size()), a.font_size, a.number, a.filled);
        b.color = QColor(a.color);
        out.append(b);
    }
    return out;
}

// Opens the text editor at `p` and types `text` into it.
void type_text(AnnotationCanvas& c, QPointF p, const QString& text) {
    canvas_of(c).start_text(p, false);
    QVERIFY(canvas_of(c).text_editor());
    canvas_of(c).text_editor()->setPlainText(text);
    QVERIFY(c.has_active_text());
}

}  // namespace

class TestCanvas : public QObject {
    Q_OBJECT
private slots:
    void construction_defaults() {
        auto c = make_canvas(400, 300, 10.0);
        QCOMPARE(c->zoom(), kZoomMax);
        QCOMPARE(c->size(), QSize(2000, 1500));
        QVERIFY(c->annotations().isEmpty());
        QVERIFY(canvas_of(c).document().undo_stack().isEmpty() && canvas_of(c).document().redo_stack().isEmpty());
        QVERIFY(!canvas_of(c).controller().shape());
        QCOMPARE(canvas_of(c).controller().tool(), Tool::Arrow);
        QCOMPARE(canvas_of(c).controller().color(), QColor(255, 59, 48));
        QCOMPARE(canvas_of(c).controller().width(), 6);
        QVERIFY(!canvas_of(c).controller().shape().has_value());
        QVERIFY(!canvas_of(c).text_editor());
        QCOMPARE(canvas_of(c).document().next_number(), 1);
        QCOMPARE(canvas_of(c).document().selected(), -1);
        QCOMPARE(canvas_of(c).controller().drag_mode(), DragMode::None);
        QVERIFY(c->hasMouseTracking());
        QCOMPARE(c->cursor().shape(), Qt::CrossCursor);
        QCOMPARE(make_canvas(400, 300, 0.01)->zoom(), kZoomMin);
    }

    void set_zoom_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("emitted");
        QTest::newRow("below the minimum") << 1.0 << 0.01 << 0.1 << true;
        QTest::newRow("above the maximum") << 1.0 << 10.0 << 5.0 << true;
        QTest::newRow("minimum asked again") << 0.1 << 0.1 << 0.1 << false;
        QTest::newRow("clamped to the current minimum") << 0.1 << 0.05 << 0.1 << false;
        QTest::newRow("change under 0.001") << 1.0 << 1.0009 << 1.0 << false;
        QTest::newRow("change of 0.0011") << 1.0 << 1.0011 << 1.0011 << true;
        QTest::newRow("stored unrounded") << 1.0 << 0.333 << 0.333 << true;
    }
    void set_zoom() {
        QFETCH(double, start);
        QFETCH(double, factor);
        QFETCH(double, expected);
        QFETCH(bool, emitted);
        auto c = make_canvas(400, 300, start);
        QSignalSpy spy(c.get(), &AnnotationCanvas::zoom_changed);
        c->set_zoom(factor);
        QCOMPARE(c->zoom(), expected);
        QCOMPARE(spy.size(), emitted ? 1 : 0);
        if (emitted)
            QCOMPARE(spy.at(0).at(0).toDouble(), expected);
    }

    void widget_size_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QSize>("widget");
        QTest::newRow("2000x1000 at 0.333") << QSize(2000, 1000) << 0.333 << QSize(666, 333);
        QTest::newRow("3x3 at 0.1") << QSize(3, 3) << 0.1 << QSize(1, 1);
        QTest::newRow("7x3 at 0.15") << QSize(7, 3) << 0.15 << QSize(1, 1);
        QTest::newRow("101x51 at 2.5") << QSize(101, 51) << 2.5 << QSize(252, 127);
        QTest::newRow("1920x1080 at 1") << QSize(1920, 1080) << 1.0 << QSize(1920, 1080);
    }
    void widget_size() {
        QFETCH(QSize, image);
        QFETCH(double, zoom);
        QFETCH(QSize, widget);
        // Both at construction and after set_zoom, and fixed: minimum = maximum.
        auto c = make_canvas(image.width(), image.height(), zoom);
        QCOMPARE(c->size(), widget);
        QCOMPARE(c->minimumSize(), widget);
        QCOMPARE(c->maximumSize(), widget);
        auto d = make_canvas(image.width(), image.height(), zoom == 1.0 ? 2.0 : 1.0);
        d->set_zoom(zoom);
        QCOMPARE(d->size(), widget);
    }

    void coordinates() {
        auto c = make_canvas(400, 300, 2.5);
        QCOMPARE(canvas_of(c).to_image(QPointF(25, 50)), QPointF(10, 20));
        QCOMPARE(canvas_of(c).to_widget(QPointF(10, 20)), QPointF(25, 50));
        QCOMPARE(canvas_of(c).to_image(canvas_of(c).to_widget(QPointF(3.3, 7.1))), QPointF(3.3, 7.1));
    }

    void set_zoom_commits_text_even_without_change() {
        auto c = make_canvas();
        c->show();
        type_text(*c, QPointF(20, 20), "hello");
        QSignalSpy zoomed(c.get(), &AnnotationCanvas::zoom_changed);
        c->set_zoom(1.0005);
        QCOMPARE(zoomed.size(), 0);
        QVERIFY(!c->has_active_text());
        QCOMPARE(c->annotations().size(), 1);
        QCOMPARE(c->annotations()[0].text, QStringLiteral("hello"));
    }

    void undo_keeps_at_most_fifty() {
        auto c = make_canvas();
        append_annotation(canvas_of(c), Annotation(Tool::Rect, Qt::red, 4, {QPointF(10, 10), QPointF(30, 30)}));
        c->select(0);
        for (int i = 0; i < 51; ++i) {
            c->duplicate_selected();
            QVERIFY(canvas_of(c).document().undo_stack().size() <= AnnotationCanvas::kUndoLimit);
        }
        QCOMPARE(c->annotations().size(), 52);
        QCOMPARE(canvas_of(c).document().undo_stack().size(), 50);
        for (int i = 0; i < 50; ++i)
            c->undo();
        // The state before the first duplicate is lost: one duplicate remains.
        QCOMPARE(c->annotations().size(), 2);
        c->undo();
        QCOMPARE(c->annotations().size(), 2);
        QCOMPARE(canvas_of(c).document().redo_stack().size(), 50);
        for (int i = 0; i < 50; ++i)
            c->redo();
        QCOMPARE(c->annotations().size(), 52);
        QCOMPARE(canvas_of(c).document().undo_stack().size(), 50);
        QVERIFY(canvas_of(c).document().redo_stack().isEmpty());
    }

    void new_change_after_undo_clears_redo() {
        auto c = make_canvas();
        append_annotation(canvas_of(c), Annotation(Tool::Line, Qt::red, 4, {QPointF(10, 10), QPointF(60, 30)}));
        c->select(0);
        c->nudge_selected(1, 0);
        c->nudge_selected(1, 0);
        c->undo();
        QCOMPARE(canvas_of(c).document().redo_stack().size(), 1);
        QCOMPARE(c->annotations()[0].points[0], QPointF(11, 10));
        c->select(0);
        c->nudge_selected(0, 5);
        QVERIFY(canvas_of(c).document().redo_stack().isEmpty());
        c->redo();  // nothing to redo
        QCOMPARE(c->annotations()[0].points[0], QPointF(11, 15));
    }

    void undo_and_redo_clear_the_selection_and_restore_the_badge_count() {
        auto c = make_canvas();
        append_annotation(canvas_of(c), Annotation(Tool::Number, Qt::red, 6, {QPointF(50, 50)}, {}, 24, 1));
        set_next_number(canvas_of(c), 2);
        c->select(0);
        c->duplicate_selected();
        QCOMPARE(canvas_of(c).document().next_number(), 3);
        QCOMPARE(canvas_of(c).document().selected(), 1);
        c->undo();
        QCOMPARE(canvas_of(c).document().next_number(), 2);
        QCOMPARE(canvas_of(c).document().selected(), -1);
        c->select(0);
        c->redo();
        QCOMPARE(canvas_of(c).document().next_number(), 3);
        QCOMPARE(c->annotations().size(), 2);
        QCOMPARE(canvas_of(c).document().selected(), -1);
        c->select(0);
        c->redo();  // empty redo stack: only the selection goes
        QCOMPARE(canvas_of(c).document().selected(), -1);
    }

    // Undo commits the text being typed and at once undoes that commit; redo brings it back.
    void undo_while_typing_commits_then_undoes_the_text() {
        auto c = make_canvas();
        c->show();
        append_annotation(canvas_of(c), Annotation(Tool::Rect, Qt::red, 4, {QPointF(10, 10), QPointF(30, 30)}));
        type_text(*c, QPointF(100, 100), "note");
        c->undo();
        QVERIFY(!c->has_active_text());
        QCOMPARE(c->annotations().size(), 1);
        QCOMPARE(c->annotations()[0].tool, Tool::Rect);
        c->redo();
        QCOMPARE(c->annotations().size(), 2);
        QCOMPARE(c->annotations()[1].text, QStringLiteral("note"));
    }

    // Redo does not commit: the editor stays open and its text lands on top of the redone list.
    void redo_while_typing_leaves_the_editor_open() {
        auto c = make_canvas();
        c->show();
        append_annotation(canvas_of(c), Annotation(Tool::Rect, Qt::red, 4, {QPointF(10, 10), QPointF(30, 30)}));
        c->select(0);
        c->nudge_selected(5, 0);
        c->undo();
        QCOMPARE(c->annotations()[0].points[0], QPointF(10, 10));
        type_text(*c, QPointF(100, 100), "later");
        c->redo();
        QVERIFY(c->has_active_text());
        QCOMPARE(c->annotations().size(), 1);
        QCOMPARE(c->annotations()[0].points[0], QPointF(15, 10));
        canvas_of(c).finalize_text();
        QVERIFY(!c->has_active_text());
        QCOMPARE(c->annotations().size(), 2);
        QCOMPARE(c->annotations()[1].text, QStringLiteral("later"));
    }

    // Snapshots share storage with the live list (copy-on-write) yet never see a later edit.
    void snapshot_never_sees_later_changes() {
        auto c = make_canvas();
        set_annotations(canvas_of(c),
                        {stroke(2000), Annotation(Tool::Rect, QColor(1, 2, 3), 4, {QPointF(10, 10), QPointF(60, 60)}),
                         Annotation(Tool::Text, QColor(9, 9, 9), 6, {QPointF(100, 100)}, "abc", 30),
                         Annotation(Tool::Number, Qt::blue, 6, {QPointF(200, 200)}, {}, 24, 1)});
        set_next_number(canvas_of(c), 2);
        const QList<Annotation> before = independent_copy(c->annotations());
        const CanvasSnapshot snap = canvas_of(c).document().snapshot();
        QCOMPARE(snap.annotations[0].points.constData(), c->annotations().at(0).points.constData());  // shared

        // Every kind of in-place edit the canvas makes, on every annotation, each after its undo step.
        canvas_of(c).document().record_undo();
        QList<QPointF> reshaped = c->annotations().at(0).points;
        reshaped[7] = QPointF(-1, -1);
        reshaped.append(QPointF(5, 5));
        canvas_of(c).document().set_points(0, reshaped);
        c->select(1);
        c->set_color(QColor(200, 0, 0));
        c->set_width(14);
        c->nudge_selected(3, 4);
        c->select(2);
        c->set_width(2);
        canvas_of(c).document().record_undo();
        canvas_of(c).document().set_font_size(2, 99);
        c->select(3);
        c->duplicate_selected();
        c->select(0);
        c->delete_selected();

        QCOMPARE(snap.annotations, before);
        QCOMPARE(snap.next_number, 2);
        QVERIFY(snap.annotations[0].points.constData() != c->annotations().at(0).points.constData());

        // Restoring a snapshot, then editing the restored list, leaves the redo history alone.
        while (!canvas_of(c).document().undo_stack().isEmpty())
            c->undo();
        QCOMPARE(c->annotations(), before);
        const QList<Annotation> next = independent_copy(canvas_of(c).document().redo_stack().last().annotations);
        canvas_of(c).document().set_points(0, {QPointF(-50, -50)});
        canvas_of(c).document().set_points(1, {QPointF(-5, -5), QPointF(7, 7)});
        QCOMPARE(canvas_of(c).document().redo_stack().last().annotations, next);
    }

    // Fifty undo steps that each move a small shape keep one copy of an untouched long stroke.
    void untouched_strokes_are_shared_across_snapshots() {
        auto c = make_canvas();
        set_annotations(canvas_of(c),
                        {stroke(2000), Annotation(Tool::Rect, Qt::red, 4, {QPointF(10, 10), QPointF(60, 60)})});
        c->select(1);
        for (int i = 0; i < 50; ++i)
            c->nudge_selected(1, 0);
        const QPointF* live = c->annotations().at(0).points.constData();
        for (const CanvasSnapshot& s : std::as_const(canvas_of(c).document().undo_stack()))
            QCOMPARE(s.annotations.at(0).points.constData(), live);
        QCOMPARE(canvas_of(c).document().undo_stack().first().annotations.at(1).points.at(0), QPointF(10, 10));
        QCOMPARE(canvas_of(c).document().undo_stack().last().annotations.at(1).points.at(0), QPointF(59, 10));
        QCOMPARE(c->annotations().at(1).points.at(0), QPointF(60, 10));
    }

    void set_tool_commits_text_and_keeps_selection() {
        auto c = make_canvas();
        c->show();
        append_annotation(canvas_of(c), Annotation(Tool::Rect, Qt::red, 4, {QPointF(10, 10), QPointF(30, 30)}));
        c->select(0);
        c->set_tool(Tool::Text);
        QCOMPARE(c->cursor().shape(), Qt::IBeamCursor);
        QCOMPARE(canvas_of(c).document().selected(), 0);
        type_text(*c, QPointF(100, 100), "x");
        c->set_tool(Tool::Number);
        QVERIFY(!c->has_active_text());
        QCOMPARE(c->annotations().size(), 2);
        QCOMPARE(canvas_of(c).controller().tool(), Tool::Number);
        QCOMPARE(c->cursor().shape(), Qt::CrossCursor);
    }

    void set_color_rules_data() {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("undo_steps");
        QTest::addColumn<QColor>("result");
        const QColor own(10, 20, 30);
        QTest::newRow("own colour: no step") << true << own << 0 << own;
        QTest::newRow("other colour") << true << QColor(200, 0, 0) << 1 << QColor(200, 0, 0);
        QTest::newRow("alpha differs") << true << QColor(10, 20, 30, 128) << 1 << QColor(10, 20, 30, 128);
        QTest::newRow("spec differs") << true << own.toHsv() << 1 << own.toHsv();
        QTest::newRow("nothing selected") << false << QColor(200, 0, 0) << 0 << own;
    }
    void set_color_rules() {
        QFETCH(bool, selected);
        QFETCH(QColor, color);
        QFETCH(int, undo_steps);
        QFETCH(QColor, result);
        auto c = make_canvas();
        append_annotation(canvas_of(c),
                          Annotation(Tool::Rect, QColor(10, 20, 30), 4, {QPointF(10, 10), QPointF(30, 30)}));
        if (selected)
            c->select(0);
        c->set_color(color);
        QCOMPARE(canvas_of(c).controller().color(), color);
        QCOMPARE(canvas_of(c).document().undo_stack().size(), undo_steps);
        QCOMPARE(c->annotations()[0].color, result);
    }

    void set_width_compares_with_previous_current_width_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("undo_steps");
        QTest::addColumn<int>("result");
        // The canvas starts at 6; the selected annotation has width 2.
        QTest::newRow("current width again") << 6 << 0 << 2;
        QTest::newRow("another preset") << 9 << 1 << 9;
        QTest::newRow("the annotation's own width") << 2 << 1 << 2;
    }
    void set_width_compares_with_previous_current_width() {
        QFETCH(int, width);
        QFETCH(int, undo_steps);
        QFETCH(int, result);
        auto c = make_canvas();
        append_annotation(canvas_of(c), Annotation(Tool::Arrow, Qt::red, 2, {QPointF(10, 10), QPointF(60, 30)}));
        c->select(0);
        c->set_width(width);
        QCOMPARE(canvas_of(c).controller().width(), width);
        QCOMPARE(canvas_of(c).document().undo_stack().size(), undo_steps);
        QCOMPARE(c->annotations()[0].width, result);
    }

    void set_width_resets_a_resized_text() {
        auto c = make_canvas();
        append_annotation(canvas_of(c), Annotation(Tool::TextBold, Qt::red, 6, {QPointF(50, 80)}, "big", 80));
        c->select(0);
        c->set_width(4);
        QCOMPARE(c->annotations()[0].font_size, 22);
        QCOMPARE(c->annotations()[0].width, 4);
        c->deselect();
        c->set_width(9);  // nothing selected: only the current width changes
        QCOMPARE(c->annotations()[0].font_size, 22);
        QCOMPARE(canvas_of(c).document().undo_stack().size(), 1);
    }

    void set_width_while_typing_resizes_the_editor() {
        auto c = make_canvas(800, 600, 0.5);
        c->show();
        type_text(*c, QPointF(20, 20), "abc");
        c->set_width(14);
        QCOMPARE(QFontInfo(canvas_of(c).text_editor()->font()).pixelSize(), 28);  // 56 x 0.5
        QVERIFY(canvas_of(c).text_editor()->height() >= int(28 * 1.8) + 8);
        c->set_color(QColor(0, 0, 255));
        QVERIFY(canvas_of(c).text_editor()->styleSheet().contains("#0000ff"));
        canvas_of(c).finalize_text();
        QCOMPARE(c->annotations().size(), 1);
        QCOMPARE(c->annotations()[0].width, 14);
        QCOMPARE(c->annotations()[0].font_size, 56);
        QCOMPARE(c->annotations()[0].color, QColor(0, 0, 255));
        QVERIFY(!c->has_active_text());
    }

    // Every export commits the open text and clears the selection, and renders at full size.
    void exports_commit_text_and_clear_selection_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("png file") << "png";
        QTest::newRow("jpeg file") << "jpeg";
        QTest::newRow("bytes") << "bytes";
        QTest::newRow("clipboard") << "clipboard";
        QTest::newRow("image for a worker") << "image";
    }
    void exports_commit_text_and_clear_selection() {
        QFETCH(QString, kind);
        auto c = std::make_unique<AnnotationCanvas>(plain_screenshot(120, 80, QColor(0, 128, 255)), 0.5);
        c->show();
        append_annotation(canvas_of(c), Annotation(Tool::Rect, Qt::red, 4, {QPointF(10, 10), QPointF(30, 30)}));
        c->select(0);
        type_text(*c, QPointF(40, 40), "t");

        QImage out;
        QTemporaryDir dir;
        if (kind == "png" || kind == "jpeg") {
            const QString path = dir.filePath(kind == "png" ? "out.png" : "out.jpg");
            QVERIFY(c->save_to_file(path, kind == "png" ? "PNG" : "JPEG", kind == "png" ? -1 : 90));
            QImageReader reader(path);
            QCOMPARE(reader.format(), kind == "png" ? QByteArray("png") : QByteArray("jpeg"));
            out = reader.read();
        } else if (kind == "bytes") {
            const QByteArray bytes = c->render_to_bytes();
            QVERIFY(bytes.startsWith("\x89PNG"));
            out = QImage::fromData(bytes, "PNG");
        } else if (kind == "image") {
            out = c->render_to_image();
            QCOMPARE(out.format(), QImage::Format_RGB32);
        } else {
            QVERIFY(c->copy_to_clipboard());
            out = QGuiApplication::clipboard()->image();
        }
        QCOMPARE(out.size(), QSize(120, 80));  // full resolution whatever the zoom
        const QColor far = out.pixelColor(110, 70);
        QVERIFY2(std::abs(far.blue() - 255) <= 3 && std::abs(far.green() - 128) <= 3, qPrintable(far.name()));
        QCOMPARE(canvas_of(c).document().selected(), -1);
        QVERIFY(!c->has_active_text());
        QCOMPARE(c->annotations().size(), 2);
        QCOMPARE(c->annotations()[1].text, QStringLiteral("t"));
    }

    // The writer's quality only picks the zlib level of a PNG: every level must give back the
    // flattened image pixel for pixel, and the default is what a saved PNG file holds.
    void png_bytes_are_lossless_at_every_level_data() {
        QTest::addColumn<int>("quality");
        QTest::newRow("writer default") << -1;
        QTest::newRow("zlib level 1") << 85;
        QTest::newRow("stored, no compression") << 100;
        QTest::newRow("strongest compression") << 0;
    }
    void png_bytes_are_lossless_at_every_level() {
        QFETCH(int, quality);
        // Gradients, noise and a sharp-edged shape: each filter and match length gets exercised.
        QImage shot(97, 61, QImage::Format_RGB32);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                shot.setPixel(x, y, qRgb(x * 2, y * 4, (x * 31 + y * 17) % 256));
        auto c = std::make_unique<AnnotationCanvas>(QPixmap::fromImage(shot), 1.0);
        append_annotation(canvas_of(c), Annotation(Tool::Arrow, kDefaultColor, 4, {QPointF(5, 5), QPointF(80, 50)}));
        const QImage expected =
            QPixmap::fromImage(flat_image(canvas_of(c))).toImage().convertToFormat(QImage::Format_RGB32);

        const QByteArray bytes = c->render_to_bytes(QStringLiteral("PNG"), quality);
        QVERIFY(bytes.startsWith("\x89PNG"));
        QCOMPARE(QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_RGB32), expected);

        QTemporaryDir dir;
        QVERIFY(c->save_to_file(dir.filePath("saved.png")));
        QFile saved(dir.filePath("saved.png"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), c->render_to_bytes(QStringLiteral("PNG")));
    }

    void exports_without_a_screenshot_fail_cleanly() {
        AnnotationCanvas c{QPixmap()};
        QCOMPARE(c.size(), QSize(1, 1));
        QTest::ignoreMessage(QtWarningMsg, "rendering the canvas gave a null image");
        QVERIFY(!c.copy_to_clipboard());
        QVERIFY(c.render_to_bytes().isEmpty());
        QTemporaryDir dir;
        QVERIFY(!c.save_to_file(dir.filePath("x.png")));
        QVERIFY(!QFile::exists(dir.filePath("x.png")));
    }

    void save_to_an_unwritable_place_reports_failure() {
        auto c = make_canvas(20, 20);
        QTemporaryDir dir;
        QVERIFY(!c->save_to_file(dir.filePath("missing/folder/x.png")));
        QVERIFY(c->render_to_bytes("NO-SUCH-FORMAT").isEmpty());
    }
};

QTEST_MAIN(TestCanvas)
#include "test_canvas.moc"
