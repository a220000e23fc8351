// The canvas's two pictures: the flattened export (render_pixmap) and the on-screen paint, including
// the partial repaints that pen drags ask for.
#include "canvas_fixture.h"

#include "canvas/render.h"

#include "canvas/flatten.h"
#include "canvas/redaction.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTextEdit>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace folvane;
using namespace folvane::test;

namespace {

// A screenshot with structure everywhere, so a blur or a misplaced pixel shows.
QPixmap busy_shot(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
    return QPixmap::fromImage(img);
}

// One or more of every tool, overlapping.
QList<Annotation> busy_annotations() {
    const QColor red(255, 59, 48), green(40, 200, 60), blue(30, 90, 255);
    QList<Annotation> a;
    a << Annotation(Tool::Arrow, red, 6, {QPointF(20, 20), QPointF(180, 120)});
    a << Annotation(Tool::Arrow, blue, 14, {QPointF(300, 40), QPointF(310, 45)});
    a << Annotation(Tool::Line, green, 4, {QPointF(30, 250), QPointF(370, 200)});
    a << Annotation(Tool::Rect, red, 2, {QPointF(60, 60), QPointF(160, 180)}, {}, 24, 0, true);
    a << Annotation(Tool::Rect, blue, 9, {QPointF(200, 20), QPointF(280, 90)});
    a << Annotation(Tool::Ellipse, green, 6, {QPointF(220, 120), QPointF(380, 200)}, {}, 24, 0, true);
    a << Annotation(Tool::Blur, red, 6, {QPointF(100, 100), QPointF(240, 170)});
    QList<QPointF> pen, marker;
    for (int i = 0; i < 120; ++i) {
        pen << QPointF(40 + i * 2.5, 150 + 40 * std::sin(i / 9.0));
        marker << QPointF(200 + 80 * std::cos(i / 12.0), 150 + 80 * std::sin(i / 8.0));
    }
    a << Annotation(Tool::Pen, blue, 4, pen);
    a << Annotation(Tool::Marker, QColor(255, 220, 0), 6, marker);
    a << Annotation(Tool::Text, red, 6, {QPointF(40, 60)}, "Text\n\nlines", 30);
    a << Annotation(Tool::TextBold, blue, 9, {QPointF(240, 260)}, "Bold", 40);
    a << Annotation(Tool::Number, red, 6, {QPointF(350, 30)}, {}, 24, 7);
    a << Annotation(Tool::Number, green, 2, {QPointF(120, 280)}, {}, 24, 100);
    // Over the blur, which reads what they leave of the screenshot.
    a << Annotation(Tool::Pixelate, red, 6, {QPointF(150.5, 60.25), QPointF(260, 140)});
    a << Annotation(Tool::Redact, QColor(20, 20, 20), 6, {QPointF(200, 130), QPointF(300.5, 190)});
    return a;
}

// The widget's own painting (no child widgets) into an image of its size.
QImage paint_widget(AnnotationCanvas* c, const QRegion& region = {}) {
    QImage img(c->size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);
    const QPoint offset = region.isEmpty() ? QPoint() : region.boundingRect().topLeft();
    c->render(&img, offset, region, QWidget::DrawWindowBackground);
    return img;
}

// An odd size near 5K with structure everywhere, made once: rows of colour that change with x
// and y, so a blurred patch taken from the wrong place or a shifted pixel shows.
const QPixmap& odd_5k_shot() {
    static const QPixmap shot = [] {
        QImage img(5119, 2881, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                line[x] = qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256);
        }
        return QPixmap::fromImage(img);
    }();
    return shot;
}

// Annotations of one kind (or "every kind", overlapping) spread over an image of `size`,
// at fractional positions and up to its edges.
QList<Annotation> annotations_of_kind(const QString& kind, QSize size) {
    const QColor red(255, 59, 48), blue(30, 90, 255), yellow(255, 220, 0);
    const double w = size.width(), h = size.height();
    QList<Annotation> a;
    auto wave = [&](double x0, double y0, double amplitude) {
        QList<QPointF> pts;
        for (int i = 0; i < 400; ++i)
            pts << QPointF(x0 + i * 3.7, y0 + amplitude * std::sin(i / 11.0));
        return pts;
    };
    if (kind == "arrow" || kind == "every kind")
        a << Annotation(Tool::Arrow, red, 9, {QPointF(w - 0.5, h - 0.5), QPointF(1200.25, 900.75)})
          << Annotation(Tool::Arrow, blue, 2, {QPointF(10.5, 20.5), QPointF(15.5, 21.5)});
    if (kind == "line" || kind == "every kind")
        a << Annotation(Tool::Line, blue, 14, {QPointF(-20, 40.3), QPointF(w + 20, h / 2)});
    if (kind == "rect" || kind == "every kind")
        a << Annotation(Tool::Rect, red, 6, {QPointF(3000.5, 100.5), QPointF(w, 700.25)})
          << Annotation(Tool::Rect, yellow, 4, {QPointF(200, 1500), QPointF(901.5, 2300.5)}, {}, 24, 0, true);
    if (kind == "ellipse" || kind == "every kind")
        a << Annotation(Tool::Ellipse, blue, 9, {QPointF(2500.5, 1800.5), QPointF(4100, 2881)}, {}, 24, 0, true)
          << Annotation(Tool::Ellipse, red, 2, {QPointF(50, 50), QPointF(1000.75, 600.25)});
    if (kind == "pen" || kind == "every kind")
        a << Annotation(Tool::Pen, red, 6, wave(100.5, 2000.5, 300));
    if (kind == "marker" || kind == "every kind")
        a << Annotation(Tool::Marker, yellow, 9, wave(1500.25, 1000.75, 600));
    if (kind == "text" || kind == "every kind")
        a << Annotation(Tool::Text, red, 6, {QPointF(2000.5, 300.25)}, "Text\n\nthird line \u00e9\u00df", 30)
          << Annotation(Tool::Text, blue, 14, {QPointF(w - 150.5, h - 10)}, "cut at the edge", 56);
    if (kind == "bold text" || kind == "every kind")
        a << Annotation(Tool::TextBold, blue, 9, {QPointF(400.75, 1000.5)}, "Bold\nsecond", 40);
    if (kind == "blur" || kind == "every kind")
        a << Annotation(Tool::Blur, red, 6, {QPointF(w - 301.5, h - 200.25), QPointF(w + 30, h + 30)})
          << Annotation(Tool::Blur, red, 6, {QPointF(-40, -40), QPointF(333.3, 222.7)})
          << Annotation(Tool::Blur, red, 6, {QPointF(2000.5, 1000.5), QPointF(3999.5, 2500.5)});
    if (kind == "pixelate" || kind == "every kind")
        a << Annotation(Tool::Pixelate, red, 14, {QPointF(2500.5, 800.25), QPointF(3500, 1800.75)})
          << Annotation(Tool::Pixelate, red, 2, {QPointF(w - 100.5, -10), QPointF(w + 10, 90.5)});
    if (kind == "redact" || kind == "every kind")
        a << Annotation(Tool::Redact, blue, 6, {QPointF(2900.5, 1200.5), QPointF(3100.25, 2100)})
          << Annotation(Tool::Redact, QColor(0, 0, 0, 0), 6, {QPointF(-5, h - 50.5), QPointF(300.5, h + 5)});
    if (kind == "number" || kind == "every kind")
        a << Annotation(Tool::Number, red, 6, {QPointF(4000.5, 2000.5)}, {}, 24, 7)
          << Annotation(Tool::Number, yellow, 14, {QPointF(w - 3, 2)}, {}, 24, 1234);
    return a;
}

// Turns the event loop until the canvas has drawn the exact scene of its zoom where it shows.
void finish_redraw(AnnotationCanvas& c) { QTRY_VERIFY_WITH_TIMEOUT(!c.redraw_pending(), 60000); }

QImage flatten_by_hand(const QPixmap& shot, const QList<Annotation>& anns) {
    QImage img(shot.size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QImage base = redacted_base(shot.toImage(), anns);
    p.drawImage(0, 0, base);
    for (const Annotation& a : anns)
        draw(p, a, base, 1.0);
    p.end();
    return img;
}

}  // namespace

class TestCanvasPaint : public QObject {
    Q_OBJECT
private slots:
    // render_pixmap holds the screenshot and the committed annotations only: never the selection,
    // a crop in progress, a shape being drawn or text still in the editor.  It is the same at
    // every zoom.
    void render_holds_only_committed_annotations_data() {
        QTest::addColumn<double>("zoom");
        QTest::newRow("zoom 1") << 1.0;
        QTest::newRow("zoom 0.5") << 0.5;
        QTest::newRow("zoom 2") << 2.0;
    }
    void render_holds_only_committed_annotations() {
        QFETCH(double, zoom);
        const QPixmap shot = busy_shot(400, 300);
        AnnotationCanvas c(shot, zoom);
        c.show();
        set_annotations(canvas_of(c), busy_annotations());
        const QImage expected = flatten_by_hand(shot, c.annotations());

        c.set_tool(Tool::Text);
        QTest::mouseClick(&c, Qt::LeftButton, {}, (QPointF(20, 200) * zoom).toPoint());
        QVERIFY(c.has_active_text());
        canvas_of(c).text_editor()->insertPlainText(QStringLiteral("still typing"));
        // A crop in progress, through the controller: the widget would commit the text first.
        CanvasController& controller = c.controller();
        controller.set_tool(Tool::Crop);
        controller.press(QPointF(50, 50));
        controller.move(QPointF(300, 250), {});
        c.select(4);

        const QPixmap flat = QPixmap::fromImage(flat_image(canvas_of(c)));
        QCOMPARE(flat.size(), shot.size());
        QCOMPARE(flat.devicePixelRatio(), 1.0);
        const QImage got = flat.toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(got, expected);
        QVERIFY(c.has_active_text());

        // On screen the handles are there: the rectangle's top-left handle at (200, 20).
        c.select(4);
        const QImage screen = paint_widget(&c);
        const QColor handle = screen.pixelColor((QPointF(200, 20) * zoom).toPoint());
        QCOMPARE(handle, QColor(255, 255, 255));

        // The crop cuts the screenshot alone (the annotations stay annotations), and commits
        // nothing either.
        controller.release(QPointF(300, 250));
        QCOMPARE(c.screenshot().toImage(), shot.toImage().copy(50, 50, 250, 200));
        QVERIFY(c.has_active_text());
    }

    // The export is flattened on a worker thread from a snapshot of the canvas.  It must show
    // exactly what the canvas shows on screen at zoom 1, where the screenshot is a pixmap: blurs
    // take their pixels from the shared image, and text is laid out by that thread's own fonts.
    void export_flattened_on_a_worker_matches_the_screen_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"arrow", "line", "rect", "ellipse", "pen", "marker", "text", "bold text", "blur",
                                 "pixelate", "redact", "number", "every kind"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void export_flattened_on_a_worker_matches_the_screen() {
        QFETCH(QString, kind);
        AnnotationCanvas c(odd_5k_shot(), 1.0);
        set_annotations(canvas_of(c), annotations_of_kind(kind, c.screenshot().size()));
        QVERIFY(!c.annotations().isEmpty());
        const QImage screen = paint_widget(&c);

        const ExportScene scene = c.export_scene();
        QImage flat;
        std::unique_ptr<QThread> worker(QThread::create([&] { flat = flatten(scene); }));
        worker->start();
        QVERIFY(worker->wait(60000));
        QCOMPARE(flat.size(), screen.size());
        QCOMPARE(flat.format(), QImage::Format_RGB32);
        QVERIFY(flat != c.screenshot().toImage().convertToFormat(QImage::Format_RGB32));  // something was drawn
        QCOMPARE(flat, screen);
    }

    // Text and stroke outlines are kept between paints and across zooms, and so is the half-size
    // screenshot.  After any change to a text or a stroke, or a new screenshot, the canvas must
    // show what a new canvas, which has never made any of them, shows for the same annotations;
    // on screen and in the export alike.
    void kept_outlines_follow_every_edit_data() {
        QTest::addColumn<QString>("edit");
        for (const char* edit : {"text", "font size", "moved", "colour", "emptied", "zoom", "stroke moved",
                                 "stroke extended", "stroke width", "stroke colour", "pen to marker"})
            QTest::newRow(edit) << QString::fromLatin1(edit);
    }
    void kept_outlines_follow_every_edit() {
        QFETCH(QString, edit);
        AnnotationCanvas c(busy_shot(400, 300), 1.0);
        set_annotations(canvas_of(c), busy_annotations());
        const Tool kind = edit.startsWith(QLatin1String("stroke")) || edit == "pen to marker" ? Tool::Pen : Tool::Text;
        const qsizetype i = c.annotations().indexOf(*std::find_if(c.annotations().cbegin(), c.annotations().cend(),
                                                                  [&](const Annotation& a) { return a.tool == kind; }));
        paint_widget(&c);
        c.render_to_image();
        QList<Annotation> edited = c.annotations();
        Annotation& a = edited[i];
        if (edit == "stroke moved")
            for (QPointF& p : a.points)
                p += QPointF(0.25, -3);
        else if (edit == "stroke extended")
            a.points.append(QPointF(390, 290));
        else if (edit == "stroke width")
            a.width = 14;
        else if (edit == "stroke colour")
            a.color = QColor(0, 200, 0);
        else if (edit == "pen to marker")
            a.tool = Tool::Marker;
        else if (edit == "text")
            a.text = QStringLiteral("Text\n\nlinez");
        else if (edit == "font size")
            a.font_size += 1;
        else if (edit == "moved")
            a.points[0] += QPointF(0.5, 0);
        else if (edit == "colour")
            a.color = QColor(0, 200, 0);
        else if (edit == "emptied")
            a.text.clear();
        else if (edit == "zoom")
            c.set_zoom(2.0);
        set_annotations(c, edited);
        AnnotationCanvas fresh(c.screenshot(), c.zoom());
        set_annotations(canvas_of(fresh), c.annotations());
        // Both draw everything: the kept scene has tests of its own.
        c.set_scene_cache_enabled(false);
        fresh.set_scene_cache_enabled(false);
        QCOMPARE(paint_widget(&c), paint_widget(&fresh));
        QCOMPARE(c.render_to_image(), fresh.render_to_image());
    }

    void render_of_an_empty_screenshot_is_null() {
        AnnotationCanvas c{QPixmap()};
        QVERIFY(QPixmap::fromImage(flat_image(canvas_of(c))).isNull());
    }

    void paint_puts_the_shape_being_drawn_and_the_selection_on_top() {
        AnnotationCanvas c(plain_shot(200, 200, QColor(90, 90, 90)));
        c.show();
        // The line being drawn is started before the annotations come, which it would grab.
        c.set_tool(Tool::Line);
        c.set_color(QColor(0, 0, 255));
        press(&c, QPointF(100, 20));
        move(&c, QPointF(100, 180));
        set_annotations(c, {Annotation(Tool::Blur, kDefaultColor, 6, {QPointF(0, 0), QPointF(200, 200)}),
                            Annotation(Tool::Line, QColor(0, 255, 0), 6, {QPointF(20, 100), QPointF(180, 100)})});
        c.select(1);
        const QImage img = paint_widget(&c);
        QCOMPARE(img.pixelColor(60, 100), QColor(0, 255, 0));
        QCOMPARE(img.pixelColor(100, 60), QColor(0, 0, 255));
        QCOMPARE(img.pixelColor(100, 100), QColor(0, 0, 255));     // the drawn shape lies above
        QCOMPARE(img.pixelColor(20, 100), QColor(255, 255, 255));  // the handle lies above all
    }

    // The scene kept between paints must show exactly what drawing everything again shows,
    // after every kind of change: a move, a colour, an undo and redo, a
    // delete, a new annotation, a zoom (below one half the half-size screenshot is drawn), a
    // replaced screenshot (as a crop gives a canvas) at either scale, a pen drag.
    void kept_scene_matches_a_fresh_paint_data() {
        QTest::addColumn<QString>("change");
        for (const char* change : {"none", "move", "colour", "undo", "redo", "delete", "append", "zoom out", "zoom in",
                                   "zoom below half", "zoom out and back", "zoom in and out", "pen drag",
                                   "list replaced", "redaction moved", "redaction deleted"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }
    void kept_scene_matches_a_fresh_paint() {
        QFETCH(QString, change);
        AnnotationCanvas c(busy_shot(400, 300), 1.0);
        c.show();
        set_annotations(canvas_of(c), busy_annotations());
        paint_widget(&c);  // the scene is kept from here on
        if (change == "move" || change == "colour" || change == "delete" || change == "undo" || change == "redo") {
            c.select(4);
            if (change == "colour")
                c.set_color(QColor(0, 200, 200));
            else if (change == "delete")
                c.delete_selected();
            else
                c.nudge_selected(7, -5);
            if (change == "undo" || change == "redo") {
                paint_widget(&c);
                c.undo();
            }
            if (change == "redo") {
                paint_widget(&c);
                c.redo();
            }
            c.deselect();
        } else if (change == "append") {
            c.document().add(Annotation(Tool::Arrow, QColor(0, 0, 0), 9, {QPointF(390, 290), QPointF(200, 150)}));
        } else if (change == "zoom out" || change == "zoom in" || change == "zoom below half") {
            c.set_zoom(change == "zoom out" ? 0.5 : change == "zoom in" ? 2.0 : 0.25);
        } else if (change == "zoom out and back" || change == "zoom in and out") {
            // The scene of the second zoom is drawn in the memory of the first, rows repacked.
            c.set_zoom(change == "zoom out and back" ? 0.5 : 2.0);
            paint_widget(&c);
            finish_redraw(c);
            c.set_zoom(change == "zoom out and back" ? 1.0 : 0.5);
        } else if (change == "pen drag") {
            c.set_tool(Tool::Pen);
            press(&c, QPointF(20, 280));
            for (int i = 1; i <= 20; ++i) {
                move(&c, QPointF(20 + i * 15, 280 - i * 9));
                paint_widget(&c, QRegion(QRect(0, 100, 400, 200)));
            }
            release(&c, QPointF(320, 100));
        } else if (change == "redaction moved" || change == "redaction deleted") {
            // The redact box lies over the blur: the blur reads the base it changes.
            c.select(int(c.annotations().size()) - 1);
            if (change == "redaction deleted")
                c.delete_selected();
            else
                c.nudge_selected(-60, -25);
            c.deselect();
        } else if (change == "list replaced") {
            QList<Annotation> list = busy_annotations();
            list.removeAt(2);
            list[5].points[0] += QPointF(30, 30);
            set_annotations(canvas_of(c), list);
        }
        paint_widget(&c);
        finish_redraw(c);  // a new zoom is exact once its redraw is done
        const QImage kept = paint_widget(&c);
        c.set_scene_cache_enabled(false);
        const QImage fresh = paint_widget(&c);
        QCOMPARE(kept, fresh);
        // And a part of it, from the kept scene again.
        c.set_scene_cache_enabled(true);
        const QRect part(60, 40, 150, 120);
        paint_widget(&c);
        QCOMPARE(paint_widget(&c, QRegion(part)).copy(part), fresh.copy(part));
    }

    // After a zoom the first paint shows the scene of the zoom before, scaled, while the exact
    // scene is built from the event loop.  An edit made meanwhile must show at once wherever it
    // changed the picture (the scaled scene still shows the annotation as it was), and the
    // built scene must follow it too.
    void edit_while_a_zoom_is_redrawn_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("edit");
        for (const double zoom : {2.0, 0.5})
            for (const char* edit : {"move", "delete", "colour", "undo", "append"})
                QTest::newRow(qPrintable(QStringLiteral("%1 at %2").arg(QLatin1String(edit)).arg(zoom)))
                    << zoom << QString::fromLatin1(edit);
    }
    void edit_while_a_zoom_is_redrawn() {
        QFETCH(double, zoom);
        QFETCH(QString, edit);
        AnnotationCanvas c(busy_shot(400, 300), 1.0);
        c.show();
        set_annotations(c, busy_annotations());
        c.select(4);
        c.nudge_selected(0, 1);  // an undo step to take back
        c.deselect();
        paint_widget(&c);
        const Annotation before = c.annotations().at(4);

        c.set_zoom(zoom);
        paint_widget(&c);
        QVERIFY(c.redraw_pending());
        c.select(4);
        if (edit == "move")
            c.nudge_selected(40, 30);
        else if (edit == "delete")
            c.delete_selected();
        else if (edit == "colour")
            c.set_color(QColor(0, 200, 200));
        else if (edit == "undo")
            c.undo();
        else if (edit == "append")
            c.document().add(Annotation(Tool::Rect, QColor(0, 0, 0), 9, {QPointF(210, 30), QPointF(270, 80)}));
        c.deselect();
        const QImage shown = paint_widget(&c);
        QVERIFY(c.redraw_pending());

        AnnotationCanvas fresh(c.screenshot(), zoom);
        fresh.show();
        set_annotations(fresh, c.annotations());
        fresh.set_scene_cache_enabled(false);
        const QImage expected = paint_widget(&fresh);
        // Where the edited annotation was and where it is now.
        QList<Annotation> edited;
        if (edit == "append")
            edited << c.annotations().last();
        else if (edit == "delete")
            edited << before;
        else
            edited << before << c.annotations().at(4);
        QRegion changed;
        for (const Annotation& a : edited) {
            const QRectF r = annotation_paint_rect(a, c.screenshot().size());
            changed += QRectF(r.x() * zoom, r.y() * zoom, r.width() * zoom, r.height() * zoom).toAlignedRect();
        }
        for (const QRect& r : changed& c.rect())
            QCOMPARE(shown.copy(r), expected.copy(r));

        finish_redraw(c);
        QCOMPARE(paint_widget(&c), expected);
    }

    // On screen at any zoom a pixelate shows the exported blocks with sharp edges, and what lies
    // under pixelates and redacts is what the export keeps (the blocks of a pixelate over a
    // redact box average the box, not the pixels it hides): every widget pixel whose part of the
    // image lies inside one block, or inside the redact box, shows that pixel of the export.
    void screen_shows_the_exported_redactions_data() {
        QTest::addColumn<double>("zoom");
        for (const double zoom : {0.25, 0.5, 1.0, 2.0, 3.0})
            QTest::addRow("zoom %g", zoom) << zoom;
    }
    void screen_shows_the_exported_redactions() {
        QFETCH(double, zoom);
        AnnotationCanvas c(busy_shot(400, 300), zoom);
        c.show();
        const Annotation redact(Tool::Redact, QColor(0, 200, 90, 60), 6, {QPointF(50, 50), QPointF(130, 120)});
        const Annotation pixelate(Tool::Pixelate, kDefaultColor, 9, {QPointF(27, 27), QPointF(243, 189)});
        set_annotations(canvas_of(c), {redact, pixelate});
        const int block = pixelate_block_size(9);
        const QImage flat = c.render_to_image();
        QCOMPARE(flat.pixelColor(54, 54), QColor(0, 200, 90));  // a block wholly inside the box
        for (const bool cached : {true, false}) {
            c.set_scene_cache_enabled(cached);
            const QImage screen = paint_widget(&c);
            int checked = 0;
            for (int y = 0; y < screen.height(); ++y) {
                for (int x = 0; x < screen.width(); ++x) {
                    // The image pixels this widget pixel shows, widened by one for smoothing.
                    const QRect part = QRectF(x / zoom - 1, y / zoom - 1, 1 / zoom + 2, 1 / zoom + 2).toAlignedRect();
                    const QRect cell(part.left() / block * block, part.top() / block * block, block, block);
                    if (part.left() < 27 || part.top() < 27 || part.right() >= 243 || part.bottom() >= 189 ||
                        !cell.contains(part))
                        continue;
                    ++checked;
                    const QPoint at(int(x / zoom), int(y / zoom));
                    if (screen.pixel(x, y) != flat.pixel(at))
                        QFAIL(qPrintable(QStringLiteral("widget pixel (%1, %2): %3, exported (%4, %5): %6")
                                             .arg(x)
                                             .arg(y)
                                             .arg(QColor(screen.pixel(x, y)).name())
                                             .arg(at.x())
                                             .arg(at.y())
                                             .arg(flat.pixelColor(at).name())));
                }
            }
            QVERIFY(checked > 100);
        }
    }

    // Painting a small region leaves out the annotations that lie outside it; the pixels inside
    // the region must be exactly those of a full repaint, at every zoom.
    void partial_repaint_matches_full_repaint_data() {
        // At zoom 1, 0.5 and 2 the pixels match a full repaint exactly (checked on this machine).  At other zooms Qt's
        // smooth scaling of the screenshot starts its sampling at the clip's edge, so any
        // clipped paint may differ from a full one by a few levels whatever is drawn (it does
        // with nothing left out, too); an annotation left out by mistake differs by far more.
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("1") << 1.0 << 0;
        QTest::newRow("0.5") << 0.5 << 0;
        QTest::newRow("2") << 2.0 << 0;
        QTest::newRow("0.25") << 0.25 << 12;
        QTest::newRow("0.37") << 0.37 << 12;
        QTest::newRow("1.5") << 1.5 << 8;
    }
    void partial_repaint_matches_full_repaint() {
        QFETCH(double, zoom);
        QFETCH(int, tolerance);
        AnnotationCanvas c(busy_shot(400, 300), zoom);
        c.show();
        set_annotations(canvas_of(c), busy_annotations());
        // No selection: its dashed frame is drawn whole on every paint, and Qt's dasher starts
        // the dash pattern afresh at the edge of a small clip, so a frame's dashes may shift
        // between a full and a partial repaint whatever is skipped.  A pen drag never has a
        // selection (its press on empty space clears it).
        c.set_tool(Tool::Pen);
        c.set_color(QColor(0, 0, 0));
        c.set_width(9);
        c.controller().press(QPointF(10, 290));
        c.controller().move(QPointF(390, 10), {});
        const QImage full = paint_widget(&c);

        QList<QRect> regions;
        QRandomGenerator rng(42);
        const QSize size = c.size();
        for (int i = 0; i < 60; ++i) {
            const int w = 4 + int(rng.bounded(90));
            const int h = 4 + int(rng.bounded(90));
            regions << QRect(int(rng.bounded(size.width())) - 20, int(rng.bounded(size.height())) - 20, w, h);
        }
        // A grid of small squares, so that thin edges (the white borders) fall into some of them.
        for (int y = 0; y < size.height(); y += 13)
            for (int x = 0; x < size.width(); x += 13)
                regions << QRect(x, y, 5, 5);
        // Rectangles that only just touch the outside of annotations' drawn pixels.
        for (const Annotation& a : c.annotations()) {
            const QRectF r = annotation_paint_rect(a, c.screenshot().size());
            if (r.isNull())
                continue;
            const QRect w = QRectF(r.x() * zoom, r.y() * zoom, r.width() * zoom, r.height() * zoom).toAlignedRect();
            regions << QRect(w.left() - 8, w.top() - 8, 10, 10) << QRect(w.right() - 1, w.bottom() - 1, 9, 9)
                    << QRect(w.center().x(), w.top() - 6, 6, 8);
        }
        for (QRect r : regions) {
            r &= c.rect();
            if (r.isEmpty())
                continue;
            const QImage part = paint_widget(&c, QRegion(r));
            const QImage& reference = full;
            int worst = 0;
            QPoint where;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QRgb g = part.pixel(x, y), e = reference.pixel(x, y);
                    const int d = std::max(
                        {std::abs(qRed(g) - qRed(e)), std::abs(qGreen(g) - qGreen(e)), std::abs(qBlue(g) - qBlue(e))});
                    if (d > worst) {
                        worst = d;
                        where = QPoint(x, y);
                    }
                }
            if (worst > tolerance)
                QFAIL(qPrintable(QStringLiteral("region (%1,%2 %3x%4) differs from the reference by %5 at (%6,%7)")
                                     .arg(r.x())
                                     .arg(r.y())
                                     .arg(r.width())
                                     .arg(r.height())
                                     .arg(worst)
                                     .arg(where.x())
                                     .arg(where.y())));
        }
    }
};

QTEST_MAIN(TestCanvasPaint)
#include "test_canvas_paint.moc"
