// Selecting, moving, reshaping, deleting, nudging and duplicating annotations.

#include "canvas/canvas.h"
#include "canvas_test_util.h"

#include <QFontMetrics>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

using namespace folvane;
using namespace folvane::testutil;

Q_DECLARE_METATYPE(folvane::SelectionHandle)

namespace {
Annotation two_point(Tool tool, QPointF a, QPointF b, int width = 6) {
    return Annotation(tool, QColor(255, 0, 0), width, {a, b});
}
Annotation badge(QPointF c, int number, int width = 6) {
    return Annotation(Tool::Number, QColor(0, 0, 255), width, {c}, {}, 24, number);
}
Annotation text_ann(QPointF baseline, const QString& text, int size = 30, Tool tool = Tool::Text) {
    return Annotation(tool, QColor(0, 0, 0), 6, {baseline}, text, size);
}
}  // namespace

class TestCanvasSelection : public QObject {
    Q_OBJECT
private slots:
    // ---------------------------------------------------------------- hit testing

    void hit_tolerance_data() {
        QTest::addColumn<Annotation>("ann");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("probe");
        QTest::addColumn<bool>("hit");
        const QPointF a(100, 100), b(300, 100);
        // Arrow / line: hit closer than t + 4, t = max(width / 2 + 4, 8 / zoom).
        QTest::newRow("arrow w6 z1 at 11.9") << two_point(Tool::Arrow, a, b) << 1.0 << QPointF(200, 111.9) << true;
        QTest::newRow("arrow w6 z1 at 12") << two_point(Tool::Arrow, a, b) << 1.0 << QPointF(200, 112) << false;
        QTest::newRow("arrow w14 z1 at 14.9") << two_point(Tool::Arrow, a, b, 14) << 1.0 << QPointF(200, 114.9) << true;
        QTest::newRow("arrow w14 z1 at 15") << two_point(Tool::Arrow, a, b, 14) << 1.0 << QPointF(200, 115) << false;
        QTest::newRow("line w6 z0.5 at 19.9") << two_point(Tool::Line, a, b) << 0.5 << QPointF(200, 119.9) << true;
        QTest::newRow("line w6 z0.5 at 20") << two_point(Tool::Line, a, b) << 0.5 << QPointF(200, 120) << false;
        QTest::newRow("line beyond its end") << two_point(Tool::Line, a, b) << 1.0 << QPointF(311.9, 100) << true;
        QTest::newRow("arrow one point") << Annotation(Tool::Arrow, Qt::red, 6, {a}) << 1.0 << a << false;
        // Freehand: closer than t; the highlighter counts its preset width, not the drawn 4x.
        const QList<QPointF> zig{a, QPointF(150, 100), QPointF(200, 100), b};
        QTest::newRow("pen w14 z1 at 10.9")
            << Annotation(Tool::Pen, Qt::red, 14, zig) << 1.0 << QPointF(175, 110.9) << true;
        QTest::newRow("pen w14 z1 at 11")
            << Annotation(Tool::Pen, Qt::red, 14, zig) << 1.0 << QPointF(175, 111) << false;
        QTest::newRow("pen w2 z0.25 at 31.9")
            << Annotation(Tool::Pen, Qt::red, 2, zig) << 0.25 << QPointF(175, 131.9) << true;
        QTest::newRow("pen w2 z0.25 at 32")
            << Annotation(Tool::Pen, Qt::red, 2, zig) << 0.25 << QPointF(175, 132) << false;
        QTest::newRow("marker w6 at 7.9")
            << Annotation(Tool::Marker, Qt::red, 6, zig) << 1.0 << QPointF(175, 107.9) << true;
        QTest::newRow("marker w6 at 8") << Annotation(Tool::Marker, Qt::red, 6, zig) << 1.0 << QPointF(175, 108)
                                        << false;
        QTest::newRow("pen click: two equal points")
            << Annotation(Tool::Pen, Qt::red, 6, {a, a}) << 1.0 << QPointF(105, 100) << true;
        QTest::newRow("pen one point") << Annotation(Tool::Pen, Qt::red, 6, {a}) << 1.0 << a << false;
        // Rectangle: near its outline only.
        const QPointF r1(100, 100), r2(200, 200);
        QTest::newRow("rect border") << two_point(Tool::Rect, r1, r2) << 1.0 << QPointF(100, 150) << true;
        QTest::newRow("rect 8 inside") << two_point(Tool::Rect, r1, r2) << 1.0 << QPointF(107.9, 150) << true;
        QTest::newRow("rect 8 outside") << two_point(Tool::Rect, r1, r2) << 1.0 << QPointF(92, 150) << true;
        QTest::newRow("rect 8.1 outside") << two_point(Tool::Rect, r1, r2) << 1.0 << QPointF(91.9, 150) << false;
        QTest::newRow("rect centre") << two_point(Tool::Rect, r1, r2) << 1.0 << QPointF(150, 150) << false;
        QTest::newRow("rect 10x10 grown corner")
            << two_point(Tool::Rect, QPointF(0, 0), QPointF(10, 10)) << 1.0 << QPointF(18, 18) << true;
        QTest::newRow("rect 10x10 centre")
            << two_point(Tool::Rect, QPointF(0, 0), QPointF(10, 10)) << 1.0 << QPointF(5, 5) << true;
        QTest::newRow("rect zoom 0.5: t 16") << two_point(Tool::Rect, r1, r2) << 0.5 << QPointF(115.9, 150) << true;
        // Ellipse 200 x 100 with t = 8: 0.7 < d < 1.3.
        const QPointF e1(0, 0), e2(200, 100);
        QTest::newRow("ellipse d 0.75") << two_point(Tool::Ellipse, e1, e2) << 1.0 << QPointF(175, 50) << true;
        QTest::newRow("ellipse d 0.65") << two_point(Tool::Ellipse, e1, e2) << 1.0 << QPointF(165, 50) << false;
        QTest::newRow("ellipse d 1.25") << two_point(Tool::Ellipse, e1, e2) << 1.0 << QPointF(225, 50) << true;
        QTest::newRow("ellipse centre") << two_point(Tool::Ellipse, e1, e2) << 1.0 << QPointF(100, 50) << false;
        QTest::newRow("ellipse 0.5 high")
            << two_point(Tool::Ellipse, e1, QPointF(200, 0.5)) << 1.0 << QPointF(0, 0.25) << false;
        // Badge: up to radius + 4, edge included.
        QTest::newRow("badge w6 at 22") << badge(QPointF(100, 100), 1) << 1.0 << QPointF(122, 100) << true;
        QTest::newRow("badge w6 at 22.01") << badge(QPointF(100, 100), 1) << 1.0 << QPointF(122.01, 100) << false;
        QTest::newRow("badge w2 at 18") << badge(QPointF(100, 100), 1, 2) << 1.0 << QPointF(100, 118) << true;
        QTest::newRow("badge w14 at 46") << badge(QPointF(100, 100), 1, 14) << 1.0 << QPointF(100, 146) << true;
        // Blur: the whole area, edges included.
        QTest::newRow("blur centre") << two_point(Tool::Blur, r2, r1) << 1.0 << QPointF(150, 150) << true;
        QTest::newRow("blur edge") << two_point(Tool::Blur, r2, r1) << 1.0 << QPointF(200, 200) << true;
        QTest::newRow("blur just outside") << two_point(Tool::Blur, r2, r1) << 1.0 << QPointF(200.01, 150) << false;
        // Text: inside its bounding rectangle.
        QTest::newRow("text on its glyphs") << text_ann(QPointF(100, 100), "Hello") << 1.0 << QPointF(110, 95) << true;
        QTest::newRow("text far right") << text_ann(QPointF(100, 100), "Hello") << 1.0 << QPointF(400, 95) << false;
        QTest::newRow("empty text") << text_ann(QPointF(100, 100), "") << 1.0 << QPointF(100, 96) << false;
        // Never.
        QTest::newRow("crop") << two_point(Tool::Crop, r1, r2) << 1.0 << QPointF(150, 150) << false;
    }
    void hit_tolerance() {
        QFETCH(Annotation, ann);
        QFETCH(double, zoom);
        QFETCH(QPointF, probe);
        QFETCH(bool, hit);
        auto c = make_canvas(400, 300, zoom);
        QCOMPARE(annotation_contains(ann, probe, canvas_of(c).zoom()), hit);
        append_annotation(canvas_of(c), ann);
        QCOMPARE(hit_test(canvas_of(c).annotations(), probe, canvas_of(c).zoom()), hit ? 0 : -1);
    }

    void topmost_annotation_wins() {
        auto c = make_canvas();
        set_annotations(canvas_of(c), {two_point(Tool::Blur, QPointF(0, 0), QPointF(200, 200)),
                                       two_point(Tool::Line, QPointF(0, 50), QPointF(200, 50)),
                                       two_point(Tool::Blur, QPointF(150, 150), QPointF(300, 300))});
        QCOMPARE(hit_test(canvas_of(c).annotations(), QPointF(100, 50), canvas_of(c).zoom()), 1);
        QCOMPARE(hit_test(canvas_of(c).annotations(), QPointF(175, 175), canvas_of(c).zoom()), 2);
        QCOMPARE(hit_test(canvas_of(c).annotations(), QPointF(20, 150), canvas_of(c).zoom()), 0);
        QCOMPARE(hit_test(canvas_of(c).annotations(), QPointF(350, 10), canvas_of(c).zoom()), -1);
        press(c.get(), QPointF(175, 175));
        release(c.get(), QPointF(175, 175));
        QCOMPARE(canvas_of(c).document().selected(), 2);
    }

    // ---------------------------------------------------------------- frames and handles

    void bounding_rect_data() {
        QTest::addColumn<Annotation>("ann");
        QTest::addColumn<QRectF>("rect");
        QTest::newRow("rect w6: grown by 8")
            << two_point(Tool::Rect, QPointF(50, 40), QPointF(10, 20)) << QRectF(2, 12, 56, 36);
        QTest::newRow("blur w9: grown by 9.5")
            << two_point(Tool::Blur, QPointF(10, 20), QPointF(50, 40), 9) << QRectF(0.5, 10.5, 59, 39);
        QTest::newRow("arrow w6: grown by 14")
            << two_point(Tool::Arrow, QPointF(100, 10), QPointF(20, 50)) << QRectF(6, -4, 108, 68);
        QTest::newRow("pen w2: grown by 6")
            << Annotation(Tool::Pen, Qt::red, 2, {QPointF(10, 10), QPointF(30, 5), QPointF(20, 40)})
            << QRectF(4, -1, 32, 47);
        QTest::newRow("badge w6: half side 23") << badge(QPointF(100, 100), 3) << QRectF(77, 77, 46, 46);
        QTest::newRow("badge w2: half side 19") << badge(QPointF(100, 100), 3, 2) << QRectF(81, 81, 38, 38);
        QTest::newRow("line with one point") << Annotation(Tool::Line, Qt::red, 6, {QPointF(1, 1)}) << QRectF();
        QTest::newRow("crop") << two_point(Tool::Crop, QPointF(1, 1), QPointF(9, 9)) << QRectF();
        QTest::newRow("badge without a point") << Annotation(Tool::Number, Qt::red, 6) << QRectF();
    }
    void bounding_rect() {
        QFETCH(Annotation, ann);
        QFETCH(QRectF, rect);
        QCOMPARE(annotation_bounding_rect(ann), rect);
    }

    void text_bounding_rect_covers_every_line() {
        const Annotation t = text_ann(QPointF(100, 200), "ab\n\nlonger line", 30, Tool::TextBold);
        const QFontMetrics fm(annotation_font(t));
        const QRectF r = text_bounding_rect(t);
        QCOMPARE(r.left(), 96.0);
        QCOMPARE(r.top(), 200.0 - fm.ascent() - 4);
        QCOMPARE(r.width(), double(fm.horizontalAdvance("longer line") + 8));
        QCOMPARE(r.height(), double(3 * fm.lineSpacing() + 8));
        QCOMPARE(annotation_bounding_rect(t), r);  // the frame is the text rectangle itself
        QVERIFY(text_bounding_rect(text_ann(QPointF(1, 1), "")).isNull());
        QVERIFY(text_bounding_rect(Annotation(Tool::Text, Qt::red, 6, {}, "x")).isNull());
    }

    void handles_in_order() {
        using H = QList<Handle>;
        QCOMPARE(annotation_handles(two_point(Tool::Ellipse, QPointF(50, 60), QPointF(10, 20))),
                 H({{QPointF(10, 20), SelectionHandle::TopLeft},
                    {QPointF(50, 20), SelectionHandle::TopRight},
                    {QPointF(10, 60), SelectionHandle::BottomLeft},
                    {QPointF(50, 60), SelectionHandle::BottomRight}}));
        QCOMPARE(annotation_handles(two_point(Tool::Arrow, QPointF(5, 6), QPointF(7, 8))),
                 H({{QPointF(5, 6), SelectionHandle::Start}, {QPointF(7, 8), SelectionHandle::End}}));
        const Annotation t = text_ann(QPointF(100, 100), "hi");
        const QRectF r = text_bounding_rect(t);
        QCOMPARE(annotation_handles(t), H({{r.bottomRight(), SelectionHandle::TextResize}}));
        QVERIFY(annotation_handles(text_ann(QPointF(100, 100), "")).isEmpty());
        QVERIFY(annotation_handles(Annotation(Tool::Pen, Qt::red, 6, {QPointF(), QPointF(9, 9)})).isEmpty());
        QVERIFY(annotation_handles(badge(QPointF(1, 1), 1)).isEmpty());
        QVERIFY(annotation_handles(Annotation(Tool::Rect, Qt::red, 6, {QPointF()})).isEmpty());
    }

    void handle_grab_radius_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("offset");
        QTest::addColumn<bool>("grabbed");
        QTest::newRow("zoom 2 at 4") << 2.0 << 4.0 << true;
        QTest::newRow("zoom 2 at 4.01") << 2.0 << 4.01 << false;
        QTest::newRow("zoom 1 at 8") << 1.0 << 8.0 << true;
        QTest::newRow("zoom 0.5 at 16") << 0.5 << 16.0 << true;
        QTest::newRow("zoom 0.5 at 16.01") << 0.5 << 16.01 << false;
    }
    void handle_grab_radius() {
        QFETCH(double, zoom);
        QFETCH(double, offset);
        QFETCH(bool, grabbed);
        auto c = make_canvas(400, 300, zoom);
        const Annotation r = two_point(Tool::Rect, QPointF(100, 100), QPointF(200, 200));
        QCOMPARE(handle_at(QPointF(200 + offset, 200), r, canvas_of(c).zoom()),
                 grabbed ? std::optional(SelectionHandle::BottomRight) : std::nullopt);
        QCOMPARE(handle_at(QPointF(200, 200 - offset), r, canvas_of(c).zoom()),
                 grabbed ? std::optional(SelectionHandle::BottomRight) : std::nullopt);
    }

    void earliest_handle_wins() {
        auto c = make_canvas();
        const Annotation tiny = two_point(Tool::Rect, QPointF(100, 100), QPointF(104, 104));
        QCOMPARE(handle_at(QPointF(102, 102), tiny, canvas_of(c).zoom()), std::optional(SelectionHandle::TopLeft));
        QCOMPARE(handle_at(QPointF(104, 101), tiny, canvas_of(c).zoom()),
                 std::optional(SelectionHandle::TopLeft));  // tl still within 8
        QCOMPARE(handle_at(QPointF(111, 99), tiny, canvas_of(c).zoom()), std::optional(SelectionHandle::TopRight));
        const Annotation stub = two_point(Tool::Line, QPointF(50, 50), QPointF(52, 50));
        QCOMPARE(handle_at(QPointF(52, 50), stub, canvas_of(c).zoom()), std::optional(SelectionHandle::Start));
    }

    // ---------------------------------------------------------------- mouse drags

    void click_selects_without_an_undo_step() {
        auto c = make_canvas();
        set_annotations(canvas_of(c), {two_point(Tool::Rect, QPointF(50, 50), QPointF(150, 150))});
        QSignalSpy added(c.get(), &AnnotationCanvas::annotation_added);
        press(c.get(), QPointF(50, 100));
        QCOMPARE(canvas_of(c).document().selected(), 0);
        QCOMPARE(canvas_of(c).controller().drag_mode(), DragMode::Pending);
        release(c.get(), QPointF(50, 100));
        QCOMPARE(canvas_of(c).document().selected(), 0);
        QCOMPARE(canvas_of(c).controller().drag_mode(), DragMode::None);
        move(c.get(), QPointF(80, 130));  // the drag is over: a stray move moves nothing
        QCOMPARE(c->annotations()[0].points[0], QPointF(50, 50));
        QVERIFY(canvas_of(c).document().undo_stack().isEmpty());
        QVERIFY(!canvas_of(c).controller().shape().has_value() && !canvas_of(c).controller().shape());
        QCOMPARE(added.size(), 0);
        // A press on empty space clears the selection (and, with the arrow tool, draws nothing on a click).
        press(c.get(), QPointF(100, 100));
        release(c.get(), QPointF(100, 100));
        QCOMPARE(canvas_of(c).document().selected(), -1);
        QCOMPARE(c->annotations().size(), 1);
    }

    void click_on_a_handle_takes_one_step_that_changes_nothing() {
        auto c = make_canvas();
        set_annotations(canvas_of(c), {two_point(Tool::Rect, QPointF(50, 50), QPointF(150, 150))});
        c->select(0);
        press(c.get(), QPointF(152, 151));
        QCOMPARE(canvas_of(c).controller().drag_mode(), DragMode::Handle);
        QCOMPARE(canvas_of(c).controller().active_handle(), std::optional(SelectionHandle::BottomRight));
        release(c.get(), QPointF(152, 151));
        QCOMPARE(canvas_of(c).document().undo_stack().size(), 1);
        QCOMPARE(canvas_of(c).document().undo_stack()[0].annotations, c->annotations());
        QCOMPARE(canvas_of(c).controller().drag_mode(), DragMode::None);
        QVERIFY(!canvas_of(c).controller().active_handle());
        QCOMPARE(canvas_of(c).document().selected(), 0);
        move(c.get(), QPointF(200, 220));  // no corner follows a move after the release
        QCOMPARE(c->annotations(), canvas_of(c).document().undo_stack()[0].annotations);
    }

    void drag_threshold_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("screen_offset");
        QTest::addColumn<bool>("moves");
        QTest::newRow("zoom 1: 3 px stays") << 1.0 << QPointF(3, 0) << false;
        QTest::newRow("zoom 1: 3.01 px moves") << 1.0 << QPointF(3.01, 0) << true;
        QTest::newRow("zoom 1: diagonal 2.1,2.1 (2.97) stays") << 1.0 << QPointF(2.1, 2.1) << false;
        QTest::newRow("zoom 1: diagonal 2.2,2.2 (3.11) moves") << 1.0 << QPointF(2.2, 2.2) << true;
        QTest::newRow("zoom 0.5: 3.1 screen px moves") << 0.5 << QPointF(0, 3.1) << true;
        QTest::newRow("zoom 0.5: 3 screen px stays") << 0.5 << QPointF(0, 3) << false;
        QTest::newRow("zoom 2: 3 screen px stays") << 2.0 << QPointF(0, 3) << false;
        QTest::newRow("zoom 2: 3.1 screen px moves") << 2.0 << QPointF(0, 3.1) << true;
    }
    void drag_threshold() {
        QFETCH(double, zoom);
        QFETCH(QPointF, screen_offset);
        QFETCH(bool, moves);
        auto c = make_canvas(400, 300, zoom);
        set_annotations(canvas_of(c), {badge(QPointF(100, 100), 1)});
        const QPointF start = canvas_of(c).to_widget(QPointF(100, 100));
        press(c.get(), start);
        move(c.get(), start + screen_offset);
        QCOMPARE(canvas_of(c).controller().drag_mode(), moves ? DragMode::Move : DragMode::Pending);
        QCOMPARE(canvas_of(c).document().undo_stack().size(), moves ? 1 : 0);
        const QPointF expected = moves ? QPointF(100, 100) + screen_offset / zoom : QPointF(100, 100);
        QVERIFY(std::abs(c->annotations()[0].points[0].x() - expected.x()) < 1e-9);
        QVERIFY(std::abs(c->annotations()[0].points[0].y() - expected.y()) < 1e-9);
        // Further moves of the same drag take no further undo step.
        move(c.get(), start + QPointF(40, 40));
        release(c.get(), start + QPointF(40, 40));
        QCOMPARE(canvas_of(c).document().undo_stack().size(), 1);
        QCOMPARE(c->annotations()[0].points[0], QPointF(100, 100) + QPointF(40, 40) / zoom);
    }

    void shift_locks_a_move_to_one_axis_data() {
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<QPointF>("moved");
        QTest::newRow("(+20, +5) -> horizontal") << QPointF(20, 5) << QPointF(20, 0);
        QTest::newRow("(+5, +5) tie -> horizontal") << QPointF(5, 5) << QPointF(5, 0);
        QTest::newRow("(-5, +20) -> vertical") << QPointF(-5, 20) << QPointF(0, 20);
    }
    void shift_locks_a_move_to_one_axis() {
        QFETCH(QPointF, offset);
        QFETCH(QPointF, moved);
        auto c = make_canvas();
        set_annotations(canvas_of(c),
                        {Annotation(Tool::Pen, Qt::red, 6, {QPointF(100, 100), QPointF(100, 100), QPointF(140, 120)})});
        press(c.get(), QPointF(120, 110));
        move(c.get(), QPointF(120, 110) + offset, Qt::ShiftModifier);
        QCOMPARE(c->cursor().shape(), Qt::SizeAllCursor);
        release(c.get(), QPointF(120, 110) + offset, Qt::ShiftModifier);
        QCOMPARE(c->annotations()[0].points,
                 QList<QPointF>({QPointF(100, 100) + moved, QPointF(100, 100) + moved, QPointF(140, 120) + moved}));
    }

    void long_move_builds_no_error() {
        auto c = make_canvas();
        set_annotations(canvas_of(c), {two_point(Tool::Arrow, QPointF(10.1, 20.3), QPointF(60.7, 80.9))});
        press(c.get(), QPointF(35.4, 50.6));
        for (int i = 1; i <= 300; ++i)
            move(c.get(), QPointF(35.4 + i * 0.1, 50.6 + i * 0.07));
        release(c.get(), QPointF(35.4 + 30.0, 50.6 + 21.0));
        const QPointF d = QPointF(35.4 + 300 * 0.1, 50.6 + 300 * 0.07) - QPointF(35.4, 50.6);
        QCOMPARE(c->annotations()[0].points[0], QPointF(10.1, 20.3) + d);
        QCOMPARE(c->annotations()[0].points[1], QPointF(60.7, 80.9) + d);
    }

    // Dragging "tl" of (10, 10)-(50, 50) to (60, 70) leaves (50, 50)-(60, 70): the box turns
    // inside out against the fixed bottom-right corner.
    void corner_handle_drag() {
        auto c = make_canvas();
        set_annotations(canvas_of(c), {two_point(Tool::Rect, QPointF(10, 10), QPointF(50, 50))});
        c->select(0);
        press(c.get(), QPointF(11, 9));
        QCOMPARE(canvas_of(c).controller().active_handle(), std::optional(SelectionHandle::TopLeft));
        move(c.get(), QPointF(30, 35), Qt::ShiftModifier);  // Shift means nothing here
        move(c.get(), QPointF(60, 70));
        release(c.get(), QPointF(60, 70));
        const Annotation& a = c->annotations()[0];
        QCOMPARE(normalized_box(a.points.front(), a.points.back()), QRectF(50, 50, 10, 20));
        QCOMPARE(canvas_of(c).document().undo_stack().size(), 1);
        QCOMPARE(canvas_of(c).document().undo_stack()[0].annotations[0].points,
                 QList<QPointF>({QPointF(10, 10), QPointF(50, 50)}));
        // The handles now sit on the normalised box.
        QCOMPARE(annotation_handles(a).first(), Handle(QPointF(50, 50), SelectionHandle::TopLeft));
    }

    void corner_handles_keep_the_opposite_corner_data() {
        QTest::addColumn<SelectionHandle>("handle");
        QTest::addColumn<QPointF>("grab");
        QTest::addColumn<QRectF>("box");
        // Box (10, 10)-(50, 50) given bottom-right first; each drag goes to (30, 25).
        QTest::newRow("tr") << SelectionHandle::TopRight << QPointF(50, 10) << QRectF(10, 25, 20, 25);
        QTest::newRow("bl") << SelectionHandle::BottomLeft << QPointF(10, 50) << QRectF(30, 10, 20, 15);
        QTest::newRow("br") << SelectionHandle::BottomRight << QPointF(50, 50) << QRectF(10, 10, 20, 15);
    }
    void corner_handles_keep_the_opposite_corner() {
        QFETCH(SelectionHandle, handle);
        QFETCH(QPointF, grab);
        QFETCH(QRectF, box);
        auto c = make_canvas();
        set_annotations(canvas_of(c), {two_point(Tool::Blur, QPointF(50, 50), QPointF(10, 10))});
        c->select(0);
        press(c.get(), grab);
        QCOMPARE(canvas_of(c).controller().active_handle(), std::optional(handle));
        move(c.get(), QPointF(30, 25));
        release(c.get(), QPointF(30, 25));
        const Annotation& a = c->annotations()[0];
        QCOMPARE(normalized_box(a.points.front(), a.points.back()), box);
    }

    void line_end_handles() {
        auto c = make_canvas();
        set_annotations(canvas_of(c), {two_point(Tool::Line, QPointF(10, 10), QPointF(100, 10))});
        c->select(0);
        press(c.get(), QPointF(100, 12));
        move(c.get(), QPointF(120, 80));
        release(c.get(), QPointF(120, 80));
        QCOMPARE(c->annotations()[0].points, QList<QPointF>({QPointF(10, 10), QPointF(120, 80)}));
        press(c.get(), QPointF(10, 10));
        move(c.get(), QPointF(0, 0));
        release(c.get(), QPointF(0, 0));
        QCOMPARE(c->annotations()[0].points, QList<QPointF>({QPointF(0, 0), QPointF(120, 80)}));
        QCOMPARE(canvas_of(c).document().undo_stack().size(), 2);
    }

    // Only vertical motion counts: scale = max(0.3, 1 + dy / start height), size in [8, 200].
    void text_resize_data() {
        QTest::addColumn<int>("start_size");
        QTest::addColumn<double>("dy_in_heights");
        QTest::addColumn<int>("size");
        QTest::newRow("30, half a height down -> 45") << 30 << 0.5 << 45;
        QTest::newRow("30, a height up -> trunc(30 x 0.3) = 9") << 30 << -1.0 << 9;
        QTest::newRow("20, far up -> floor 8") << 20 << -3.0 << 8;
        QTest::newRow("30, far down -> cap 200") << 30 << 10.0 << 200;
        QTest::newRow("30, a quarter down -> trunc(37.5) = 37") << 30 << 0.25 << 37;
    }
    void text_resize() {
        QFETCH(int, start_size);
        QFETCH(double, dy_in_heights);
        QFETCH(int, size);
        auto c = make_canvas(800, 600);
        set_annotations(canvas_of(c), {text_ann(QPointF(100, 300), "Size", start_size)});
        c->select(0);
        const QRectF r = text_bounding_rect(c->annotations()[0]);
        const QPointF grab = r.bottomRight();
        press(c.get(), grab);
        QCOMPARE(canvas_of(c).controller().active_handle(), std::optional(SelectionHandle::TextResize));
        const QPointF to = grab + QPointF(37, dy_in_heights * r.height());  // sideways motion is ignored
        move(c.get(), to);
        release(c.get(), to);
        QCOMPARE(c->annotations()[0].font_size, size);
        QCOMPARE(c->annotations()[0].points[0], QPointF(100, 300));  // the baseline stays
        move(c.get(), to + QPointF(0, 2 * r.height()));              // nothing scales after the release
        QCOMPARE(c->annotations()[0].font_size, size);
    }

    // A press on the selected text opens it for editing instead of moving it.
    void press_on_selected_text_edits_it() {
        auto c = make_canvas();
        c->show();
        set_annotations(canvas_of(c), {text_ann(QPointF(50, 100), "Edit me")});
        const QPointF on = text_bounding_rect(c->annotations()[0]).center();
        press(c.get(), on);
        release(c.get(), on);
        QCOMPARE(canvas_of(c).document().selected(), 0);
        press(c.get(), on);
        release(c.get(), on);
        QVERIFY(c->has_active_text());
        QVERIFY(c->annotations().isEmpty());
        QCOMPARE(canvas_of(c).document().selected(), -1);
    }

    void deselect_clears_the_drag() {
        auto c = make_canvas();
        set_annotations(canvas_of(c), {badge(QPointF(100, 100), 1)});
        press(c.get(), QPointF(100, 100));
        QCOMPARE(canvas_of(c).controller().drag_mode(), DragMode::Pending);
        c->deselect();
        QCOMPARE(canvas_of(c).document().selected(), -1);
        QCOMPARE(canvas_of(c).controller().drag_mode(), DragMode::None);
        move(c.get(), QPointF(150, 150));  // a stray move after that moves nothing
        QCOMPARE(c->annotations()[0].points[0], QPointF(100, 100));
    }

    // ---------------------------------------------------------------- keyboard edits

    void delete_lowers_the_badge_count() {
        auto c = make_canvas();
        set_annotations(canvas_of(c), {badge(QPointF(10, 10), 1), badge(QPointF(60, 10), 2), badge(QPointF(110, 10), 3),
                                       two_point(Tool::Line, QPointF(0, 100), QPointF(100, 100))});
        set_next_number(canvas_of(c), 4);
        c->select(1);
        c->delete_selected();
        QCOMPARE(canvas_of(c).document().next_number(), 3);
        QCOMPARE(c->annotations().size(), 3);
        QCOMPARE(canvas_of(c).document().selected(), -1);
        QCOMPARE(canvas_of(c).document().undo_stack().size(), 1);
        c->select(2);  // the line: the count stays
        c->delete_selected();
        QCOMPARE(canvas_of(c).document().next_number(), 3);
        c->undo();  // back to the state before each delete, count included
        QCOMPARE(c->annotations().size(), 3);
        QCOMPARE(canvas_of(c).document().next_number(), 3);
        c->undo();
        QCOMPARE(c->annotations().size(), 4);
        QCOMPARE(canvas_of(c).document().next_number(), 4);

        // Never below 1: a document whose count was already at 1.
        set_annotations(*c, {badge(QPointF(10, 10), 1), two_point(Tool::Line, QPointF(0, 100), QPointF(100, 100))}, 1);
        c->select(0);
        c->delete_selected();
        QCOMPARE(canvas_of(c).document().next_number(), 1);
        c->undo();
        QCOMPARE(c->annotations().size(), 2);
        QCOMPARE(canvas_of(c).document().next_number(), 1);
    }

    void duplicate_numbers_badges_and_offsets() {
        auto c = make_canvas();
        set_annotations(canvas_of(c), {badge(QPointF(10, 10), 2)});
        set_next_number(canvas_of(c), 4);
        c->select(0);
        QSignalSpy added(c.get(), &AnnotationCanvas::annotation_added);
        c->duplicate_selected();
        QCOMPARE(added.size(), 1);
        QCOMPARE(c->annotations().size(), 2);
        QCOMPARE(c->annotations()[1].number, 4);
        QCOMPARE(c->annotations()[1].points[0], QPointF(25, 25));
        QCOMPARE(canvas_of(c).document().next_number(), 5);
        QCOMPARE(canvas_of(c).document().selected(), 1);
        c->duplicate_selected();  // from the copy: another 15 further
        QCOMPARE(c->annotations()[2].points[0], QPointF(40, 40));
        QCOMPARE(c->annotations()[2].number, 5);
        QCOMPARE(c->annotations()[0].number, 2);
        QCOMPARE(canvas_of(c).document().undo_stack().size(), 2);
    }

    void duplicate_is_a_deep_copy() {
        auto c = make_canvas();
        set_annotations(canvas_of(c), {two_point(Tool::Rect, QPointF(10, 10), QPointF(40, 40))});
        c->select(0);
        c->duplicate_selected();
        QCOMPARE(c->annotations()[1].points, QList<QPointF>({QPointF(25, 25), QPointF(55, 55)}));
        QCOMPARE(c->annotations()[1].number, 0);
        c->set_color(QColor(1, 1, 1));
        c->nudge_selected(5, 5);
        QCOMPARE(c->annotations()[0].color, QColor(255, 0, 0));
        QCOMPARE(c->annotations()[0].points, QList<QPointF>({QPointF(10, 10), QPointF(40, 40)}));
        QCOMPARE(c->annotations()[1].points, QList<QPointF>({QPointF(30, 30), QPointF(60, 60)}));
    }

    void nudge_is_one_step_per_call() {
        auto c = make_canvas();
        set_annotations(canvas_of(c),
                        {Annotation(Tool::Pen, Qt::red, 6, {QPointF(1, 1), QPointF(1, 1), QPointF(5.5, 7)})});
        c->select(0);
        c->nudge_selected(1, 0);
        c->nudge_selected(-10, 10);
        QCOMPARE(c->annotations()[0].points, QList<QPointF>({QPointF(-8, 11), QPointF(-8, 11), QPointF(-3.5, 17)}));
        QCOMPARE(canvas_of(c).document().undo_stack().size(), 2);
        QCOMPARE(canvas_of(c).document().selected(), 0);
    }

    void edits_without_a_valid_selection_do_nothing_data() {
        QTest::addColumn<int>("selected");
        QTest::newRow("none") << -1;
        QTest::newRow("past the end") << 1;
    }
    void edits_without_a_valid_selection_do_nothing() {
        QFETCH(int, selected);
        auto c = make_canvas();
        set_annotations(canvas_of(c), {badge(QPointF(10, 10), 1)});
        set_next_number(canvas_of(c), 2);
        const QList<Annotation> before = c->annotations();
        press(c.get(), QPointF(10, 10));  // a drag under way on the badge
        canvas_of(c).select(selected);
        QSignalSpy added(c.get(), &AnnotationCanvas::annotation_added);
        c->nudge_selected(1, 1);
        c->duplicate_selected();
        c->delete_selected();
        c->set_color(Qt::green);
        c->set_width(14);
        move(c.get(), QPointF(50, 50));
        release(c.get(), QPointF(50, 50));
        QCOMPARE(c->annotations(), before);
        QCOMPARE(canvas_of(c).document().next_number(), 2);
        QVERIFY(canvas_of(c).document().undo_stack().isEmpty());
        QCOMPARE(added.size(), 0);
    }
};

QTEST_MAIN(TestCanvasSelection)
#include "test_canvas_selection.moc"
